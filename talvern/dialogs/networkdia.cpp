#include "talvern/dialogs/networkdia.h"

#include "dravisk/model/dataobject.h"
#include "platform/netreg/netreg.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/markicon.h"
#include "talvern/phraseids.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr const char* kBoxCaption = "K2650A";

// Labels in field order, and the five address fields with the phrase of their
// refusal.
constexpr unsigned kLabelPhrases[CNetworkSetupDia::kFieldCount] = {
    phrase::kNetStation,    phrase::kNetWorkgroup, phrase::kNetDomain,     phrase::kNetIPAddress,
    phrase::kNetSubnetMask, phrase::kNetGateway,   phrase::kNetWINSServer, phrase::kNetDNSServer};
struct AddressField {
    int field;
    unsigned refusal;
};
constexpr AddressField kAddresses[] = {
    {CNetworkSetupDia::kIPAddress, phrase::kNetBadIPAddress},
    {CNetworkSetupDia::kSubnetMask, phrase::kNetBadSubnetMask},
    {CNetworkSetupDia::kGateway, phrase::kNetBadGateway},
    {CNetworkSetupDia::kWINSServer, phrase::kNetBadWINSServer},
    {CNetworkSetupDia::kDNSServer, phrase::kNetBadDNSServer},
};

constexpr std::size_t kValueBuffer = 64;
constexpr std::size_t kLongestValue = 16;

const std::string kVNetSup = "System\\CurrentControlSet\\Services\\VxD\\VNETSUP";
const std::string kComputerName = "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
const std::string kNetTrans = "System\\CurrentControlSet\\Services\\Class\\NetTrans";
const std::string kMSTCP = "System\\CurrentControlSet\\Services\\VxD\\MSTCP";

enum class Read { Ok, Missing, Failed, TooLong };

Read ReadValue(const std::string& key, const char* name, std::string& out)
{
    const netreg::Status s = netreg::QueryValue(key, name, out, kValueBuffer);
    if (s == netreg::Status::NotFound)
        return Read::Missing;
    if (s != netreg::Status::Ok)
        return Read::Failed;
    return out.size() > kLongestValue ? Read::TooLong : Read::Ok;
}

std::string FirstServer(const std::string& list)
{
    return list.substr(0, list.find(','));
}

}  // namespace


CNetworkSetupDia::CNetworkSetupDia() : CTempDia(kTemplateId)
{
    setWindowTitle(GetPhrase(phrase::kNetTitle));
    // Each control leaves room on its left for the mark that shows the focus.
    for (int f = 0; f < kFieldCount; ++f) {
        const int y = 12 + 30 * f;
        auto* label = new QLabel(GetPhrase(kLabelPhrases[f]), this);
        label->setGeometry(12, y, 172, 24);
        auto* edit = new QLineEdit(this);
        edit->setMaxLength(kTypedLength);
        edit->setGeometry(200, y, 200, 24);
        connect(edit, &QLineEdit::textChanged, this, [this, f] { OnEditChange(f); });
        m_edits[f] = edit;
    }
    m_wins = new QRadioButton(GetPhrase(phrase::kNetWINS), this);
    m_wins->setGeometry(26, 254, 176, 24);
    m_dns = new QRadioButton(GetPhrase(phrase::kNetDNS), this);
    m_dns->setGeometry(224, 254, 176, 24);
    connect(m_wins, &QRadioButton::toggled, this, [this] { OnResolutionClicked(); });
    connect(m_dns, &QRadioButton::toggled, this, [this] { OnResolutionClicked(); });
    m_cancel = new QPushButton(GetPhrase(phrase::kButtonCancel), this);
    m_cancel->setGeometry(60, 290, 110, 28);
    m_ok = new QPushButton(GetPhrase(phrase::kButtonOk), this);
    m_ok->setGeometry(250, 290, 110, 28);
    for (QPushButton* b : {m_cancel, m_ok})
        b->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    m_order.assign(m_edits.begin(), m_edits.end());
    m_order.insert(m_order.end(), {m_wins, m_dns, m_cancel, m_ok});
    for (QWidget* control : m_order)
        control->installEventFilter(this);
    m_MarkIcon = LoadMarkIcon();
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child))
            w->show();
    BringWindowToTop();
    m_cancel->setFocus();
    update();

    const auto pwl = os::MapPath("C:\\WIN95\\TALVERN.PWL");
    std::error_code ec;
    if (!pwl || !std::filesystem::exists(*pwl, ec)) {
        netreg::RunNetCopy();
        Message(phrase::kNetFirstUse);
        // Nothing is read and the dialog is not used (its opener closes it
        // and the warning): back to where the LAN command was given; the
        // next time it opens filled.
        return;
    }
    ReadNetworkSettings();
    for (int f = 0; f < kFieldCount; ++f) {
        const QSignalBlocker block(m_edits[f]);
        m_edits[f]->setMaxLength(std::max<int>(kTypedLength, static_cast<int>(std::strlen(m_Fields[f].data()))));
        m_edits[f]->setText(QString::fromLatin1(m_Fields[f].data()));
    }
    m_wins->setChecked(m_WINSResolution == 1);
    m_dns->setChecked(m_DNSResolution == 1);
    m_Filled = true;
}

QRadioButton* CNetworkSetupDia::GetRadio(int item) const
{
    return item == kWINSItem ? m_wins : item == kDNSItem ? m_dns : nullptr;
}

QPushButton* CNetworkSetupDia::GetButton(int item) const
{
    return item == kOKItem ? m_ok : item == kCancelItem ? m_cancel : nullptr;
}

int CNetworkSetupDia::FocusItem() const
{
    const QWidget* focus = focusWidget();
    if (!focus)
        return 0;
    if (focus == m_ok)
        return kOKItem;
    if (focus == m_cancel)
        return kCancelItem;
    if (focus == m_wins)
        return kWINSItem;
    if (focus == m_dns)
        return kDNSItem;
    for (int f = 0; f < kFieldCount; ++f)
        if (focus == m_edits[f])
            return kEditItems[f];
    return 0;
}

QWidget* CNetworkSetupDia::Control(int item) const
{
    if (QWidget* w = GetButton(item))
        return w;
    if (QWidget* w = GetRadio(item))
        return w;
    for (int f = 0; f < kFieldCount; ++f)
        if (kEditItems[f] == item)
            return m_edits[f];
    return nullptr;
}

QRect CNetworkSetupDia::MarkRect(int item) const
{
    const QWidget* control = Control(item);
    if (!control)
        return {};
    const QRect r = control->geometry();
    return {QPoint(r.left() - kMarkIconWidth - 3, r.top() + (r.height() - kMarkIconHeight) / 2),
            QSize(kMarkIconWidth, kMarkIconHeight)};
}

void CNetworkSetupDia::paintEvent(QPaintEvent* event)
{
    CTempDia::paintEvent(event);
    const QRect mark = MarkRect(FocusItem());
    if (mark.isValid()) {
        QPainter p(this);
        p.drawPixmap(mark.topLeft(), m_MarkIcon);
    }
}

void CNetworkSetupDia::FocusControl(QWidget* control)
{
    control->setFocus(Qt::TabFocusReason);
    // As a dialog does: an edit entered from the keys has its text selected,
    // so that typing replaces it.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
    update();
}

void CNetworkSetupDia::MoveFocus(int step)
{
    const int n = static_cast<int>(m_order.size());
    const auto at = std::find(m_order.begin(), m_order.end(), focusWidget());
    int next = step > 0 ? 0 : n - 1;
    if (at != m_order.end())
        next = (static_cast<int>(at - m_order.begin()) + step % n + n) % n;
    FocusControl(m_order[next]);
}

bool CNetworkSetupDia::eventFilter(QObject* watched, QEvent* event)
{
    const bool ours = std::find(m_order.begin(), m_order.end(), watched) != m_order.end();
    if (!ours)
        return CTempDia::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        update();  // the mark follows a click too
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool edit = qobject_cast<QLineEdit*>(watched) != nullptr;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    switch (key) {
    case Qt::Key_Up:
        MoveFocus(-1);
        return true;
    case Qt::Key_Down:
        MoveFocus(1);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (edit)
            return false;  // the caret
        // Within the row: the radio buttons choose as they take the focus.
        const bool left = key == Qt::Key_Left;
        if (watched == m_wins || watched == m_dns) {
            QRadioButton* to = left ? m_wins : m_dns;
            FocusControl(to);
            to->setChecked(true);
        } else {
            FocusControl(left ? static_cast<QWidget*>(m_cancel) : m_ok);
        }
        return true;
    }
    case Qt::Key_Space:
        if (!button)
            return false;
        button->click();
        return true;
    case Qt::Key_Escape:
        OnCancel();
        return true;
    default:
        return false;
    }
}

void CNetworkSetupDia::Message(unsigned phrase) const
{
    ShowOkBox(GetPhrase(phrase), QString::fromLatin1(kBoxCaption));
}

void CNetworkSetupDia::SetField(int field, std::string_view text)
{
    auto& f = m_Fields[field];
    f.fill(0);
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), kFieldSize - 1), f.begin());
}

void CNetworkSetupDia::OnEditChange(int field)
{
    QLineEdit* edit = m_edits[field];
    // A stored value of 16 characters is shown whole; once edited, the edit
    // takes 15 as every typed text.
    if (edit->maxLength() > kTypedLength) {
        const QSignalBlocker block(edit);
        edit->setMaxLength(kTypedLength);
    }
    const QByteArray text = edit->text().toLatin1();
    SetField(field, std::string_view(text.constData(), text.size()));
}

void CNetworkSetupDia::OnResolutionClicked()
{
    m_WINSResolution = m_wins->isChecked() ? 1 : 0;
    m_DNSResolution = m_dns->isChecked() ? 1 : 0;
}

void CNetworkSetupDia::ReadNetworkSettings()
{
    for (auto& f : m_Fields)
        f.fill(0);
    m_WINSResolution = 0;
    m_DNSResolution = 0;
    std::string value;

    // Identity: a failure here is reported, the later ones end the reading
    // quietly.
    const std::pair<const char*, int> identity[] = {{"ComputerName", kStation}, {"Workgroup", kWorkgroup}};
    for (const auto& [name, field] : identity) {
        const Read r = netreg::KeyExists(kVNetSup) ? ReadValue(kVNetSup, name, value) : Read::Failed;
        if (r != Read::Ok) {
            Message(r == Read::TooLong ? phrase::kNetValueTooLong : phrase::kNetRegistryError);
            return;
        }
        SetField(field, value);
    }

    const auto bindings = netreg::EnumSubKeys(kNetTrans);
    if (!bindings)
        return;
    for (const std::string& sub : *bindings) {
        const std::string key = kNetTrans + "\\" + sub;
        const Read desc = ReadValue(key, "DriverDesc", value);
        if (desc == Read::TooLong) {
            Message(phrase::kNetValueTooLong);
            return;
        }
        if (desc != Read::Ok)
            return;
        if (value != "TCP/IP")
            continue;
        const std::pair<const char*, int> addresses[] = {
            {"IPAddress", kIPAddress}, {"IPMask", kSubnetMask}, {"DefaultGateway", kGateway}};
        for (const auto& [name, field] : addresses) {
            const Read r = ReadValue(key, name, value);
            // OK removes the gateway when it is left empty; reading that back
            // must not lose the name resolution behind it.
            if (r == Read::Missing && field == kGateway) {
                SetField(field, "");
                continue;
            }
            if (r == Read::TooLong)
                Message(phrase::kNetValueTooLong);
            if (r != Read::Ok)
                return;
            SetField(field, value);
        }
    }

    if (!netreg::KeyExists(kMSTCP))
        return;
    std::string enable;
    const bool dns = ReadValue(kMSTCP, "EnableDNS", enable) == Read::Ok && enable == "1";
    m_DNSResolution = dns ? 1 : 0;
    m_WINSResolution = dns ? 0 : 1;
    // A server list is longer than one field: only its length to the first
    // comma counts.
    auto readServer = [&](const char* name, int field) {
        if (netreg::QueryValue(kMSTCP, name, value, kValueBuffer) != netreg::Status::Ok)
            return false;
        value = FirstServer(value);
        if (value.size() > kLongestValue) {
            Message(phrase::kNetValueTooLong);
            return false;
        }
        SetField(field, value);
        return true;
    };
    if (!dns) {
        readServer("NameServer1", kWINSServer);
        return;
    }
    const Read r = ReadValue(kMSTCP, "Domain", value);
    if (r == Read::TooLong)
        Message(phrase::kNetValueTooLong);
    if (r != Read::Ok)
        return;
    SetField(kDomain, value);
    readServer("NameServer", kDNSServer);
}

bool CNetworkSetupDia::CheckAddress(std::string_view text)
{
    if (text.empty())
        return true;
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t end = text.find('.', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(at, end - at);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        if (end == text.size())
            break;
        at = end + 1;
    }
    return parts == 4;
}

bool CNetworkSetupDia::WriteNetworkSettings()
{
    const std::string station = GetField(kStation);
    const std::string workgroup = GetField(kWorkgroup);
    const std::string domain = GetField(kDomain);
    auto fail = [this] {
        Message(phrase::kNetRegistryError);
        return false;
    };
    // A text that cannot be stored is refused before anything is written.
    for (int f = 0; f < kFieldCount; ++f)
        if (!netreg::IsStorable(GetField(f)))
            return fail();

    if (!netreg::SetValue(kVNetSup, "ComputerName", station) || !netreg::SetValue(kVNetSup, "Workgroup", workgroup) ||
        !netreg::SetValue(kVNetSup, "Comment", "") || !netreg::SetValue(kComputerName, "ComputerName", station))
        return fail();

    const auto bindings = netreg::EnumSubKeys(kNetTrans);
    if (!bindings)
        return fail();
    bool haveDefault = false;
    for (std::size_t i = 0; i < bindings->size(); ++i) {
        const std::string key = kNetTrans + "\\" + (*bindings)[i];
        std::string desc;
        if (netreg::QueryValue(key, "DriverDesc", desc, kValueBuffer) != netreg::Status::Ok)
            return fail();
        const bool tcp = desc == "TCP/IP";
        const bool isDefault = tcp || (i + 1 == bindings->size() && !haveDefault);
        haveDefault = haveDefault || isDefault;
        if (tcp) {
            const std::string gateway = GetField(kGateway);
            if (!netreg::SetValue(key, "IPAddress", GetField(kIPAddress)) ||
                !netreg::SetValue(key, "IPMask", GetField(kSubnetMask)))
                return fail();
            const bool ok = gateway.empty() ? netreg::DeleteValue(key, "DefaultGateway")
                                            : netreg::SetValue(key, "DefaultGateway", gateway);
            if (!ok)
                return fail();
        }
        const std::string ndi = key + "\\Ndi\\Default";
        if (!(isDefault ? netreg::SetValue(ndi, "", "True") : netreg::DeleteKey(ndi)))
            return fail();
    }

    bool ok = true;
    if (m_WINSResolution) {
        ok = netreg::SetValue(kMSTCP, "NodeType", "8") && netreg::SetValue(kMSTCP, "NameServer1", GetField(kWINSServer)) &&
             netreg::SetValue(kMSTCP, "ScopeID", "");
    } else {
        ok = netreg::SetValue(kMSTCP, "NodeType", "1") && netreg::DeleteValue(kMSTCP, "NameServer1") &&
             netreg::DeleteValue(kMSTCP, "NameServer2") && netreg::DeleteValue(kMSTCP, "ScopeID");
    }
    if (!ok)
        return fail();
    if (m_DNSResolution) {
        ok = netreg::SetValue(kMSTCP, "EnableDNS", "1") && netreg::SetValue(kMSTCP, "Domain", domain) &&
             netreg::SetValue(kMSTCP, "HostName", station) &&
             netreg::SetValue(kMSTCP, "NameServer", GetField(kDNSServer)) &&
             netreg::SetValue(kMSTCP, "SearchList", domain);
    } else {
        ok = netreg::SetValue(kMSTCP, "EnableDNS", "0") && netreg::DeleteValue(kMSTCP, "HostName") &&
             netreg::DeleteValue(kMSTCP, "Domain") && netreg::DeleteValue(kMSTCP, "NameServer") &&
             netreg::DeleteValue(kMSTCP, "SearchList");
    }
    return ok || fail();
}

void CNetworkSetupDia::PopBoth()
{
    if (m_Closed)
        return;
    m_Closed = true;
    if (CShellApp* app = GetShellApp()) {
        app->m_DialogStack.Pop(1);
        app->m_DialogStack.Pop(1);
    }
}

void CNetworkSetupDia::OnOK()
{
    if (m_Closed)
        return;
    for (const AddressField& a : kAddresses) {
        if (!CheckAddress(GetField(a.field))) {
            // Refused: nothing is written and the dialog closes.
            PopBoth();
            Message(a.refusal);
            return;
        }
    }
    WriteNetworkSettings();
    PopBoth();
    Message(phrase::kNetRestart);
}

void CNetworkSetupDia::OnCancel()
{
    PopBoth();
}

// --- the knob and the hard keys ----------------------------------------------------

IMPLEMENT_DYNAMIC(CNetworkConfRPGHandler, CRPGHandler)

void CNetworkConfRPGHandler::Push()
{
    AcknowledgeOwn();
    // OK and Cancel pop this handler's context and delete the handler.
    CNetworkSetupDia* dialog = m_pDialog;
    switch (dialog->FocusItem()) {
    case CNetworkSetupDia::kOKItem:
        dialog->OnOK();
        break;
    case CNetworkSetupDia::kCancelItem:
        dialog->OnCancel();
        break;
    default:
        break;
    }
}

namespace {

// To the dialog's control with the focus (the dialog is the top context).
void SendKey(CNetworkSetupDia* dialog, int key, const QString& text = {})
{
    QWidget* focus = dialog->focusWidget();
    if (!focus)
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(focus, &press);
}

}  // namespace

void CNetworkConfHKHandler::OnUp() { SendKey(m_pDialog, Qt::Key_Up); }
void CNetworkConfHKHandler::OnDown() { SendKey(m_pDialog, Qt::Key_Down); }
void CNetworkConfHKHandler::OnRight() { SendKey(m_pDialog, Qt::Key_Right); }
void CNetworkConfHKHandler::OnLeft() { SendKey(m_pDialog, Qt::Key_Left); }
void CNetworkConfHKHandler::OnChar(char c)
{
    const QString text = QString(QLatin1Char(c));
    SendKey(m_pDialog, QKeySequence(text)[0].key(), text);
}
void CNetworkConfHKHandler::OnBackspace() { SendKey(m_pDialog, Qt::Key_Backspace); }
void CNetworkConfHKHandler::OnInsert() { SendKey(m_pDialog, Qt::Key_Insert); }
void CNetworkConfHKHandler::OnDelete() { SendKey(m_pDialog, Qt::Key_Delete); }
void CNetworkConfHKHandler::OnEscape() { SendKey(m_pDialog, Qt::Key_Escape); }

void PushNetworkSetupDialog()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    auto* dialog = new CNetworkSetupDia;
    // After the first-use message the dialog is not pushed; the warning
    // beneath it closes as OK and Cancel would close it.
    if (!dialog->IsFilled()) {
        delete dialog;
        app->m_DialogStack.Pop(1);
        return;
    }
    app->m_DialogStack.Push(dialog, new CDummySKeyHandler, new CNetworkConfHKHandler(dialog),
                            new CNetworkConfRPGHandler(dialog));
}
