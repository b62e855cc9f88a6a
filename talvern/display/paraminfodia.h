// The measurement-parameter bar: a pane beside the read-outs that shows the
// working measurement parameters (range, resolution, pulse width,
// wavelength, averaging time, mode with optimisation, refractive index) and
// highlights the one the knob edits.
//
// It only displays, with one exception: an optimisation or automatic-
// measurement value outside the listed ones, met while formatting the mode
// field, is put right in the working parameters. Each field is written only
// when its text changes, so that the many refreshes during a measurement
// repaint nothing that stays.
#pragma once

#include "talvern/display/colorstatic.h"
#include "talvern/shell/childdia.h"
#include "talvern/shell/parambarops.h"

#include <QString>

#include <cstdint>

class QLabel;

class CParamInfoDia : public CChildDia, public CParamBarOps {
public:
    static constexpr uint16_t kTemplateId = 101;
    static constexpr int32_t kPaneLeft = 354, kPaneTop = 346, kPaneWidth = 202, kPaneHeight = 117;
    static constexpr uint16_t kInitialTotal = 180;  // s
    // Items of the template.
    enum : uint16_t {
        kItemRangeLabel = 110, kItemIndexLabel = 142, kItemResolution = 116, kItemModeLabel = 120,
        kItemMode = 121, kItemAveragingLabel = 114,
        kItemPulseSymbol = 203, kItemResolutionSymbol = 204, kItemWavelengthSymbol = 205,
    };
    // The colour labels.
    enum : uint16_t {
        kLabelStart = 1115, kLabelStop = 1123, kLabelPulseWidth = 1117, kLabelWavelength = 1118,
        kLabelAveraging = 1119, kLabelRefIndex = 1122, kLabelSeparator = 1124,
    };

    explicit CParamInfoDia(QWidget* parent);
    ~CParamInfoDia() override;

    // CParamBarOps
    void UpdateAll(int16_t refIndexMode) override;
    void SetRangeFields(int32_t start, uint32_t stop) override;
    void SetAveragingTime(uint16_t total) override;
    void UpdateAveragingTime() override;
    void SetModeField(int32_t autoMeasurement) override;
    void SelectField(int32_t field) override;
    void DeselectField() override;

    // Sample distance in whole mm; pulse width in ns; wavelength in nm;
    // refractive index x 100,000 (0: no single value).
    void SetResolutionField(uint16_t sampleDistance);
    void SetPulseWidthField(uint16_t pulseWidth);
    void SetWavelengthField(uint16_t wavelength);
    void SetRefIndexField(int32_t refractiveIndex);
    // The label phrase the shell's language update sets (phrase 194).
    void SetRangeLabel(const QString& text);
    // Window timer: nothing to do.
    void OnTimer() {}

    int32_t GetSelectedField() const { return m_selectedField; }
    uint16_t GetTotalAveragingTime() const { return m_totalAveragingTime; }
    // An item or colour label by its id; null for an id the bar lacks.
    CStaticText* Item(uint16_t id) const;
    // The colour label of field 1..6.
    CColorStatic* Field(int32_t field) const;
    QLabel* Symbol(uint16_t id) const;

private:
    // The text cut to `bufferSize` - 1 characters, set only when it differs
    // from what the item shows.
    static void WriteIfChanged(CStaticText* item, const QString& text, int bufferSize = 20);
    void ShowAveragingTime();

    uint16_t m_totalAveragingTime = 0;
    CColorStatic* m_labels[7] = {};
    int32_t m_selectedField = 0;
    CStaticText* m_rangeLabel = nullptr;
    CStaticText* m_indexLabel = nullptr;
    CStaticText* m_resolution = nullptr;
    CStaticText* m_modeLabel = nullptr;
    CStaticText* m_mode = nullptr;
    CStaticText* m_averagingLabel = nullptr;
    QLabel* m_symbols[3] = {};   // 203, 204, 205
};
