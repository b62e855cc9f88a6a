// The small knob dialog that edits one value of the current trace at a time:
// the scatter coefficient of the whole fibre (mode 0), the non-reflective
// (1), reflective (2) and fibre-end (4) event thresholds, or the instrument's
// front-connector warning threshold (3). Every knob detent writes the data
// model at once; the knob press accepts, adding the macro lines (modes 1, 2),
// the section copy (mode 0) or the DEVICE.INI entry (mode 3).
#pragma once

#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <cstdint>
#include <memory>

class QLabel;

class CEventListModel;

class CThresholdDia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 180;
    static constexpr int kCaptionItem = 204;
    static constexpr int kValueItem = 130;
    enum Mode : uint32_t { kScatter = 0, kNonReflective = 1, kReflective = 2, kFrontConnector = 3, kFiberEnd = 4 };

    CThresholdDia();
    ~CThresholdDia() override;

    // Stores the mode and shows its title and value.
    void SetMode(uint32_t mode);
    // 1, or 0 when mode 0 cannot set up its model.
    int32_t InitValue();
    // One knob movement of `delta` detents.
    void Adjust(int16_t delta);
    // The knob press.
    void OnAccept();
    void OnOK() override { OnAccept(); }
    void OnCancel() override;

    int32_t GetValue() const { return m_Value; }
    uint32_t GetMode() const { return m_Mode; }
    QString GetTitleText() const;
    QString GetValueText() const;

private:
    void ShowTitle();
    void ShowValue(const QString& text);
    // The thresholds block of the event table, drawn again.
    static void RedrawThresholds();

    int32_t m_Value = 0;  // 0.001 dB
    uint32_t m_Mode = 0;
    // The first row's scatter text of the model.
    QString FirstRowScatter();

    std::unique_ptr<CEventListModel> m_pModel;  // mode 0 only
    QLabel* m_title = nullptr;
    QLabel* m_value = nullptr;
};

// Turn: the dialog's Adjust; push: its accept.
class CThresholdRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CThresholdRPGHandler)
public:
    explicit CThresholdRPGHandler(CThresholdDia* dialog) : m_pDialog(dialog) {}
    void Turn(int16_t steps) override;
    void Push() override;

private:
    CThresholdDia* m_pDialog;
};

// The dialog in `mode` pushed with its knob and the do-nothing soft and hard
// keys.
void ShowThresholdDialog(uint32_t mode);
