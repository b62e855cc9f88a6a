// The instrument's address on the instrument bus (QM-IB), 1..31. Two forms:
// with a mouse, a small up/down scroll bar and an OK button; without one,
// only the number, worked with the knob. OK stores the address in the shared
// I/O settings and in DEVICE.INI; there is no way out without storing.
#pragma once

#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <cstdint>

class QLabel;
class QPushButton;
class QScrollBar;

class CQMIBAddressDia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 153;
    static constexpr int kNumberItem = 130;
    static constexpr int16_t kLowest = 1;
    static constexpr int16_t kHighest = 31;

    CQMIBAddressDia();
    ~CQMIBAddressDia() override;

    // Address += step (16-bit), kept in 1..31, and shown.
    void ChangeAddress(int16_t step);
    void OnOK() override;
    void OnCancel() override;

    int16_t GetAddress() const { return m_Address; }
    QString GetShownText() const;

protected:
    // The scroll form's template.
    explicit CQMIBAddressDia(uint16_t templateId);
    void InitControls();

    int16_t m_Address = 0;
    QLabel* m_number = nullptr;
    QPushButton* m_okButton = nullptr;  // the scroll form's only
};

class CQMIBAddressScrollDia : public CQMIBAddressDia {
public:
    static constexpr uint16_t kTemplateId = 152;
    static constexpr int kScrollItem = 167;
    static constexpr int kOKItem = 164;

    CQMIBAddressScrollDia();

    // SB_LINEUP (the up arrow) +1, SB_LINEDOWN -1; other codes nothing.
    void OnVScroll(uint32_t code, uint32_t position, QScrollBar* bar);
    void OnOKButton();

    QScrollBar* GetScrollBar() const { return m_scroll; }
    QPushButton* GetOKButton() const { return m_okButton; }

    static constexpr uint32_t kLineUp = 0;    // SB_LINEUP
    static constexpr uint32_t kLineDown = 1;  // SB_LINEDOWN

private:
    QScrollBar* m_scroll = nullptr;
};

// Knob of both forms: a turn changes the address by its count, a press is OK.
class CQMIBRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CQMIBRPGHandler)
public:
    explicit CQMIBRPGHandler(CQMIBAddressDia* dialog) : m_pDialog(dialog) {}
    void Turn(int16_t steps) override;
    void Push() override;

private:
    CQMIBAddressDia* m_pDialog;
};

// Whether a mouse is attached (what SM_MOUSEPRESENT tells).
bool MousePresent();
// The bus-settings command: the scroll form with a mouse, else the knob form,
// with its knob handler and the two dummy key handlers.
void PushBusAddressDialog(bool mousePresent);
