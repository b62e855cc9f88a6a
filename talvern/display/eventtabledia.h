// The event table window: the main-frame pane that shows the current trace's
// events and landmarks as text rows in a fixed-pitch list (distance,
// reflectance, insertion loss, attenuation and cumulative loss, or
// refractive index and scatter coefficient in the section columns), with the
// scatter coefficient and the detection thresholds below. Selecting a row
// moves the trace view's markers to the object, zooms around it and writes a
// status line into the event info box. The same window hosts the section
// editor, which hides the table and shows three lists of its own.
//
// The row texts are those of talvern/shell/eventrows.h, which the printout
// prints as well.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/shell/childdia.h"
#include "talvern/shell/eventrows.h"
#include "talvern/shell/handlers.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <string>

class CEventInfoDia;
class CEventListModel;
class CHorizontalOffset;
class CStaticText;
class CTraceViewDia;
class QListWidget;


class CEventTableDia : public CChildDia {
public:
    static constexpr uint16_t kTemplateId = 120;
    static constexpr int32_t kPositionOfObject = 2147483647;
    enum : uint16_t {
        kTableList = 121,
        kRowsList = 122,
        kRefIndexList = 211,
        kScatterList = 210,
        kScatterText = 201,
        kNonReflText = 202,
        kReflText = 203,
        kEndText = 212,
        kAttenuationHeader = 207,
        kCumLossHeader = 208,
        kUnitHeader = 205,
        kAttenuationUnitHeader = 206,
    };
    // The fixed-pitch cell of the lists (pixels).
    static constexpr int kCellWidth = 8;
    static constexpr int kCellHeight = 15;
    static constexpr uint32_t kEventTableOptionItem = 33004;

    explicit CEventTableDia(QWidget* parent);
    ~CEventTableDia() override;

    // The panes the table drives; the frame links them once.
    void SetTraceView(CTraceViewDia* view) { m_view = view; }
    void SetHorizontalOffset(CHorizontalOffset* offset) { m_offset = offset; }
    void SetEventInfo(CEventInfoDia* info) { m_info = info; }
    CTraceViewDia* GetTraceView() const { return m_view; }

    void FillEventTable();
    // 0 standard columns, 1 section columns, with the menu's check mark.
    void SetEditMode(uint32_t flag);
    void ToggleEditMode();
    uint32_t GetEditMode() const { return m_columnLayout; }
    void SelectEventFromList(uint16_t row);
    // An object of the merged table; kPositionOfObject: its own position.
    void GoToEvent(uint16_t object, int32_t position);
    void GoToPosition(uint16_t index, int32_t position);
    void ShowEventStatus(uint32_t type, int32_t position);
    void FormatThresholds();

    // The section editor.
    // 0 shown; -4 no model (error 128); -5 the build failed.
    int ShowSectionEditor();
    void RedrawRefIndexColumn(uint16_t first, uint16_t last, int16_t delta);
    void RedrawScatterColumn(uint16_t first, uint16_t last, int16_t delta);
    void CancelSectionEdit();
    // 1 applied; 0 when the model refused (error 342): the editor stays open.
    int ApplySectionEdit();
    // Goes to row n of the section editor (the trace view's markers and the
    // status line).
    void GoToSectionRow(uint16_t row);

    uint16_t GetLineCount() const { return m_lineCount; }
    CEventListModel* GetModel() const { return m_model; }
    QListWidget* List(uint16_t id) const;
    CStaticText* Item(uint16_t id) const;
    const QString& GetStatusText() const { return m_statusText; }
    // The fixed-pitch face of the lists: 8 pixels per character.
    static QFont TableFont();

    void OnOK() override {}
    void OnCancel() override {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetHeaders();
    void AddRow(QListWidget* list, const QString& text);
    // The rows and one value column filled again from the model, the run
    // first..last selected in the column.
    void RedrawSectionColumn(QListWidget* column, bool refractiveIndex, uint16_t first, uint16_t last);
    void SetStatus(const QString& text);
    // Markers, cursor and zoom to a position: the shared cursor, the trace
    // view's cursor and the loss read-out.
    void MoveViewTo(uint16_t index, int32_t position);
    void OnTableSelectionChanged(int row);
    int32_t HorizontalOffset() const;

    QListWidget* m_tableList = nullptr;
    QListWidget* m_rowsList = nullptr;
    QListWidget* m_refIndexList = nullptr;
    QListWidget* m_scatterList = nullptr;
    uint16_t m_lineCount = 0;
    CEventListModel* m_model = nullptr;
    QFont m_font;
    uint32_t m_columnLayout = 0;
    float m_unitDivisor = 1000000.0f;

    CTraceViewDia* m_view = nullptr;
    CHorizontalOffset* m_offset = nullptr;
    CEventInfoDia* m_info = nullptr;
    QString m_statusText;
    bool m_fontSet = false;
    bool m_editorFontSet = false;
    bool m_filling = false;
};

// The knob of the table view: turning moves the selected row.
class CEvtabRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CEvtabRPGHandler)
public:
    CEvtabRPGHandler() = default;
    void SetContext(uint16_t context) override { m_Row = context; }
    void Turn(int16_t steps) override;
    void Push() override;
    // The knob driver's divider stays as the previous handler left it.
    void Activate() override {}
    uint16_t GetRow() const { return m_Row; }

protected:
    uint16_t m_Row = 0;
};

// The frame's event table window, null while there is none (the knob
// handlers of the table view reach it here).
CEventTableDia* FrameEventTable();
