// The network set-up: the settings store in the data folder, the address
// check, what the dialog reads when it opens and writes on OK, its first
// use, its refusals and the front panel's knob and keys.
#include "platform/netreg/netreg.h"
#include "platform/os/paths.h"
#include "qt_fixture.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/networkdia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Tests the network set-up from its store up to its dialog: first the registry-like store by
// itself, then the address check, then the dialog working on the store. A dialog test fills the
// store, opens the dialog by confirming the warning, changes fields through the edits or the
// panel's handlers, and reads the store again after OK, Cancel or Escape. The stack depth tells
// the state: 1 is the main window alone, 3 the set-up over its warning. Message boxes are caught
// by an answerer and collected as texts.
const std::string kVNetSup = "System\\CurrentControlSet\\Services\\VxD\\VNETSUP";
const std::string kComputerName = "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
const std::string kNetTrans = "System\\CurrentControlSet\\Services\\Class\\NetTrans";
const std::string kMSTCP = "System\\CurrentControlSet\\Services\\VxD\\MSTCP";

std::string Value(const std::string& key, const char* name)
{
    std::string out;
    const netreg::Status s = netreg::QueryValue(key, name, out, 256);
    return s == netreg::Status::Ok ? out : "<none>";
}

TEST(NetworkRegistry, KeepsKeysValuesAndSubkeys)
{
    // The store is a file that outlasts a test, so it has to go before the first check on an empty
    // store.
    fs::remove(netreg::RegistryFile());
    EXPECT_FALSE(netreg::KeyExists("A"));
    // For a missing key the result converts to false; for an existing one it compares with the
    // list of names.
    EXPECT_FALSE(netreg::EnumSubKeys("A"));
    ASSERT_TRUE(netreg::SetValue("A\\0001", "Name", "  blanks and \"quotes\" "));
    // An empty name addresses the key's own default value. Setting it also creates the keys on the
    // way, here A\0000 and A\0000\Ndi.
    ASSERT_TRUE(netreg::SetValue("A\\0000\\Ndi\\Default", "", "True"));
    ASSERT_TRUE(netreg::CreateKey("A\\0002"));
    EXPECT_TRUE(netreg::KeyExists("a"));  // created by the keys beneath it
    // Subkeys come in the order of their creation, not sorted: 0001 was made before 0000.
    EXPECT_EQ(netreg::EnumSubKeys("A"), (std::vector<std::string>{"0001", "0000", "0002"}));
    // Keys and value names are found whatever their case, and blanks at the ends and quotes come
    // back unchanged.
    EXPECT_EQ(Value("a\\0001", "NAME"), "  blanks and \"quotes\" ");
    EXPECT_EQ(Value("A\\0000\\Ndi\\Default", ""), "True");

    std::string out = "old";
    // The text has 22 characters and the limit is 10. The output is emptied, so neither the old
    // contents nor a cut-off text can be taken for the value.
    EXPECT_EQ(netreg::QueryValue("A\\0001", "Name", out, 10), netreg::Status::MoreData);
    EXPECT_EQ(out, "");
    EXPECT_EQ(netreg::QueryValue("A\\0001", "Other", out, 64), netreg::Status::NotFound);

    // Line breaks would make a second value of a typed text.
    EXPECT_FALSE(netreg::SetValue("A\\0001", "Name", "x\nIPAddress=1.2.3.4"));
    // The length is given because a string built from the bare literal would end at the zero byte
    // and test only "x".
    EXPECT_FALSE(netreg::SetValue("A\\0001", "Name", std::string("x\0y", 3)));
    // A refused write leaves the former value in place.
    EXPECT_EQ(Value("A\\0001", "Name"), "  blanks and \"quotes\" ");

    EXPECT_TRUE(netreg::DeleteValue("A\\0001", "Name"));
    EXPECT_TRUE(netreg::DeleteValue("A\\0001", "Name"));  // nothing to delete is fine
    EXPECT_EQ(Value("A\\0001", "Name"), "<none>");
    // Deleting a key takes everything beneath it along, and the remaining subkeys keep their
    // order.
    EXPECT_TRUE(netreg::DeleteKey("A\\0000"));
    EXPECT_FALSE(netreg::KeyExists("A\\0000\\Ndi"));
    EXPECT_EQ(netreg::EnumSubKeys("A"), (std::vector<std::string>{"0001", "0002"}));
}

TEST(NetworkSetup, AddressCheck)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // An address is either empty or four decimal parts of 0 to 255 with nothing around them. The
    // number of digits is limited as well: 0001 is refused although its value is 1. Masks pass
    // through the same check.
    const Case cases[] = {
        {"", true},  // no address (an empty gateway removes the gateway)
        {"192.168.1.20", true},
        {"0.0.0.0", true},
        {"255.255.255.0", true},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..3.4", false},
        {"1.2.3.", false},
        {"a.b.c.d", false},
        {"1.2.3.4;rm", false},
        {" 1.2.3.4", false},
        {"0001.2.3.4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CNetworkSetupDia::CheckAddress(c.text), c.accepted);
    }
}

class TestShell : public CShellApp {
public:
    // No test here sets the panel, so the dialogs run with a shell that returns null.
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    CSKeyPanel* panel = nullptr;
};

class NetworkDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The phrases are loaded before the window and the dialogs, whose texts the tests compare
        // with GetPhrase().
        shelltest::LoadShippedPhrases();
        main = shelltest::OpenMainWindow(shell);
        // The bottom entry uses handlers that belong to the fixture, and it accounts for the depth
        // of 1 that remains once the dialogs have closed.
        shell.m_DialogStack.Push(main.get(), &rootKeys, &rootHard, &rootKnob);
        // Takes the place of the message box, so that no test waits for a click, and checks the
        // caption of each message.
        SetOkBoxAnswerer([this](const QString& text, const QString& caption) {
            messages.push_back(text);
            EXPECT_EQ(caption, "K2650A");
        });
        fs::remove(netreg::RegistryFile());
        // The presence of this file tells the dialog that the network was set up before. Without
        // it the next opening runs the first-use path instead.
        const std::string pwl = *os::MapPath("C:\\WIN95\\TALVERN.PWL");
        fs::create_directories(fs::path(pwl).parent_path());
        std::ofstream(pwl).put('x');
    }
    void TearDown() override
    {
        // The dialogs go first, while the phrases, the answerer and the shell are still there for
        // their closing code.
        shell.m_DialogStack.PopToRoot();
        // Qt carries out deleteLater() only when the event is delivered, and no event loop runs
        // here, so the deferred deletions are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The answerer holds this fixture's address and must not outlive it.
        SetOkBoxAnswerer(nullptr);
        torvik::CleanUpRPG();
        FreePhrases();
    }

    // A network as the instrument ships it: a TCP/IP binding between two
    // others, DNS resolution with two name servers.
    static void StoreNetwork()
    {
        // A failed ASSERT leaves only this function, not the test that called it; the test is
        // marked as failed but runs on.
        ASSERT_TRUE(netreg::SetValue(kVNetSup, "ComputerName", "OTDR7"));
        ASSERT_TRUE(netreg::SetValue(kVNetSup, "Workgroup", "LAB"));
        ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0000", "DriverDesc", "NetBEUI"));
        ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0000\\Ndi\\Default", "", "True"));
        // The binding is recognised by its description, not its position, which is why it stands
        // between two others.
        ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0001", "DriverDesc", "TCP/IP"));
        ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0001", "IPAddress", "10.0.0.7"));
        ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0001", "IPMask", "255.0.0.0"));
        ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0001", "DefaultGateway", "10.0.0.1"));
        ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0002", "DriverDesc", "IPX/SPX"));
        ASSERT_TRUE(netreg::SetValue(kMSTCP, "EnableDNS", "1"));
        ASSERT_TRUE(netreg::SetValue(kMSTCP, "Domain", "lab.example"));
        ASSERT_TRUE(netreg::SetValue(kMSTCP, "NameServer", "10.0.0.2,10.0.0.3"));
        // With DNS switched on this value is not read: the WINS field of the opened dialog stays
        // empty.
        ASSERT_TRUE(netreg::SetValue(kMSTCP, "NameServer1", "10.0.0.9"));
    }

    // The LAN command: the warning, and its OK through the shell.
    CNetworkSetupDia* Open()
    {
        auto* warning = new CNetworkWarningConfDia;
        PushQuestion(warning);
        warning->OnOK();
        // The result is null when no set-up dialog came up, as on the first use.
        return dynamic_cast<CNetworkSetupDia*>(shell.m_pCurrentDialog);
    }
    int Depth() const { return shell.m_DialogStack.GetCount(); }
    static void Type(CNetworkSetupDia* d, int field, const QString& text)
    {
        // The whole text is selected before the insertion, so the new text replaces it and an
        // empty text clears the field. The insertion keeps to the edit's own length limit.
        d->GetEdit(field)->setFocus();
        d->GetEdit(field)->selectAll();
        d->GetEdit(field)->insert(text);
    }

    TestShell shell;
    // Declared after the shell, so the window is destroyed before it.
    std::unique_ptr<QWidget> main;
    CSKeyHandler rootKeys;
    CHKeyHandler rootHard;
    CRPGHandler rootKnob;
    std::vector<QString> messages;
};

TEST_F(NetworkDialog, OpensOverTheWarningWithTheStoredSettings)
{
    StoreNetwork();
    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Depth(), 3);
    EXPECT_STREQ(d->metaObject()->className(), "CTempDia");
    EXPECT_EQ(d->windowTitle(), GetPhrase(528));
    // With the focus on Cancel, a knob press right after opening leaves without writing.
    EXPECT_EQ(d->FocusItem(), CNetworkSetupDia::kCancelItem);
    EXPECT_STREQ(shell.m_pCurrentSKeyHandler->GetClassName(), "CDummySKeyHandler");
    EXPECT_NE(dynamic_cast<CNetworkConfHKHandler*>(shell.m_pCurrentHKeyHandler), nullptr);
    EXPECT_NE(dynamic_cast<CNetworkConfRPGHandler*>(shell.m_pCurrentRPGHandler), nullptr);

    // Listed in field order from 0 to 7. The addresses come from binding 0001, and of the two name
    // servers only the first is shown.
    const char* expected[] = {"OTDR7", "LAB", "lab.example", "10.0.0.7", "255.0.0.0", "10.0.0.1", "", "10.0.0.2"};
    for (int f = 0; f < CNetworkSetupDia::kFieldCount; ++f) {
        SCOPED_TRACE(f);
        // The field's value and the text on the screen are checked separately, as they could
        // differ.
        EXPECT_EQ(d->GetField(f), expected[f]);
        EXPECT_EQ(d->GetEdit(f)->text(), QString(expected[f]));
    }
    EXPECT_EQ(d->GetDNSResolution(), 1);
    EXPECT_EQ(d->GetWINSResolution(), 0);
    EXPECT_TRUE(d->GetRadio(CNetworkSetupDia::kDNSItem)->isChecked());
    EXPECT_TRUE(messages.empty());
}

// The warning and the note after OK say where the settings go: they stay
// with the instrument and never reach this computer's network.
TEST_F(NetworkDialog, TheWarningAndTheNoteSayTheSettingsStayWithTheInstrument)
{
    StoreNetwork();
    // Opened step by step instead of with Open(), because the warning's text has to be read before
    // its OK.
    auto* warning = new CNetworkWarningConfDia;
    PushQuestion(warning);
    EXPECT_EQ(static_cast<QLabel*>(warning->GetDlgItem(CConfDia::kTextItem))->text(),
              "Network settings are kept by the instrument, not set on this computer. Go on?");
    warning->OnOK();
    auto* d = dynamic_cast<CNetworkSetupDia*>(shell.m_pCurrentDialog);
    ASSERT_NE(d, nullptr);
    d->GetButton(CNetworkSetupDia::kOKItem)->click();
    EXPECT_EQ(messages,
              std::vector<QString>{"The network settings are saved. This computer's own network stays as it is."});
}

TEST_F(NetworkDialog, ReadingStopsAtALongValueOrAMissingIdentity)
{
    // 16 characters are read whole.
    StoreNetwork();
    ASSERT_TRUE(netreg::SetValue(kVNetSup, "Workgroup", "ABCDEFGHIJKLMNOP"));
    CNetworkSetupDia* whole = Open();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetField(CNetworkSetupDia::kWorkgroup), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(whole->GetEdit(CNetworkSetupDia::kWorkgroup)->text(), "ABCDEFGHIJKLMNOP");
    EXPECT_TRUE(messages.empty());
    // Cancel closes the warning too, so the next Open() starts from depth 1 again.
    whole->OnCancel();

    // 17 characters: the station name is kept out, and nothing after it is read.
    StoreNetwork();
    ASSERT_TRUE(netreg::SetValue(kVNetSup, "Workgroup", "ABCDEFGHIJKLMNOPQ"));
    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    // The message does not keep the dialog from opening; it opens with the fields read so far.
    EXPECT_EQ(messages, std::vector<QString>{GetPhrase(520)});
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kStation), "OTDR7");
    // The long value is dropped whole, not cut to 16 characters.
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kWorkgroup), "");
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kIPAddress), "");
    EXPECT_EQ(d->GetDNSResolution() + d->GetWINSResolution(), 0);
    d->OnCancel();

    messages.clear();
    // Only the identity is missing now. The TCP/IP binding is still stored, yet reading stops
    // before it and the address stays empty.
    ASSERT_TRUE(netreg::DeleteKey(kVNetSup));
    d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(messages, std::vector<QString>{GetPhrase(527)});
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kIPAddress), "");
}

TEST_F(NetworkDialog, FirstUseSetsUpTheNetworkAndReturns)
{
    fs::remove(*os::MapPath("C:\\WIN95\\TALVERN.PWL"));
    // The first use shows a message and sets up the network instead of opening the dialog.
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(messages, std::vector<QString>{GetPhrase(519)});
    EXPECT_EQ(Depth(), 1);  // the warning went too: back where the command was given
    EXPECT_TRUE(fs::exists(*os::MapPath("C:\\WIN95\\TALVERN.PWL")));

    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    // SetUp() removed the store, so the station name and the WINS choice read here were put there
    // by the first use.
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kStation), "K2650A");
    EXPECT_EQ(d->GetWINSResolution(), 1);
}

TEST_F(NetworkDialog, OKWritesEveryBindingAndTheResolution)
{
    StoreNetwork();
    // A second TCP/IP binding gets the same addresses and is a default too.
    ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0003", "DriverDesc", "TCP/IP"));
    // This gateway differs from that of 0001 and has to disappear as well, which shows that the
    // removal reaches each TCP/IP binding.
    ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0003", "DefaultGateway", "10.9.9.9"));
    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    Type(d, CNetworkSetupDia::kStation, "FIELD-UNIT-0123456789");  // cut to 15
    Type(d, CNetworkSetupDia::kIPAddress, "192.168.4.5");
    Type(d, CNetworkSetupDia::kGateway, "");
    Type(d, CNetworkSetupDia::kWINSServer, "192.168.4.1");
    // The two resolutions exclude each other: choosing WINS clears the DNS choice that was read
    // from the store.
    d->GetRadio(CNetworkSetupDia::kWINSItem)->click();
    EXPECT_EQ(d->GetWINSResolution(), 1);
    EXPECT_EQ(d->GetDNSResolution(), 0);
    d->GetButton(CNetworkSetupDia::kOKItem)->click();

    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(messages, std::vector<QString>{GetPhrase(526)});
    EXPECT_EQ(Value(kVNetSup, "ComputerName"), "FIELD-UNIT-0123");
    // The comment is stored as an empty value, not left out.
    EXPECT_EQ(Value(kVNetSup, "Comment"), "");
    // The station name is kept in two places, and both have to change together.
    EXPECT_EQ(Value(kComputerName, "ComputerName"), "FIELD-UNIT-0123");
    for (const char* sub : {"\\0001", "\\0003"}) {
        SCOPED_TRACE(sub);
        EXPECT_EQ(Value(kNetTrans + sub, "IPAddress"), "192.168.4.5");
        // Binding 0003 had no mask. It receives the one the dialog read from 0001, though nobody
        // typed in that field.
        EXPECT_EQ(Value(kNetTrans + sub, "IPMask"), "255.0.0.0");
        // An empty gateway deletes the value instead of storing an empty text.
        EXPECT_EQ(Value(kNetTrans + sub, "DefaultGateway"), "<none>");
        EXPECT_EQ(Value(kNetTrans + sub + "\\Ndi\\Default", ""), "True");
    }
    for (const char* sub : {"\\0000", "\\0002"}) {
        SCOPED_TRACE(sub);
        // Binding 0000 was the default before OK and loses that mark; the other protocols receive
        // no addresses.
        EXPECT_FALSE(netreg::KeyExists(kNetTrans + sub + "\\Ndi\\Default"));
        EXPECT_EQ(Value(kNetTrans + sub, "IPAddress"), "<none>");
    }
    // From DNS to WINS: the DNS values go.
    EXPECT_EQ(Value(kMSTCP, "EnableDNS"), "0");
    EXPECT_EQ(Value(kMSTCP, "NodeType"), "8");
    EXPECT_EQ(Value(kMSTCP, "NameServer1"), "192.168.4.1");
    EXPECT_EQ(Value(kMSTCP, "ScopeID"), "");
    for (const char* gone : {"HostName", "Domain", "NameServer", "SearchList"})
        EXPECT_EQ(Value(kMSTCP, gone), "<none>") << gone;

    // Opened again, without a gateway: the resolution and its server are
    // still read.
    d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kGateway), "");
    EXPECT_EQ(d->GetWINSResolution(), 1);
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kWINSServer), "192.168.4.1");
}

TEST_F(NetworkDialog, DNSWritesTheFirstServerAndANetworkWithoutTCPIPDefaultsToItsLast)
{
    ASSERT_TRUE(netreg::SetValue(kVNetSup, "ComputerName", "OTDR7"));
    ASSERT_TRUE(netreg::SetValue(kVNetSup, "Workgroup", "LAB"));
    ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0000", "DriverDesc", "NetBEUI"));
    ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0000\\Ndi\\Default", "", "True"));
    ASSERT_TRUE(netreg::SetValue(kNetTrans + "\\0001", "DriverDesc", "IPX/SPX"));
    ASSERT_TRUE(netreg::SetValue(kMSTCP, "EnableDNS", "1"));
    ASSERT_TRUE(netreg::SetValue(kMSTCP, "Domain", "lab.example"));
    ASSERT_TRUE(netreg::SetValue(kMSTCP, "NameServer", "10.0.0.2,10.0.0.3"));
    ASSERT_TRUE(netreg::SetValue(kMSTCP, "NameServer1", "10.0.0.9"));
    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    d->OnOK();
    // With no TCP/IP binding to choose, the default mark moves from 0000 to the last binding,
    // 0001.
    EXPECT_FALSE(netreg::KeyExists(kNetTrans + "\\0000\\Ndi\\Default"));
    EXPECT_EQ(Value(kNetTrans + "\\0001\\Ndi\\Default", ""), "True");
    EXPECT_EQ(Value(kMSTCP, "EnableDNS"), "1");
    // The dialog holds one server, so writing shortens the stored list of two to its first entry.
    EXPECT_EQ(Value(kMSTCP, "NameServer"), "10.0.0.2");
    // The host name is taken from the station name, and the search list below from the domain.
    EXPECT_EQ(Value(kMSTCP, "HostName"), "OTDR7");
    EXPECT_EQ(Value(kMSTCP, "SearchList"), "lab.example");
    EXPECT_EQ(Value(kMSTCP, "NodeType"), "1");
    // Choosing DNS removes the WINS server, the counterpart of what WINS does to the DNS values.
    EXPECT_EQ(Value(kMSTCP, "NameServer1"), "<none>");
}

TEST_F(NetworkDialog, RefusedTextsWriteNothing)
{
    struct Case {
        int field;
        const char* typed;
        unsigned phrase;
    };
    // Each address field has a phrase of its own, from 521 to 525. The control character in the
    // station name is split off from the B because \x01B would be read as one escape.
    const Case cases[] = {
        {CNetworkSetupDia::kIPAddress, "10.0.0.300", 521},
        {CNetworkSetupDia::kSubnetMask, "255.0.0", 522},
        {CNetworkSetupDia::kGateway, "$(reboot)", 523},
        {CNetworkSetupDia::kWINSServer, "1.2.3.4 5", 524},
        {CNetworkSetupDia::kDNSServer, "dns", 525},
        {CNetworkSetupDia::kStation, "A\x01" "B", 527},  // cannot be stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        StoreNetwork();
        // The file is kept byte for byte, so even a partial write before the refusal would show.
        const std::string before = [] {
            std::ifstream in(netreg::RegistryFile(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        messages.clear();
        CNetworkSetupDia* d = Open();
        ASSERT_NE(d, nullptr);
        // Typing goes through the edit as a user's input would; the direct setText() after it
        // makes sure that the refused text itself reaches OnOK().
        Type(d, c.field, c.typed);
        d->GetEdit(c.field)->setText(c.typed);  // also what a QLineEdit would not type
        d->OnOK();
        // A refusal also closes the dialog and its warning, so a new attempt starts from the
        // command.
        EXPECT_EQ(Depth(), 1);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), GetPhrase(c.phrase));
        std::ifstream in(netreg::RegistryFile(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    }
}

TEST_F(NetworkDialog, KnobPressActsOnlyOnTheButtons)
{
    StoreNetwork();
    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    // An edit with the focus: nothing happens.
    d->GetEdit(CNetworkSetupDia::kWorkgroup)->setFocus();
    // The pending flag has to be cleared by the press even when the press does nothing else, as on
    // an edit.
    shell.m_pCurrentRPGHandler->SetPending();
    shell.m_pCurrentRPGHandler->Push();
    EXPECT_EQ(Depth(), 3);
    EXPECT_EQ(shell.m_pCurrentRPGHandler->IsPending(), 0);

    // Cancel writes nothing and closes the warning too.
    Type(d, CNetworkSetupDia::kWorkgroup, "OTHER");
    // The press works on the focused control, so the focus decides between Cancel here and OK
    // further down.
    d->GetButton(CNetworkSetupDia::kCancelItem)->setFocus();
    shell.m_pCurrentRPGHandler->Push();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(Value(kVNetSup, "Workgroup"), "LAB");
    EXPECT_TRUE(messages.empty());

    d = Open();
    ASSERT_NE(d, nullptr);
    Type(d, CNetworkSetupDia::kWorkgroup, "OTHER");
    d->GetButton(CNetworkSetupDia::kOKItem)->setFocus();
    shell.m_pCurrentRPGHandler->Push();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(Value(kVNetSup, "Workgroup"), "OTHER");
}

TEST_F(NetworkDialog, HardKeysEditTheFocusedControl)
{
    StoreNetwork();
    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    QLineEdit* edit = d->GetEdit(CNetworkSetupDia::kWorkgroup);
    edit->setFocus();
    edit->setCursorPosition(3);
    CHKeyHandler* keys = shell.m_pCurrentHKeyHandler;
    // From "LAB" with the caret at the end: backspace leaves "LA", the x makes "LAx", two steps
    // left put the caret after L, and delete removes the A, giving "Lx".
    keys->OnBackspace();
    keys->OnChar('x');
    keys->OnLeft();
    keys->OnLeft();
    keys->OnDelete();
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kWorkgroup), "Lx");
    // The nines go in between L and x. Once the edit is full the remaining ones are dropped, and
    // the x is not pushed out.
    for (int i = 0; i < 20; ++i)
        keys->OnChar('9');
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kWorkgroup), "L9999999999999x");
    EXPECT_EQ(edit->text(), "L9999999999999x");
    // Keys other than the editing ones stay the dummy handler's.
    keys->OnRunStop();
    EXPECT_EQ(Depth(), 3);
}

// Dark pixels of the dialog's own drawing inside `r`.
int DarkPixels(CNetworkSetupDia* d, const QRect& r)
{
    // The dialog is drawn into an image, so the mark is judged by what is painted and not by a
    // state the dialog reports.
    const QImage image = d->grab().toImage();
    int dark = 0;
    // The bottom and right of a QRect still belong to it, hence the comparison with <=.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 80 ? 1 : 0;
    return dark;
}

// The panel's Up and Down walk every control, round at both ends, and the
// mark stands beside the one that has the focus only.
TEST_F(NetworkDialog, TheArrowsWalkEveryControlAndTheMarkShowsTheFocus)
{
    StoreNetwork();
    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    using N = CNetworkSetupDia;
    // The walking order, with Cancel before OK. Both expected sequences below are checked against
    // a walk that starts on Cancel.
    const std::vector<int> order = {N::kEditItems[0], N::kEditItems[1], N::kEditItems[2], N::kEditItems[3],
                                    N::kEditItems[4], N::kEditItems[5], N::kEditItems[6], N::kEditItems[7],
                                    N::kWINSItem,     N::kDNSItem,      N::kCancelItem,   N::kOKItem};
    auto markedAlone = [&](int item) {
        for (int other : order) {
            const int dark = DarkPixels(d, d->MarkRect(other));
            // More than 20 dark pixels count as a mark. The check fails if the given item lacks it
            // or if another one shows it.
            if ((other == item) != (dark > 20))
                return false;
        }
        return true;
    };
    CHKeyHandler* keys = shell.m_pCurrentHKeyHandler;
    ASSERT_EQ(d->FocusItem(), N::kCancelItem);
    EXPECT_TRUE(markedAlone(N::kCancelItem));
    // Down from Cancel: OK, then round to the first field and on.
    std::vector<int> seen;
    // As many steps as there are controls make one full circle, so the last step is back on
    // Cancel.
    for (std::size_t i = 0; i < order.size(); ++i) {
        keys->OnDown();
        seen.push_back(d->FocusItem());
        EXPECT_TRUE(markedAlone(seen.back())) << "after " << i + 1 << " Down";
    }
    const std::vector<int> down = {N::kOKItem,       N::kEditItems[0], N::kEditItems[1], N::kEditItems[2],
                                   N::kEditItems[3], N::kEditItems[4], N::kEditItems[5], N::kEditItems[6],
                                   N::kEditItems[7], N::kWINSItem,     N::kDNSItem,      N::kCancelItem};
    EXPECT_EQ(seen, down);
    seen.clear();
    for (std::size_t i = 0; i < order.size(); ++i) {
        keys->OnUp();
        seen.push_back(d->FocusItem());
    }
    // Upwards from Cancel the walk meets DNS first, so the reversed order is taken without its
    // first two entries, OK and Cancel. These follow at the end, after the round from the first
    // field to OK.
    std::vector<int> up(order.rbegin() + 2, order.rend());
    up.insert(up.end(), {N::kOKItem, N::kCancelItem});
    EXPECT_EQ(seen, up);
    EXPECT_EQ(Depth(), 3);
}

// Filled in from the panel alone: an edit entered with the arrows is
// replaced by what is typed, Left and Right edit it or choose the
// resolution, and the knob's push on OK writes; Escape leaves as Cancel.
TEST_F(NetworkDialog, ThePanelsKeysFillItInAndLeaveIt)
{
    StoreNetwork();
    CNetworkSetupDia* d = Open();
    ASSERT_NE(d, nullptr);
    CHKeyHandler* keys = shell.m_pCurrentHKeyHandler;
    // The handler pointer is captured by reference, so after its reassignment for the second
    // dialog this types into that one.
    auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c)
            keys->OnChar(*c);
    };
    // The first step goes from Cancel to OK, the second round to the first field.
    keys->OnDown();
    keys->OnDown();  // the station name
    // Entering with an arrow selects the old text, so "OTDR7" is replaced and not extended.
    type("lab9");
    keys->OnDown();
    // Right gives up the selection without deleting, so the 2 is added to make "LAB2".
    keys->OnRight();  // the caret to the end of "LAB"
    type("2");
    keys->OnDown();
    keys->OnDown();  // the IP address
    type("10.1.2.3");
    keys->OnBackspace();
    type("4");
    // Past the subnet mask and the gateway, which keep their stored values.
    for (int i = 0; i < 3; ++i)
        keys->OnDown();  // the WINS server
    type("10.1.2.9");
    // Past the DNS server and the WINS radio button.
    for (int i = 0; i < 3; ++i)
        keys->OnDown();  // the DNS radio button
    EXPECT_EQ(d->FocusItem(), CNetworkSetupDia::kDNSItem);
    keys->OnLeft();  // WINS, chosen as it takes the focus
    EXPECT_EQ(d->FocusItem(), CNetworkSetupDia::kWINSItem);
    EXPECT_EQ(d->GetWINSResolution(), 1);
    keys->OnRight();
    EXPECT_EQ(d->GetDNSResolution(), 1);
    keys->OnChar(' ');  // a space on a radio button chooses it
    EXPECT_EQ(d->GetDNSResolution(), 1);
    keys->OnLeft();
    // The focus is now on the DNS button while WINS remains chosen: Up and Down only move, Left
    // and Right also choose.
    keys->OnDown();  // passing a radio button leaves the choice alone
    EXPECT_EQ(d->GetWINSResolution(), 1);
    keys->OnDown();
    keys->OnRight();  // from Cancel to OK beside it
    ASSERT_EQ(d->FocusItem(), CNetworkSetupDia::kOKItem);
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kStation), "lab9");
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kWorkgroup), "LAB2");
    EXPECT_EQ(d->GetField(CNetworkSetupDia::kIPAddress), "10.1.2.4");
    shell.m_pCurrentRPGHandler->Push();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(Value(kVNetSup, "ComputerName"), "lab9");
    EXPECT_EQ(Value(kVNetSup, "Workgroup"), "LAB2");
    EXPECT_EQ(Value(kNetTrans + "\\0001", "IPAddress"), "10.1.2.4");
    EXPECT_EQ(Value(kMSTCP, "NameServer1"), "10.1.2.9");
    EXPECT_EQ(Value(kMSTCP, "EnableDNS"), "0");

    // Escape from any control is Cancel: nothing written, both closed.
    d = Open();
    ASSERT_NE(d, nullptr);
    // The second dialog brought a handler of its own, so the pointer from the first one must not
    // be used any more.
    keys = shell.m_pCurrentHKeyHandler;
    // Up from Cancel passes the DNS and WINS radio buttons before it reaches the field.
    keys->OnUp();
    keys->OnUp();
    keys->OnUp();  // the DNS server
    type("1.1.1.1");
    keys->OnEscape();
    EXPECT_EQ(Depth(), 1);
    // This is still the server written by the first OK, and the name server that OK removed has
    // not come back with the typed text.
    EXPECT_EQ(Value(kMSTCP, "NameServer1"), "10.1.2.9");
    EXPECT_EQ(Value(kMSTCP, "NameServer"), "<none>");
}

}  // namespace
