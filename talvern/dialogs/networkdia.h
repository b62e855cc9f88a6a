// The network set-up: station name, workgroup, DNS domain, the TCP/IP
// addresses and WINS or DNS name resolution, read from the network registry
// when the dialog opens and written back on OK. It is opened by the LAN
// warning question, whose context stays beneath it: OK and Cancel close both.
#pragma once

#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QPixmap>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;

class CNetworkSetupDia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 272;
    static constexpr int kFieldCount = 8;
    static constexpr int kFieldSize = 17;  // 16 characters and the zero
    static constexpr int kTypedLength = 15;
    // Edit items in field order: station, workgroup, domain, IP address,
    // subnet mask, gateway, WINS server, DNS server.
    static constexpr int kEditItems[kFieldCount] = {185, 187, 199, 189, 191, 193, 195, 197};
    enum Field { kStation, kWorkgroup, kDomain, kIPAddress, kSubnetMask, kGateway, kWINSServer, kDNSServer };
    static constexpr int kWINSItem = 1140;
    static constexpr int kDNSItem = 1139;
    static constexpr int kOKItem = 1;
    static constexpr int kCancelItem = 2;

    CNetworkSetupDia();

    void OnOK() override;
    void OnCancel() override;
    void ReadNetworkSettings();
    // False after reporting the failure (phrase 527); what was written before
    // stays.
    bool WriteNetworkSettings();
    // A dotted address of four numbers 0..255, or empty (none): typed text
    // goes into the network settings only when it passes.
    static bool CheckAddress(std::string_view text);

    // Change notifications of the edits and clicks of the radio buttons.
    void OnEditChange(int field);
    void OnResolutionClicked();

    std::string GetField(int field) const { return m_Fields[field].data(); }
    uint16_t GetWINSResolution() const { return m_WINSResolution; }
    uint16_t GetDNSResolution() const { return m_DNSResolution; }
    // False when the first use sent the user away (phrase 519): the dialog
    // was not filled and is closed again.
    bool IsFilled() const { return m_Filled; }
    QLineEdit* GetEdit(int field) const { return m_edits[field]; }
    QRadioButton* GetRadio(int item) const;
    QPushButton* GetButton(int item) const;
    // The item of the control that has the focus; 0 none of ours.
    int FocusItem() const;
    // Where the mark beside a control is drawn (edit, radio or button item);
    // empty for another item.
    QRect MarkRect(int item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The dialog's own keyboard handling of the keys its controls get.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Message(unsigned phrase) const;
    void SetField(int field, std::string_view text);
    void PopBoth();
    QWidget* Control(int item) const;
    // The arrows walk the controls in this order, round at the ends.
    void MoveFocus(int step);
    void FocusControl(QWidget* control);

    std::array<std::array<char, kFieldSize>, kFieldCount> m_Fields{};
    uint16_t m_WINSResolution = 0;
    uint16_t m_DNSResolution = 0;
    bool m_Filled = false;
    bool m_Closed = false;

    std::array<QLineEdit*, kFieldCount> m_edits{};
    QRadioButton* m_wins = nullptr;
    QRadioButton* m_dns = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    std::vector<QWidget*> m_order;  // the edits, the radio buttons, Cancel, OK
    QPixmap m_MarkIcon;
};

// A turn moves the trace view's active marker as the base does; a press on
// OK or Cancel (the focus) ends the dialog.
class CNetworkConfRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CNetworkConfRPGHandler)
public:
    explicit CNetworkConfRPGHandler(CNetworkSetupDia* dialog) : m_pDialog(dialog) {}
    void Push() override;

private:
    CNetworkSetupDia* m_pDialog;
};

// The front panel's arrows, characters and editing keys go to the control
// that has the focus as key presses.
class CNetworkConfHKHandler : public CDummyHKeyHandler {
public:
    explicit CNetworkConfHKHandler(CNetworkSetupDia* dialog) : m_pDialog(dialog) {}
    void OnUp() override;
    void OnDown() override;
    void OnRight() override;
    void OnLeft() override;
    void OnChar(char c) override;
    void OnBackspace() override;
    void OnInsert() override;
    void OnDelete() override;
    void OnEscape() override;

private:
    CNetworkSetupDia* m_pDialog;
};

// The dialog with its knob, hard-key and dummy soft-key handlers as one UI
// context over the warning question.
void PushNetworkSetupDialog();
