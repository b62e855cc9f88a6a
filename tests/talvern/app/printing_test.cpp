// The Config popup's commands, the language switch, the length unit and the
// printing commands on the real application, offscreen.
#include "instrument_fixture.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/filelist.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/printersettings.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/macro_stream.h"
#include "platform/os/mutex.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/busaddrdia.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/fileseldia.h"
#include "talvern/dialogs/multiseldia.h"
#include "talvern/dialogs/serialdia.h"
#include "talvern/dialogs/timedatedia.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/macro/macroclock.h"
#include "talvern/shell/macro/macroplayer.h"
#include "talvern/shell/messagedlg.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenus.h"
#include "talvern/shell/skeypanel.h"
#include "tests/support/children.h"
#include "traceview_frame.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QTimer>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace {

using namespace apptest;

class PrintingApp : public TestApp {
public:
    explicit PrintingApp(handshake::WaitEnds startEnds = {}) : TestApp({}, startEnds) {}
    void OpenPrinterSetupDialog() override
    {
        suppressedAtPrinterSetup = m_SuppressStorageInit;
        TestApp::OpenPrinterSetupDialog();
    }
    // The batch print's wait for the end of a print hands the events on
    // here: `inWait` sees each turn of it.
    void DispatchPendingDataEvents() override
    {
        if (inWait)
            inWait();
        TestApp::DispatchPendingDataEvents();
    }
    int32_t suppressedAtPrinterSetup = -1;
    std::function<void()> inWait;
};

template <typename T>
bool Is(QWidget* w)
{
    return dynamic_cast<T*>(w) != nullptr;
}
bool IsPlainBusAddress(QWidget* w)
{
    return Is<CQMIBAddressDia>(w) && !Is<CQMIBAddressScrollDia>(w);
}

bool g_mouse = false;
bool Mouse() { return g_mouse; }

class Printing : public AppTest {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        printingApp = new PrintingApp(startEnds);
        app.reset(printingApp);
        app->SetClock(&clock);
        ShowOkBoxAnswers();
    }
    void ShowOkBoxAnswers()
    {
        SetOkBoxAnswerer([this](const QString& text, const QString&) { boxes.push_back(text.toStdString()); });
    }
    void TearDown() override
    {
        SetOkBoxAnswerer(nullptr);
        AppTest::TearDown();
    }
    // Every signalled data-model event handled, as the loop does.
    void Settle() { ASSERT_TRUE(SettleDataEvents(*app)); }
    std::string Ini(const char* section, const char* key)
    {
        const auto path = *os::MapPath("DEVICE.INI");
        std::ifstream in(path);
        std::string line, current;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line[0] == '[')
                current = line.substr(1, line.find(']') - 1);
            else if (strcasecmp(current.c_str(), section) == 0 && line.rfind(std::string(key) + "=", 0) == 0)
                return line.substr(std::strlen(key) + 1);
        }
        return {};
    }
    // Every English phrase also in German ("DE:" ahead) and Chinese ("中文" ahead).
    void WriteGermanAndChinesePhrases()
    {
        const auto path = *os::MapPath("phrasesc.lng");
        std::ifstream in(path, std::ios::binary);
        std::stringstream out;
        std::string line;
        while (std::getline(in, line)) {
            out << line << '\n';
            if (line.rfind("en ", 0) == 0 && line.find("=en") == std::string::npos) {
                out << "de DE:" << line.substr(3) << '\n';
                out << "ch \xe4\xb8\xad\xe6\x96\x87" << line.substr(3) << '\n';
            }
        }
        in.close();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << out.str();
    }

    PrintingApp* printingApp = nullptr;
    std::vector<std::string> boxes;
    // What the application is told of its starter (a case may set it).
    handshake::WaitEnds startEnds;
};

TEST_F(Printing, EachConfigCommandOpensItsDialogWithItsHelpTopic)
{
    Start();
    struct Case {
        uint32_t id;
        uint32_t help;
        bool (*pushed)(QWidget*);
    };
    const Case cases[] = {
        {32808, 1000000118, &Is<CTimeDateDia>},
        {33061, 1000000128, &Is<CRS232Dia>},
        {33062, 1000000128, &Is<CRS232Dia>},
        {32925, 1000000127, &IsPlainBusAddress},
        {33085, 1000000335, &Is<CNetworkWarningConfDia>},
        {33060, 0, &Is<CPrinterSetupDia>},
        {33082, 1000000042, &Is<CPowerOnSettingDia>},
        {33080, 1000000043, &Is<CAssignKeyDia>},
        {33081, 1000000043, &Is<CUnassignKeyDia>},
    };
    Frame().SetMousePresentProbe(&Mouse);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const int depth = app->m_DialogStack.GetCount();
        app->m_HelpContext = 1;
        ASSERT_TRUE(Frame().OnCommand(c.id));
        EXPECT_EQ(app->m_HelpContext, c.help);
        EXPECT_TRUE(c.pushed(app->m_pCurrentDialog));
        EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
        app->m_DialogStack.Pop(1);
    }
    EXPECT_EQ(printingApp->suppressedAtPrinterSetup, 1);
    EXPECT_EQ(app->m_SuppressStorageInit, 0);
    // With a mouse the bus address has its scroll bar.
    g_mouse = true;
    Frame().OnCommand(32925);
    EXPECT_TRUE(Is<CQMIBAddressScrollDia>(app->m_pCurrentDialog));
    EXPECT_NE(dynamic_cast<CQMIBRPGHandler*>(app->m_pCurrentRPGHandler), nullptr);
    app->m_DialogStack.Pop(1);
    g_mouse = false;
    Frame().OnCommand(32925);
    EXPECT_TRUE(IsPlainBusAddress(app->m_pCurrentDialog));
    EXPECT_NE(dynamic_cast<CQMIBRPGHandler*>(app->m_pCurrentRPGHandler), nullptr);
    app->m_DialogStack.Pop(1);
    // The modem has a box only.
    Frame().OnCommand(33086);
    EXPECT_EQ(boxes, std::vector<std::string>{"Modem Setup"});
}

TEST_F(Printing, SettingsCommandsWriteTheModelAndDeviceIni)
{
    Start();
    CPopupMenu& config = app->PopupMenus().Get(CPopupMenus::kConfig);
    Frame().OnCommand(32848);
    EXPECT_EQ(app->m_HelpContext, 1000000109u);
    EXPECT_EQ(CioHandle().GetCurrentStorage(), STORAGE_FLOPPY);
    Frame().OnCommand(32849);
    EXPECT_EQ(CioHandle().GetCurrentStorage(), STORAGE_HARDDISK);

    const int zoom = app->m_DevIniData.GetLoadZoom();
    Frame().OnCommand(33115);
    EXPECT_EQ(app->m_DevIniData.GetLoadZoom(), zoom ? 0 : 1);
    EXPECT_EQ(config.IsChecked(33115), zoom == 0);
    Frame().OnCommand(33115);
    EXPECT_EQ(app->m_DevIniData.GetLoadZoom(), zoom);

    char name[kPrinterNameSize] = {};
    Frame().OnCommand(32990);
    CPrinterSettings().GetPrinterName(name);
    EXPECT_STREQ(name, "QM-TONERIX");
    EXPECT_EQ(app->m_HelpContext, 1000000114u);
    EXPECT_TRUE(config.IsChecked(32990));
    Frame().SetPrinterDevice(7);
    CPrinterSettings().GetPrinterName(name);
    EXPECT_STREQ(name, "TPX-5510");
    Frame().OnCommand(32989);
    EXPECT_TRUE(config.IsChecked(32989));

    Frame().OnCommand(32841);
    netw_state remote = NETW_LOCAL;
    app->m_DevIniData.GetRemoteControlInterface(&remote);
    EXPECT_EQ(remote, NETW_SERIAL_B);
    EXPECT_EQ(app->m_HelpContext, 1000000128u);
    Frame().OnCommand(32840);
    app->m_DevIniData.GetRemoteControlInterface(&remote);
    EXPECT_EQ(remote, NETW_QMIB);
    EXPECT_EQ(app->m_HelpContext, 1000000127u);

    // What the next start would read back goes back to local control.
    CioHandle().SetNetwStatus(NETW_LOCAL);
    app->m_DevIniData.StoreRemoteControlInterface(NETW_LOCAL);

    Frame().OnCommand(32880);
    EXPECT_EQ(app->m_HelpContext, 1000000047u);
    EXPECT_EQ(Val(CDeviceSettings().GetUserMode()), USER_MODE_EASY);
    EXPECT_EQ(Frame().GetSKeyPanel()->GetUserKeyPage(), 0);
}

TEST_F(Printing, TheLengthUnitReachesThePanesAndDeviceIni)
{
    traceviewtest::EmptySlots();
    traceviewtest::PlaceLinkTrace(0, 4000);
    CDeviceSettings().SetLengthUnit(LU_KM);  // the unit the case starts from
    Start();
    // The bar shows the working parameters: after start-up the power-on
    // setting's, here the trace's once it is chosen.
    CDataObject().SetCurrentTrace(0);
    Settle();
    CParamInfoDia* bar = Frame().GetParamInfo();
    std::vector<QString> before;
    for (QLabel* l : bar->findChildren<QLabel*>())
        before.push_back(l->text());
    Frame().OnCommand(32929);
    EXPECT_EQ(app->m_HelpContext, 1000000119u);
    Settle();
    length_units unit = LU_KM;
    app->m_DevIniData.GetLengthUnit(&unit);
    EXPECT_EQ(unit, LU_MI);
    EXPECT_TRUE(app->PopupMenus().Get(CPopupMenus::kConfig).IsChecked(32929));
    bool changed = false, showsMiles = false;
    const auto labels = bar->findChildren<QLabel*>();
    for (std::size_t i = 0; i < static_cast<std::size_t>(labels.size()) && i < before.size(); ++i) {
        changed |= labels[i]->text() != before[i];
        // The resolution in the small unit of miles.
        showsMiles |= before[i] == QStringLiteral("1.0 m") && labels[i]->text() == QStringLiteral("39.4 in");
    }
    EXPECT_TRUE(changed);
    EXPECT_TRUE(showsMiles);
    Frame().OnCommand(32930);
    Settle();
    app->m_DevIniData.GetLengthUnit(&unit);
    EXPECT_EQ(unit, LU_KM);
}

TEST_F(Printing, SwitchingTheLanguageRelabelsEverythingAndStoresItsCode)
{
    WriteGermanAndChinesePhrases();
    Start();
    CPopupMenu& config = app->PopupMenus().Get(CPopupMenus::kConfig);
    ASSERT_TRUE(Frame().OnCommand(33006));
    EXPECT_EQ(app->m_HelpContext, 1000000117u);
    otdr_language stored = LANG_ENGLISH;
    app->m_DevIniData.GetUserDefinedLanguage(&stored);
    EXPECT_EQ(stored, LANG_GERMAN);
    EXPECT_EQ(Val(CDeviceSettings().GetLanguage()), LANG_GERMAN);
    EXPECT_TRUE(GetPhrase(194).startsWith("DE:"));
    EXPECT_TRUE(config.ItemAt(menu108::kConfigLanguage)->text().startsWith("DE:"));
    bool keyGerman = false;
    for (QPushButton* b : Frame().GetSKeyPanel()->findChildren<QPushButton*>())
        keyGerman |= b->text().startsWith("DE:");
    EXPECT_TRUE(keyGerman);
    bool paneGerman = false;
    for (QLabel* l : Frame().GetParamInfo()->findChildren<QLabel*>())
        paneGerman |= l->text() == GetPhrase(194);
    EXPECT_TRUE(paneGerman);
    EXPECT_EQ(app->m_ChineseLanguageLoaded, 0);
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        Frame().grab().save(QString::fromLocal8Bit(dir) + "/language_german.png");

    ASSERT_TRUE(Frame().OnCommand(33096));
    app->m_DevIniData.GetUserDefinedLanguage(&stored);
    EXPECT_EQ(stored, LANG_CHINESE);
    EXPECT_EQ(app->m_ChineseLanguageLoaded, 1);
    const QString phrase = GetPhrase(194);
    ASSERT_TRUE(phrase.startsWith(QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87")));
    QLabel* label = nullptr;
    for (QLabel* l : Frame().GetParamInfo()->findChildren<QLabel*>())
        if (l->text() == phrase)
            label = l;
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    EXPECT_TRUE(metrics.inFont(phrase.at(0)));
    EXPECT_TRUE(metrics.inFont(phrase.at(1)));
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        Frame().grab().save(QString::fromLocal8Bit(dir) + "/language_chinese.png");

    ASSERT_TRUE(Frame().OnCommand(33005));
    EXPECT_FALSE(GetPhrase(194).startsWith("DE:"));
    EXPECT_EQ(app->m_ChineseLanguageLoaded, 0);
    EXPECT_FALSE(Frame().SwitchLanguage(6));
}

TEST_F(Printing, PrintCommandsRefuseAndRecordAndKeepTheLayout)
{
    traceviewtest::EmptySlots();
    Start();
    Settle();
    CDataObject().SetCurrentTrace(0);
    Frame().OnCommand(57607);
    EXPECT_EQ(app->m_HelpContext, 1000000112u);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 46) ;
    traceviewtest::PlaceLinkTrace(0, 4000);
    app->m_Printing = 1;
    const int depth = app->m_DialogStack.GetCount();
    for (uint32_t id : {57607u, 32941u, 32903u, 32773u, 33083u}) {
        CDataObject().SetErrorNumber(0);
        Frame().OnCommand(id);
        EXPECT_EQ(CDataObject().GetErrorNumber(), 340) << id;
    }
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
    EXPECT_TRUE(boxes.empty());
    app->m_Printing = 0;
    Frame().OnCommand(33083);
    EXPECT_EQ(boxes, std::vector<std::string>{"Print Manual not yet implemented!"});

    // Recording: "PrintAll" prints nothing, "PrintCurrent" prints too, and
    // the choice of files to print records nothing.
    const std::string macro = *os::MapPath("C:\\REC.MAC");
    std::filesystem::create_directories(std::filesystem::path(macro).parent_path());
    {
        auto file = os::MacroStream::Open(macro, os::MacroStream::Mode::Create);
        ASSERT_TRUE(file);
        CDataObject().SetMacroFilePtr(&*file);
        Frame().OnCommand(32941);
        Frame().OnCommand(57607);
        // Multiple: the trace files of the current device in a list to mark.
        app->m_FileCategory = 1;
        Frame().OnCommand(32903);
        EXPECT_EQ(app->m_HelpContext, 1000000254u);
        EXPECT_EQ(app->m_FileCategory, 0);
        EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
        EXPECT_TRUE(Is<CPrintTracesDia>(app->m_pCurrentDialog));
        EXPECT_EQ(static_cast<CPrintTracesDia*>(app->m_pCurrentDialog)->GetCategoryFolder(), "C:\\QM6203\\TRACES\\");
        auto* keys = dynamic_cast<CMultiSKeyHandler*>(app->m_pCurrentSKeyHandler);
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->GetLabelPage(), CMultiSKeyHandler::kDrivePage);
        EXPECT_NE(dynamic_cast<CSMultiListRPGHandler*>(app->m_pCurrentRPGHandler), nullptr);
        EXPECT_NE(dynamic_cast<CDummyHKeyHandler*>(app->m_pCurrentHKeyHandler), nullptr);
        app->m_DialogStack.Pop(1);
        CDataObject().SetMacroFilePtr(nullptr);
    }
    std::ifstream in(macro);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "PrintAll\r\nPrintCurrent\r\n");

    // The directory of an empty path on the hard disk, no second separator.
    CDataObject().SetErrorNumber(0);
    Frame().OnCommand(32773);
    ASSERT_NE(app->m_pPrintFileList, nullptr);
    EXPECT_STREQ(app->m_pPrintFileList->GetDirectoryName(), "C:\\QM6203\\TRACES\\");
    // No print process: the refusal is reported.
    EXPECT_EQ(CDataObject().GetErrorNumber(), 412);

    // Layout switches and paper into the settings and DEVICE.INI.
    CPrinterSettings printer;
    const int trace = printer.GetTracePrintMode();
    Frame().OnCommand(33037);
    EXPECT_EQ(printer.GetTracePrintMode(), trace ? 0 : 1);
    EXPECT_EQ(app->m_HelpContext, 1000000115u);
    for (uint32_t id : {33039u, 33038u, 33041u, 33040u})
        Frame().OnCommand(id);
    Frame().OnCommand(33044);
    EXPECT_EQ(printer.GetPaperSize(), 1);
    CPopupMenu& file = app->PopupMenus().Get(CPopupMenus::kFile);
    EXPECT_TRUE(file.IsChecked(33044));
    EXPECT_FALSE(file.IsChecked(33043));
    EXPECT_EQ(file.IsChecked(33037), trace == 0);
    // A restart reads them back.
    printer.SetPaperSize(9);
    printer.SetTracePrintMode(trace);
    app->m_DevIniData.InitPrinterSettings(nullptr, nullptr);
    EXPECT_EQ(printer.GetPaperSize(), 1);
    EXPECT_EQ(printer.GetTracePrintMode(), trace ? 0 : 1);
    Frame().OnCommand(33043);
    EXPECT_EQ(printer.GetPaperSize(), 9);
    for (uint32_t id : {33037u, 33039u, 33038u, 33041u, 33040u})
        Frame().OnCommand(id);
    EXPECT_EQ(printer.GetTracePrintMode(), trace);
}

}  // namespace

// --- the batch print -------------------------------------------------------------

namespace {

using namespace std::chrono_literals;

class BatchPrint : public Printing {
protected:
    void SetUp() override
    {
        Printing::SetUp();
        traceviewtest::EmptySlots();
        Start();
        Settle();
        std::filesystem::create_directories(*os::MapPath(kTraces));
        for (const char* name : {"F1.SOR", "F2.SOR", "F3.SOR"}) {
            traceviewtest::PlaceLinkTrace(0, 2000);
            ASSERT_EQ(CDataObject().Save((std::string(kTraces) + name).c_str(), 0), 0) << name;
        }
        Settle();
    }
    void TearDown() override
    {
        if (print > 0) {
            CCommunicate().SendEventEx(EV_TERMINATE);
            kids.Wait(print, 30s);
        }
        Printing::TearDown();
    }
    void StartPrintProcess()
    {
        print = apptest::StartPrintProcess(kids);
        ASSERT_GT(print, 0) << kids.LogFile();
    }
    void List(std::initializer_list<const char*> names)
    {
        CCommunicate::RemoveFileList(app->m_pPrintFileList);
        app->m_pPrintFileList = new CFileList(static_cast<uint16_t>(names.size()));
        app->m_pPrintFileList->SetDirectoryName(kTraces);
        uint16_t i = 0;
        for (const char* n : names)
            app->m_pPrintFileList->SetFileName(i++, n);
    }
    static int Pdfs() { return static_cast<int>(Printouts().size()); }
    void PostKey(int key, const QString& text = {})
    {
        QCoreApplication::postEvent(Window(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    }

    static constexpr char kTraces[] = "C:\\QM6203\\TRACES\\";
    testsupport::Children kids{std::chrono::seconds(120)};
    pid_t print = -1;
};

TEST_F(BatchPrint, EachFileIsPrintedInTurnThroughTheBusyBox)
{
    StartPrintProcess();
    const int before = Pdfs();
    List({"F1.SOR", "F2.SOR", "F3.SOR"});
    ASSERT_EQ(app->RunBusyMessageBox(454), 0);
    EXPECT_EQ(Pdfs(), before + 3);
    EXPECT_EQ(app->m_PrintEndCount, 3u);
    EXPECT_EQ(app->m_pPrintFileList, nullptr);
    EXPECT_EQ(clock.TotalPaused(), 0ms);  // the internal printer needs no pause
    EXPECT_EQ(app->m_Printing, 0);

    // Another printer: 10 s after each file, on the program's clock.
    CPrinterSettings().SetPrinterName("QM-TONERIX");
    List({"F1.SOR", "F2.SOR"});
    app->PrintFileList();
    EXPECT_EQ(Pdfs(), before + 5);
    EXPECT_EQ(clock.TotalPaused(), 20000ms);

    // A file that does not load ends the batch with 125 after the first.
    CDataObject().SetErrorNumber(0);
    List({"F1.SOR", "GONE.SOR", "F3.SOR"});
    app->PrintFileList();
    EXPECT_EQ(Pdfs(), before + 6);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 125);
    EXPECT_NE(app->m_pPrintFileList, nullptr);  // ended at once: the list stays

    // An empty list prints nothing and is deleted.
    List({});
    app->PrintFileList();
    EXPECT_EQ(Pdfs(), before + 6);
    EXPECT_EQ(app->m_pPrintFileList, nullptr);
}

TEST_F(BatchPrint, CurrentAndDirectoryGiveOnePdfEach)
{
    StartPrintProcess();
    const int before = Pdfs();
    traceviewtest::PlaceLinkTrace(0, 2000);
    CDataObject().SetCurrentTrace(0);
    Settle();
    CDataObject().SetErrorNumber(0);
    ASSERT_TRUE(Frame().OnCommand(57607));
    ASSERT_TRUE(PumpUntil([&] {
        SettleDataEvents(*app);
        return app->m_PrintEndCount == 1;
    }));
    EXPECT_EQ(Pdfs(), before + 1);
    EXPECT_EQ(app->m_Printing, 0);
    ASSERT_TRUE(Frame().OnCommand(32773));
    ASSERT_TRUE(PumpUntil([&] {
        SettleDataEvents(*app);
        return app->m_PrintEndCount == 2;
    }));
    EXPECT_EQ(Pdfs(), before + 2);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
}

TEST_F(BatchPrint, F7EndsTheBatchAtOnceOrAfterTheWait)
{
    const int before = Pdfs();
    // A key of the abort code pending while the first file loads (F7 down or
    // up, or a typed 'v', whose character code is F7's key code): nothing
    // printed, the list kept.
    struct Pending {
        QEvent::Type type;
        int key;
        const char* text;
    };
    const Pending pending[] = {
        {QEvent::KeyPress, Qt::Key_F7, ""},
        {QEvent::KeyRelease, Qt::Key_F7, ""},
        {QEvent::KeyPress, Qt::Key_V, "v"},
    };
    for (const auto& p : pending) {
        SCOPED_TRACE(p.key);
        SCOPED_TRACE(p.type);
        const auto current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
        CTraceHandle().SetNumPoints(0, current);
        List({"F1.SOR", "F2.SOR"});
        QCoreApplication::postEvent(Window(), new QKeyEvent(p.type, p.key, Qt::NoModifier, QString::fromLatin1(p.text)));
        // A batch that went on to the print's wait would wait for good.
        bool waited = false;
        printingApp->inWait = [&] {
            if (!waited)
                PostKey(Qt::Key_F7);
            waited = true;
        };
        app->PrintFileList();
        printingApp->inWait = nullptr;
        EXPECT_FALSE(waited);
        EXPECT_NE(app->m_pPrintFileList, nullptr);
        EXPECT_EQ(CTraceHandle().GetNumPoints(current), 0) << "no file loaded";
    }
    // Without a print process the wait never ends. A capital V or another
    // key pending before it, or a 'v' during it, does not end it; F7 during
    // it ends the batch after that file, and the list goes.
    List({"F1.SOR", "F2.SOR"});
    PostKey(Qt::Key_V, QStringLiteral("V"));
    PostKey(Qt::Key_W, QStringLiteral("w"));
    int turns = 0;
    printingApp->inWait = [&] {
        ++turns;
        if (turns == 1)
            PostKey(Qt::Key_V, QStringLiteral("v"));
        if (turns == 5)
            PostKey(Qt::Key_F7);
    };
    app->PrintFileList();
    printingApp->inWait = nullptr;
    EXPECT_GE(turns, 5);
    EXPECT_EQ(app->m_pPrintFileList, nullptr);
    EXPECT_EQ(Pdfs(), before);
}

}  // namespace

// --- a print process that has ended -------------------------------------------

namespace {

using namespace std::chrono_literals;

enum class Asked { F7, PrintCurrent, MacroPrintCurrent, BatchPrint };
enum class PrintEnd { KilledAfterTheStart, KilledDuringAJob, NeverStarted };

struct GoneCase {
    const char* what;
    Asked asked;
    PrintEnd end;
};
void PrintTo(const GoneCase& c, std::ostream* out)
{
    *out << c.what;
}

const GoneCase kGoneCases[] = {
    {"F7, killed after the start", Asked::F7, PrintEnd::KilledAfterTheStart},
    {"F7, killed during a job", Asked::F7, PrintEnd::KilledDuringAJob},
    {"F7, never started", Asked::F7, PrintEnd::NeverStarted},
    {"Print Current, killed after the start", Asked::PrintCurrent, PrintEnd::KilledAfterTheStart},
    {"Print Current, killed during a job", Asked::PrintCurrent, PrintEnd::KilledDuringAJob},
    {"Print Current, never started", Asked::PrintCurrent, PrintEnd::NeverStarted},
    {"the macro's PRINTCURRENT, killed after the start", Asked::MacroPrintCurrent, PrintEnd::KilledAfterTheStart},
    {"the macro's PRINTCURRENT, killed during a job", Asked::MacroPrintCurrent, PrintEnd::KilledDuringAJob},
    {"the macro's PRINTCURRENT, never started", Asked::MacroPrintCurrent, PrintEnd::NeverStarted},
    {"the batch print, killed after the start", Asked::BatchPrint, PrintEnd::KilledAfterTheStart},
    {"the batch print, killed during a job", Asked::BatchPrint, PrintEnd::KilledDuringAJob},
    {"the batch print, never started", Asked::BatchPrint, PrintEnd::NeverStarted},
};

constexpr char kMacroPath[] = "C:\\QM6203\\MACROS\\PRINT.MAC";
const QString kGoneWords = QStringLiteral("Print process ended: quit and start the instrument again.");

// The user interface in this process, run alone (no start event: its start
// is over at once), beside the real print process or without one: a request
// that no print process can take is refused with the words of a process that
// ended, leaves nothing waiting for its end, and after the print process's
// new start the same request prints.
class PrintProcessEnded : public BatchPrint, public testing::WithParamInterface<GoneCase> {
protected:
    PrintProcessEnded() { startEnds = {nullptr, &starter}; }
    void SetUp() override
    {
        BatchPrint::SetUp();
        app->SetMacroClock(&macroClock);
        std::filesystem::create_directories(*os::MapPath("C:\\QM6203\\MACROS\\"));
    }

    // The application's clock moves on a tenth of a second a step: the watch
    // over the processes runs on it; with `macroToo`, the macro's as well.
    bool OnTheClock(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s,
                    bool macroToo = false)
    {
        return PumpUntil(
            [&] {
                clock.Advance(100ms);
                if (macroToo)
                    macroClock.Advance(100ms);
                SettleDataEvents(*app);
                return done();
            },
            timeout);
    }
    bool OnBothClocks(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s)
    {
        return OnTheClock(done, timeout, true);
    }
    bool Shown(uint16_t id) const { return apptest::OnTheMessageLine(*app, id); }
    QString BoxWords() const { return apptest::BoxWords(*app); }
    QString LineWords() const { return apptest::LineWords(*app); }
    static int JobFiles()
    {
        int n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(*os::MapPath("C:\\QM6203\\PRINT\\"), ec))
            n += e.path().extension() == ".TXT";
        return n;
    }
    bool MacroEnded() { return !app->MacroPlayer().Playing() && app->GetMacroState() == kMacroIdle; }

    // The request of the case, as a user (or the macro) makes it. The batch
    // holds this thread until it ends; `inWait` sees each turn of its wait.
    void Ask(Asked asked, const std::function<void()>& inWait = nullptr)
    {
        switch (asked) {
        case Asked::F7:
            Press(Qt::Key_F7);
            break;
        case Asked::PrintCurrent:
            ASSERT_TRUE(Frame().OnCommand(57607));
            break;
        case Asked::MacroPrintCurrent: {
            const std::string path = *os::MapPath(kMacroPath);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "PRINTCURRENT\r\nEND";
            ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
            break;
        }
        case Asked::BatchPrint: {
            List({"F1.SOR", "F2.SOR"});
            // The batch's wait has no end of its own: one that outlasts any
            // print is ended here with F7, and the case fails.
            const auto since = std::chrono::steady_clock::now();
            bool hung = false;
            printingApp->inWait = [&] {
                if (inWait)
                    inWait();
                if (!hung && std::chrono::steady_clock::now() - since > 60s) {
                    hung = true;
                    PostKey(Qt::Key_F7);
                }
            };
            app->PrintFileList();
            printingApp->inWait = nullptr;
            EXPECT_FALSE(hung) << "the batch waited for a print that never ends";
            break;
        }
        }
    }

    // The request is refused with the words, and nothing waits for a print
    // that will never end: no "Printing ...", no printing state, the macro
    // past its line, the batch ended with its list.
    void ExpectRefused(Asked asked, int pdfsBefore)
    {
        if (asked == Asked::MacroPrintCurrent) {
            ASSERT_TRUE(OnBothClocks([&] { return MacroEnded(); }, 10s)) << "the macro still waits";
        }
        EXPECT_EQ(CDataObject().GetErrorNumber(), kErrPrintProcessGone);
        EXPECT_TRUE(OnTheClock([&] { return BoxWords() == kGoneWords; }, 10s)) << BoxWords().toStdString();
        OnTheClock([] { return false; }, 1s);
        EXPECT_FALSE(Shown(phrase::kMsgPrintRunning)) << "\"Printing ...\" on the line";
        EXPECT_EQ(app->m_Printing, 0);
        EXPECT_EQ(app->m_pPrintFileList, nullptr);
        EXPECT_EQ(Pdfs(), pdfsBefore);
        if (asked == Asked::MacroPrintCurrent) {
            EXPECT_EQ(app->MacroPlayer().LastExitCode(), 0);
        }
    }

    // The print process, stopped while the request was placed, goes on, takes
    // it (its job file appears) and is killed in its job, which waits for the
    // trace locked here (a second at most) before it can print.
    void KillInTheJob(int jobsBefore)
    {
        ASSERT_EQ(::kill(print, SIGCONT), 0);
        ASSERT_TRUE(PumpUntil([&] { return JobFiles() > jobsBefore; }, 30s)) << kids.LogFile();
        kids.Kill(print);
        print = -1;
    }

    handshake::Starter starter = handshake::Starter::OfThisProcess();
    CManualMacroClock macroClock;
};

TEST_P(PrintProcessEnded, ARequestNoPrintProcessTakesIsRefusedWithTheWordsAndTheNextStartPrints)
{
    const GoneCase& c = GetParam();
    if (c.end != PrintEnd::NeverStarted) {
        ASSERT_NO_FATAL_FAILURE(StartPrintProcess());
    }
    const int pdfs = Pdfs();

    if (c.end == PrintEnd::KilledAfterTheStart) {
        kids.Kill(print);
        print = -1;
    }
    if (c.end == PrintEnd::KilledDuringAJob) {
        std::optional<os::LockGuard> trace;
        auto documents = os::Mutex::OpenOrCreate("__DocumentMutex");
        ASSERT_TRUE(documents);
        trace.emplace(*documents, 1000ms);
        ASSERT_TRUE(trace->Held());
        const int jobs = JobFiles();
        ASSERT_EQ(::kill(print, SIGSTOP), 0);
        if (c.asked == Asked::BatchPrint) {
            // Killed in the first file's print: the batch's wait ends, and so
            // does the batch, its list gone.
            bool killed = false;
            ASSERT_NO_FATAL_FAILURE(Ask(c.asked, [&] {
                if (!killed)
                    KillInTheJob(jobs);
                killed = true;
            }));
            EXPECT_TRUE(killed) << "the batch did not wait for the print";
            EXPECT_EQ(app->m_pPrintFileList, nullptr);
        } else {
            ASSERT_NO_FATAL_FAILURE(Ask(c.asked));
            ASSERT_TRUE(OnBothClocks([&] { return app->m_Printing == 1; }, 10s));
            // The macro's next print waits while the first one runs.
            if (c.asked == Asked::MacroPrintCurrent) {
                ASSERT_TRUE(OnBothClocks([&] { return MacroEnded(); }, 10s));
                ASSERT_NO_FATAL_FAILURE(Ask(c.asked));
                OnBothClocks([] { return false; }, 1500ms);
                ASSERT_FALSE(MacroEnded());
            }
            ASSERT_NO_FATAL_FAILURE(KillInTheJob(jobs));
        }
        trace.reset();
    }

    if (c.end != PrintEnd::NeverStarted) {
        // Told once within a second, in the box and on the line, and what the
        // print left waiting ends with it.
        const auto killedAt = clock.Now();
        ASSERT_TRUE(OnTheClock([&] { return Shown(kErrPrintProcessGone); }, 3s))
            << CDataObject().GetErrorNumber();
        EXPECT_LE(clock.Now() - killedAt, 1000ms);
        EXPECT_EQ(CDataObject().GetErrorNumber(), kErrPrintProcessGone);
        EXPECT_TRUE(OnTheClock([&] { return BoxWords() == kGoneWords; }, 10s)) << BoxWords().toStdString();
        EXPECT_EQ(LineWords(), kGoneWords) << LineWords().toStdString();
        EXPECT_EQ(app->m_Printing, 0);
        EXPECT_FALSE(Shown(phrase::kMsgPrintRunning));
        if (c.asked == Asked::MacroPrintCurrent && c.end == PrintEnd::KilledDuringAJob) {
            // The waiting macro's wait ends, and its print is refused.
            CDataObject().SetErrorNumber(0);
            ASSERT_NO_FATAL_FAILURE(ExpectRefused(c.asked, pdfs));
        }
        CDataObject().SetErrorNumber(0);
        OnTheClock([] { return false; }, 1500ms);
        EXPECT_EQ(CDataObject().GetErrorNumber(), 0) << "said once";
    }

    CDataObject().SetErrorNumber(0);
    ASSERT_NO_FATAL_FAILURE(Ask(c.asked));
    ASSERT_NO_FATAL_FAILURE(ExpectRefused(c.asked, pdfs));

    // A new start of the print process: the words go, and the request prints.
    ASSERT_NO_FATAL_FAILURE(StartPrintProcess());
    EXPECT_TRUE(OnTheClock([&] { return !Shown(kErrPrintProcessGone); }, 3s));
    CDataObject().SetErrorNumber(0);
    const uint32_t ends = app->m_PrintEndCount;
    const int printed = c.asked == Asked::BatchPrint ? 2 : 1;
    ASSERT_NO_FATAL_FAILURE(Ask(c.asked));
    EXPECT_TRUE(OnBothClocks(
        [&] { return Pdfs() == pdfs + printed && app->m_PrintEndCount == ends + printed && app->m_Printing == 0; },
        60s))
        << kids.LogFile();
    if (c.asked == Asked::MacroPrintCurrent) {
        EXPECT_TRUE(OnBothClocks([&] { return MacroEnded(); }, 10s));
    }
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachRequestAndEnd, PrintProcessEnded, testing::ValuesIn(kGoneCases),
                         [](const testing::TestParamInfo<GoneCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

}  // namespace
