// The measurement-parameter dialog: everything the next measurement and the
// event detection of the current trace use, on one screen (range, pulse
// width, wavelength, automatic or manual, optimisation, measurement mode,
// averaging time, refractive index and scatter coefficient, the three event
// thresholds and the front-connector warning level).
//
// Every field is worked with the knob through CMParamRPGHandler: a turn moves
// between fields, a push switches the field into editing (a list drops down,
// an edit takes knob steps) and back. Mouse and keyboard work as well. The
// dialog writes nothing until it is applied (soft key 6), which writes all
// values at once and closes it; soft key 5 closes it without writing.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/shell/droplist.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QComboBox>
#include <QLineEdit>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;

// Above 1600 nm 1625, above 1400 1550, from 1201 1310; 0 below.
uint16_t SnapWavelength(uint16_t nm);

// A drop-down list that reports its dropping down, closing up and focus, and
// can show a text of its own in place of the selected entry.
class CDropList : public CDropDownList {
public:
    explicit CDropList(QWidget* parent) : CDropDownList(parent) {}

    void showPopup() override;
    void hidePopup() override;
    // Shown in place of the selected entry until cleared (empty).
    void SetShownText(const QString& text);
    QString ShownText() const;
    // The knob's mark: the list the knob is on shows its text highlighted,
    // as a focused list does, whether or not its window is the active one.
    void SetMarked(bool marked);
    bool IsMarked() const { return m_marked; }

    std::function<void()> onDropDown, onCloseUp, onFocus;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString m_shownText;
    bool m_marked = false;
};

// A single-line edit that reports getting the focus.
class CParamEdit : public QLineEdit {
public:
    explicit CParamEdit(QWidget* parent) : QLineEdit(parent) {}
    std::function<void()> onFocus;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class CMParamDia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 160;
    static constexpr int kFieldCount = 14;
    // The fields, numbered against the visual order.
    enum Field : int32_t {
        kFiberEnd = 0, kReflective = 1, kNonReflective = 2, kFrontConnector = 3, kScatter = 4,
        kRefIndex = 5, kAveraging = 6, kMode = 7, kOptimization = 8, kAuto = 9, kWavelength = 10,
        kPulseWidth = 11, kSpan = 12, kStart = 13,
    };
    // Control ids of the fields, by field number.
    static constexpr uint16_t kFieldControl[kFieldCount] = {204, 202, 199, 201, 193, 190, 196,
                                                            187, 180, 176, 177, 189, 185, 182};
    static constexpr int32_t kReflOff = 13900;      // 0.001 dB: the reflective threshold is off
    static constexpr uint16_t kMaxAveraging = 64800;  // s

    // Filled from the data model; the caller pushes it (PushMeasParamDialog).
    CMParamDia();
    ~CMParamDia() override;

    // Writes every value, refreshes the parameter bar and pops the context.
    void ApplyParameters();
    // Pops the context without writing.
    void OnCancel() override;
    // The one field shown as the knob's: an edit with its whole text
    // selected, a list highlighted; every other field unmarked.
    void MarkField(int32_t field);

    // Field setters: store (limited as each field allows) and show. `init`
    // is set while the constructor fills the dialog.
    void SetStart(float v, bool init);
    void SetSpan(float v, bool init);
    void SetRefractiveIndex(int32_t n);
    void SetScatter(int32_t s);
    void SetReflThreshold(int32_t v);
    void SetEndThreshold(int32_t v);
    void SetNonReflThreshold(int32_t v);
    void SetFCWarningLevel(int32_t v);
    void SetAveragingTime(uint16_t seconds);
    void SelectWavelength(uint16_t nm);
    // The wavelength of list entry `entry` chosen: the fibre fields follow it.
    void ChooseWavelength(int entry);
    void SelectPulseWidth(uint16_t ns);
    void SetAutoMode(int32_t automatic);
    void SetUnitCaptions();

    // Notices of the controls (mouse and keyboard).
    void OnOptimizationChange();
    void OnModeChange();
    void OnAutoChange();
    void OnWavelengthChange();
    void OnPulseWidthChange();
    void OnListDropDown(int32_t field);
    void OnListCloseUp();
    void SetFocusField(int32_t field);
    void OnStartChange();
    void OnSpanChange();
    void OnRefIndexChange();
    void OnScatterChange();
    void OnReflChange();
    void OnEndChange();
    void OnNonReflChange();
    void OnFCChange();

    // What the fields hold.
    int32_t GetFocusedField() const { return m_FocusedField; }
    int32_t IsListOpen() const { return m_ListOpen; }
    int32_t GetAutomatic() const { return m_Automatic; }
    int32_t GetRefractiveIndex() const { return m_RefractiveIndex; }
    int32_t GetScatter() const { return m_Scatter; }
    int32_t GetContinueAllowed() const { return m_ContinueAllowed; }
    int32_t GetReflThreshold() const { return m_ReflThreshold; }
    int32_t GetEndThreshold() const { return m_EndThreshold; }
    int32_t GetNonReflThreshold() const { return m_NonReflThreshold; }
    int32_t GetFCWarningLevel() const { return m_FCWarningLevel; }
    uint16_t GetAveragingTime() const { return m_AveragingTime; }
    uint16_t GetModeIndex() const { return m_ModeIndex; }
    uint16_t GetOptimizationIndex() const { return m_OptimizationIndex; }
    uint16_t GetPulseWidth() const { return m_PulseWidth; }
    uint16_t GetWavelength() const { return m_Wavelength; }
    float GetStart() const { return m_Start; }
    float GetSpan() const { return m_Span; }
    // The entries a list field offers now (1 for an edit field).
    int EntryCount(int32_t field) const;
    // The control of a field, and a label or group box by its id (null for
    // an id the template lacks).
    QWidget* Control(int32_t field) const;
    CDropList* List(int32_t field) const;
    CParamEdit* Edit(int32_t field) const;
    QWidget* Item(uint16_t id) const;

private:
    friend class CMParamRPGHandler;
    void BuildControls();
    void FillLists();
    void ShowText(int32_t field, const QString& text);
    void SelectEntry(int32_t field, int entry);
    // The text of an edit read as a number; false when it does not read as one.
    bool ReadNumber(int32_t field, float* value) const;
    // Sections 0 and 1 for wavelength `nm` into the fibre fields.
    void ShowSectionsOf(uint16_t nm);

    int32_t m_FocusedField = 0;
    int32_t m_ListSelection[kFieldCount] = {};
    int32_t m_ListOpen = 0;
    int32_t m_Automatic = 0;
    int32_t m_RefractiveIndex = 0;  // x 100,000; 0 not shown, not applied
    int32_t m_Scatter = 0;          // x 1,000; 0 not shown, not applied
    int32_t m_ContinueAllowed = 0;
    // Sections 0 and 1 the fibre fields show, those of the current trace
    // (as read at construction) or those the next measurement takes at
    // m_SectionsWavelength.
    RefIndex_st m_Section0{};
    RefIndex_st m_Section1{};
    RefIndex_st m_TraceSection0{};
    RefIndex_st m_TraceSection1{};
    uint16_t m_TraceWavelength = 0;    // nm
    uint16_t m_SectionsWavelength = 0;
    bool m_SectionsOfTrace = true;
    int32_t m_ReflThreshold = 0;     // 0.001 dB
    int32_t m_EndThreshold = 0;
    int32_t m_NonReflThreshold = 0;
    int32_t m_FCWarningLevel = 0;
    uint16_t m_AveragingTime = 0;    // s
    uint16_t m_ModeIndex = 0;
    uint16_t m_OptimizationIndex = 0;
    uint16_t m_PulseWidth = 0;       // ns
    uint16_t m_Wavelength = 0;       // nm
    float m_Start = 0;               // length units
    float m_Span = 0;
    float m_MillimetresPerUnit = 0;
    float m_StartMinimum = -1.0f, m_StartMaximum = 200.0f;
    float m_SpanMinimum = 1.0f, m_SpanMaximum = 500.0f;
    uint16_t m_PulseWidthCount = 0;
    uint16_t m_PulseWidths[21] = {};
    uint16_t m_WavelengthCount = 0;
    uint16_t m_Wavelengths[3] = {};
    int32_t m_SelectionNotices = 0;

    QWidget* m_controls[kFieldCount] = {};
    QLabel* m_unitStart = nullptr;
    QLabel* m_unitSpan = nullptr;
    std::vector<std::pair<uint16_t, QWidget*>> m_items;
};

// The dialog's knob: a turn moves between the fields or, while a field is
// being edited, steps its value or its list entry; a push switches editing
// on and off.
class CMParamRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CMParamRPGHandler)
public:
    explicit CMParamRPGHandler(CMParamDia* dialog);

    void Turn(int16_t steps) override;
    void Push() override;
    // One knob movement of an edit field being edited.
    void StepField(int16_t steps);

private:
    CMParamDia* m_pDialog;
};

// The dialog's soft keys (label page 9): 5 cancels, 6 applies, 1..4 nothing.
// They act on the dialog of the top context.
class CMoreSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CMoreSKeyHandler)
public:
    CMoreSKeyHandler() { m_LabelPage = 9; }
    void OnSoftKey1() override {}
    void OnSoftKey2() override {}
    void OnSoftKey3() override {}
    void OnSoftKey4() override {}
    void OnSoftKey5() override;
    void OnSoftKey6() override;
};

// The dialog pushed with its knob, its soft keys and the hard keys that leave
// the trace alone (soft key 1 of the "more" row, which has refused while a
// measurement runs and closed the refractive-index editor).
void PushMeasParamDialog();
