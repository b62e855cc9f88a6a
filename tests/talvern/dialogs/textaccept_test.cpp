// What the typed texts do: folders made, the trace saved under its name (with
// the overwrite question, the macro line and the warnings), macro recordings
// started, settings stored, landmarks added and renamed, events commented;
// and that no typed name leaves its folder.
#include "dravisk/model/communicate.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/save/trace_fixture.h"
#include "platform/os/paths.h"
#include "falling_trace.h"
#include "qt_fixture.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/messagedlg.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"
#include "support/screen.h"
#include "tests/support/lock_held_elsewhere.h"
#include "tests/support/write_failure.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPushButton>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Stands in for the main frame.
class FrameShell : public CShellApp {
public:
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    CMessageLineDia* GetMessageLine() override { return line; }
    CLandmarkEventTable* GetLandmarkEventTable() override { return table; }
    void RestoreTraceBackup() override { calls.push_back("restore"); }
    void SetDisplayMode(int32_t mode) override
    {
        calls.push_back("mode " + std::to_string(mode));
        CDisplayData().SetDisplayMode(static_cast<display_mode>(mode));
    }
    // Events lie within 100 m of 2000 m only.
    int32_t NearestEventOrLandmark(uint32_t position, EventDesc_st* event, RefEvent_st*) override
    {
        if (!nearEvent || position < 1900000 || position > 2100000)
            return -1;
        *event = *nearEvent;
        return 0;
    }

    CSKeyPanel* panel = nullptr;
    CMessageLineDia* line = nullptr;
    CLandmarkEventTable* table = nullptr;
    const EventDesc_st* nearEvent = nullptr;
    std::vector<std::string> calls;
};

std::string Host(const std::string& instrumentPath) { return *os::MapPath(instrumentPath); }

bool Exists(const std::string& instrumentPath) { return fs::exists(Host(instrumentPath)); }

std::string ReadText(const std::string& instrumentPath)
{
    std::ifstream in(Host(instrumentPath), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& instrumentPath, const std::string& text)
{
    const std::string local = Host(instrumentPath);
    fs::create_directories(fs::path(local).parent_path());
    std::ofstream(local, std::ios::binary) << text;
}

class TextAccept : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        // The drives only: the shared record's file lives in the root.
        fs::remove_all(os::RootFolder() + "/C");
        fs::remove_all(os::RootFolder() + "/A");
        for (const char* folder : {"C:\\QM6203\\TRACES\\", "C:\\QM6203\\MACROS\\", "C:\\QM6203\\CONFIG\\", "A:\\"})
            fs::create_directories(Host(folder));
        main = std::make_unique<QWidget>();
        main->resize(640, 480);
        shell.m_pMainWnd = main.get();
        shell.panel = new CSKeyPanel(main.get());
        shell.line = new CMessageLineDia(main.get());
        main->show();
        shell.m_DialogStack.Push(main.get(), &rootKeys, &rootHard, &rootKnob);
        CioHandle io;
        io.SetCurrentStorage(STORAGE_HARDDISK);
        io.SetCurrentPath("", STORAGE_HARDDISK);
        io.SetCurrentPath("", STORAGE_FLOPPY);
        CDisplayData().SetDisplayMode(DISPLAY_TRACE);
        GenerateError(0);
    }
    void TearDown() override
    {
        shell.m_DialogStack.PopToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CDataObject().SetMacroFilePtr(nullptr);
        shell.m_pMacroFile.reset();
        FreePhrases();
    }
    // Opens the input as its openers do and accepts what it holds.
    template <class Input>
    Input* Accept(Input* input)
    {
        PushTextInput(input);
        input->OnAccept();
        return input;
    }
    // Replaces the input's text by typing.
    static void Retype(CTextInput* input, const char* text)
    {
        while (input->GetLength() > 0)
            input->DeleteChar();
        for (const char* p = text; *p; ++p)
            input->InsertChar(*p);
    }
    int Depth() const { return shell.m_DialogStack.GetCount(); }
    static int16_t Error() { return CDeviceSettings().GetErrorNumber(); }
    static std::string TraceName()
    {
        char name[64] = {};
        CDocumentary().GetFilename(name, -1);
        return name;
    }

    FrameShell shell;
    std::unique_ptr<QWidget> main;
    CSKeyHandler rootKeys;
    CHKeyHandler rootHard;
    CRPGHandler rootKnob;
};

// --- save as -----------------------------------------------------------------------

TEST_F(TextAccept, SaveAsNamesTheFileFromTheTypedTextAndWarnsOfLongNames)
{
    struct Case {
        const char* typed;
        const char* file;  // in the traces folder; null: nothing saved
        int error;
    };
    const Case cases[] = {
        {"A.B.C", "A.B.C", 0},            // extension .B.C, base A
        {"ABCDEFG", "ABCDEFG.SOR", 118},  // third from the end is not '_'
        {"ABCD_01", "ABCD_01.SOR", 0},
        {"ABCDE", "ABCDE.SOR", 0},
        {"LONGNAME1", "LONGNAME1.SOR", 114},
        {"X.LONG", "X.LONG", 114},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr, 357},
        // Nothing before the first dot: a hidden file without its extension.
        {"", nullptr, 115},
        {".SOR", nullptr, 115},
        {"..X", nullptr, 115},
        {"..OUT1", nullptr, 115},         // "../OUT1" without its separator
        {"..\\X", nullptr, 115},
        {"../X", nullptr, 115},           // would leave the folder
        {"..", nullptr, 115},
        {"C:X", nullptr, 115},
        {"A/B", nullptr, 115},
    };
    savetest::MakeTrace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        GenerateError(0);
        CDocumentary().SetFilename("OLD.SOR", -1);
        Accept(new CSaveAsTextInput(c.typed));
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Depth(), 1);
        if (c.file) {
            const std::string path = std::string("C:\\QM6203\\TRACES\\") + c.file;
            EXPECT_GT(ReadText(path).size(), 100u);
            EXPECT_EQ(TraceName(), c.file);
            fs::remove(Host(path));
        } else {
            EXPECT_EQ(TraceName(), "OLD.SOR");
        }
    }
    // Nothing was written outside the traces folder, nor hidden in it.
    EXPECT_TRUE(fs::is_empty(Host("C:\\QM6203\\TRACES\\")));
    EXPECT_TRUE(fs::is_empty(Host("C:\\QM6203\\MACROS\\")));
    EXPECT_TRUE(fs::is_empty(Host("A:\\")));

    // The refusal reads as its phrase in the error box.
    Accept(new CSaveAsTextInput("..OUT1"));
    shell.ShowErrorBox();
    auto* box = static_cast<CErrorMessageDlg*>(shell.m_pErrorPopup);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetText(), "Invalid file name.");
    // The warning of a 6- to 8-character name says that the name was kept
    // as typed, and what the save key's numbering makes of it.
    Accept(new CSaveAsTextInput("LINK15"));
    EXPECT_EQ(Error(), 118);
    EXPECT_EQ(TraceName(), "LINK15.SOR");
    shell.ShowErrorBox();
    box = static_cast<CErrorMessageDlg*>(shell.m_pErrorPopup);
    ASSERT_NE(box, nullptr);
    const QString warning = box->GetText();
    EXPECT_FALSE(warning.contains(QStringLiteral("shorten"), Qt::CaseInsensitive)) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("F5"))) << warning.toStdString();
}

// The warning of a 6- to 8-character name says what the save key then does
// with the name just typed, in words a user can follow: its numbers, and the
// name it would rather have, with the name F5 saves after it. The note is
// read from the box, whole, and followed.
TEST_F(TextAccept, TheShortNameWarningSaysWhatF5DoesWithTheName)
{
    struct Case {
        const char* typed;
        const char* numbered;  // what the note says F5 saves, and F5 saves
        const char* saved;
    };
    const Case cases[] = {
        {"LINK15", "LINK15_01", "LINK15_01.SOR"},
        {"FIBRE7AB", "FIBRE7AB_01", "FIBRE7AB_01.SOR"},      // the longest name the note is for
        {"NET_A12.TXT", "NET_A12_01", "NET_A12_01.TXT"},     // an extension typed stays
        {"AB%sCD", "AB%sCD_01", "AB%sCD_01.SOR"},            // a '%' typed is text, not a format
        {"%d%n%s", "%d%n%s_01", "%d%n%s_01.SOR"},
    };
    savetest::MakeTrace();
    const QRect room = MessageBoxTextRect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        GenerateError(0);
        Accept(new CSaveAsTextInput(c.typed));
        ASSERT_EQ(Error(), 118);
        shell.ShowErrorBox();
        auto* box = static_cast<CErrorMessageDlg*>(shell.m_pErrorPopup);
        ASSERT_NE(box, nullptr);
        const std::string note = box->GetText().toStdString();
        EXPECT_NE(note.find("F5 then saves " + std::string(c.numbered) + ", _02"), std::string::npos) << note;
        EXPECT_EQ(note.find("ROUTE7"), std::string::npos) << note;
        // Whole in its box, at a size the box can draw.
        const QFont font = MessageBoxFont(box->font(), box->GetText());
        EXPECT_TRUE(room.contains(QFontMetrics(font).boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap,
                                                                   box->GetText())))
            << note;
        EXPECT_LE(box->GetText().size(), 127) << note;
        if (std::string(c.typed) == "FIBRE7AB")
            testscreen::Keep(box->grab().toImage(), "textaccept-note-118.png");
        shell.CloseErrorPopup();

        // F5 saves what the note said.
        CHKeyHandler().OnSave();
        EXPECT_EQ(TraceName(), c.saved);
        EXPECT_TRUE(Exists(std::string("C:\\QM6203\\TRACES\\") + c.saved));
    }

    // The name it proposes saves without the warning, and F5 after it saves
    // the name it gives, within 8 characters.
    const std::string warning = GetPhrase(118).toStdString();
    const std::regex numbered(R"(\b([A-Z]+_\d\d)\b)");
    std::vector<std::string> names;
    for (std::sregex_iterator m(warning.begin(), warning.end(), numbered), end; m != end; ++m)
        names.push_back((*m)[1]);
    ASSERT_EQ(names.size(), 2u) << "the warning names no example and what F5 makes of it: " << warning;
    GenerateError(0);
    Accept(new CSaveAsTextInput(names[0].c_str()));
    EXPECT_EQ(Error(), 0);
    CHKeyHandler().OnSave();
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(TraceName(), names[1] + ".SOR");
    EXPECT_LE(names[1].size(), 8u);
    EXPECT_TRUE(Exists("C:\\QM6203\\TRACES\\" + names[1] + ".SOR"));
}

TEST_F(TextAccept, SaveAsRunsInFileNameModeWithTheDotOnTheBlankKey)
{
    auto* input = new CSaveAsTextInput("X");
    PushTextInput(input);
    EXPECT_EQ(input->GetFileNameMode(), 1);
    EXPECT_EQ(static_cast<QPushButton*>(input->GetDlgItem(CSaveAsTextInput::kBlankKeyItem))->text(), ".");
    input->CursorRight();
    input->InsertChar(' ');
    EXPECT_EQ(input->GetText(), "X.");
}

TEST_F(TextAccept, SaveAsGoesToTheCurrentMediumAndSubFolder)
{
    savetest::MakeTrace();
    CioHandle io;
    fs::create_directories(Host("C:\\QM6203\\TRACES\\ROUTE7\\"));
    io.SetCurrentPath("ROUTE7", STORAGE_HARDDISK);
    Accept(new CSaveAsTextInput("F1"));
    EXPECT_TRUE(Exists("C:\\QM6203\\TRACES\\ROUTE7\\F1.SOR"));

    io.SetCurrentStorage(STORAGE_FLOPPY);
    Accept(new CSaveAsTextInput("F2"));
    EXPECT_TRUE(Exists("A:\\F2.SOR"));
    EXPECT_EQ(Error(), 0);

    // A path that is no folder below the traces (the assign dialog leaves
    // the macros' there) saves into the traces folder itself.
    io.SetCurrentStorage(STORAGE_HARDDISK);
    io.SetCurrentPath("MACROS", STORAGE_HARDDISK);
    Accept(new CSaveAsTextInput("F3"));
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(Exists("C:\\QM6203\\TRACES\\F3.SOR"));
}

TEST_F(TextAccept, SaveAsInTheChartViewsPicksTheExtension)
{
    savetest::MakeTrace();
    CDisplayData().SetDisplayMode(DISPLAY_REFLECTANCE_CHART);
    Accept(new CSaveAsTextInput("CHART"));
    EXPECT_TRUE(Exists("C:\\QM6203\\TRACES\\CHART.RLC"));
    EXPECT_TRUE(shell.calls.empty());

    // The return-loss chart gives the trace back and returns to the trace view first.
    CDisplayData().SetDisplayMode(DISPLAY_RETURN_LOSS_CHART);
    Accept(new CSaveAsTextInput("BACK"));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"restore", "mode 1"}));
    EXPECT_TRUE(Exists("C:\\QM6203\\TRACES\\BACK.SOR"));
}

TEST_F(TextAccept, SaveAsOfAnExistingFileAsksFirst)
{
    savetest::MakeTrace();
    const std::string path = "C:\\QM6203\\TRACES\\FIBRE.SOR";
    WriteText(path, "old");
    Accept(new CSaveAsTextInput("FIBRE"));
    // Nothing written yet: the question stands over the text input.
    EXPECT_EQ(Depth(), 3);
    EXPECT_EQ(ReadText(path), "old");
    auto* question = dynamic_cast<COverwriteConfDia*>(shell.m_pCurrentDialog);
    ASSERT_NE(question, nullptr);
    static_cast<QPushButton*>(question->GetDlgItem(CConfDia::kYesItem))->click();
    EXPECT_EQ(Depth(), 1);
    EXPECT_GT(ReadText(path).size(), 100u);

    WriteText(path, "old");
    Accept(new CSaveAsTextInput("FIBRE"));
    question = dynamic_cast<COverwriteConfDia*>(shell.m_pCurrentDialog);
    ASSERT_NE(question, nullptr);
    static_cast<QPushButton*>(question->GetDlgItem(CConfDia::kNoItem))->click();
    EXPECT_EQ(Depth(), 1);  // no closes the text input too
    EXPECT_EQ(ReadText(path), "old");
}

TEST_F(TextAccept, SaveAsOverAFileWhoseSaveFailsKeepsTheOldFileByteForByte)
{
    savetest::MakeTrace();
    const std::string path = "C:\\QM6203\\TRACES\\KEEP.SOR";
    const std::string old = std::string("an older trace file\0\x01\x02", 22);
    // Yes to the question: the save over the file runs, and fails.
    const auto answerYes = [&] {
        GenerateError(0);
        Accept(new CSaveAsTextInput("KEEP"));
        auto* question = dynamic_cast<COverwriteConfDia*>(shell.m_pCurrentDialog);
        if (!question)
            return false;
        static_cast<QPushButton*>(question->GetDlgItem(CConfDia::kYesItem))->click();
        // The error is reported and the input stays for another name.
        const bool reported = Error() == 131 && Depth() == 2;
        while (Depth() > 1)
            shell.m_DialogStack.Pop(1);
        return reported && ReadText(path) == old;
    };
    // Without a failure the answer replaces the file.
    WriteText(path, old);
    Accept(new CSaveAsTextInput("KEEP"));
    static_cast<QPushButton*>(
        dynamic_cast<COverwriteConfDia*>(shell.m_pCurrentDialog)->GetDlgItem(CConfDia::kYesItem))
        ->click();
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Depth(), 1);
    EXPECT_GT(ReadText(path).size(), 100u);
    struct Case {
        const char* name;
        std::function<std::optional<bool>()> run;
    };
    const Case cases[] = {
        {"a full disk", [&] { return testsupport::RunWithFileSizeLimit(100, answerYes); }},
        {"a read-only file",
         [&] {
             // Root writes any file: the save runs as an unprivileged user,
             // who may reach and write the folder, not the file.
             std::vector<std::pair<std::string, fs::perms>> opened;
             for (fs::path p = Host("C:\\QM6203\\TRACES\\"); p.string().size() >= os::RootFolder().size();
                  p = p.parent_path()) {
                 if (p.filename().empty())
                     continue;
                 opened.emplace_back(p.string(), fs::status(p).permissions());
                 fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
             }
             fs::permissions(Host("C:\\QM6203\\TRACES\\"), fs::perms::all, fs::perm_options::add);
             chmod(Host(path).c_str(), 0444);
             const auto r = testsupport::RunAsUnprivileged(answerYes);
             chmod(Host(path).c_str(), 0644);
             for (const auto& [folder, perms] : opened)
                 fs::permissions(folder, perms);
             return r;
         }},
        {"a lock held past its time-out",
         [&]() -> std::optional<bool> {
             testsupport::LockHeldElsewhere held("__TraceDataMutex");
             if (!held.Held())
                 return std::nullopt;
             return answerYes();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, old);
        const std::optional<bool> kept = c.run();
        ASSERT_TRUE(kept.has_value());
        EXPECT_TRUE(*kept);
        EXPECT_EQ(ReadText(path), old);
    }
}

TEST_F(TextAccept, SaveAsFailuresReportAndAFailedSaveKeepsTheInputOpen)
{
    // No samples: the save fails, the input stays for another try.
    savetest::MakeTrace({.samples = 0});
    Accept(new CSaveAsTextInput("EMPTY"));
    EXPECT_EQ(Error(), 131);
    EXPECT_EQ(Depth(), 2);
    EXPECT_FALSE(Exists("C:\\QM6203\\TRACES\\EMPTY.SOR"));
    shell.m_DialogStack.Pop(1);

    // A medium that takes no file.
    if (geteuid() != 0) {
        savetest::MakeTrace();
        CioHandle().SetCurrentStorage(STORAGE_FLOPPY);
        chmod(Host("A:\\").c_str(), 0555);
        GenerateError(0);
        Accept(new CSaveAsTextInput("LOCKED"));
        chmod(Host("A:\\").c_str(), 0755);
        EXPECT_EQ(Error(), 116);
        EXPECT_EQ(Depth(), 1);
        EXPECT_NE(TraceName(), "LOCKED.SOR");  // not renamed by the refusal
    }
}

// A link in the traces folder may point anywhere: the save replaces it, and
// never makes or writes the file it names.
TEST_F(TextAccept, SaveAsNeverWritesThroughALink)
{
    savetest::MakeTrace();
    char outside[] = "/tmp/otdr-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string kept = std::string(outside) + "/kept";
    std::ofstream(kept) << "x";
    fs::create_symlink(kept, Host("C:\\QM6203\\TRACES\\") + "LINK.SOR");
    fs::create_symlink(std::string(outside) + "/made", Host("C:\\QM6203\\TRACES\\") + "DANGLE.SOR");

    // A link to a file is a file there: asked, then replaced.
    Accept(new CSaveAsTextInput("LINK"));
    auto* question = dynamic_cast<COverwriteConfDia*>(shell.m_pCurrentDialog);
    ASSERT_NE(question, nullptr);
    static_cast<QPushButton*>(question->GetDlgItem(CConfDia::kYesItem))->click();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Host("C:\\QM6203\\TRACES\\LINK.SOR"))));
    EXPECT_GT(ReadText("C:\\QM6203\\TRACES\\LINK.SOR").size(), 100u);

    // A dangling one is no file to ask about, nor a name to take.
    GenerateError(0);
    Accept(new CSaveAsTextInput("DANGLE"));
    EXPECT_EQ(Error(), 116);
    EXPECT_EQ(Depth(), 1);

    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
    EXPECT_FALSE(fs::exists(std::string(outside) + "/made"));
    fs::remove_all(outside);
}

TEST_F(TextAccept, SaveAsWhileRecordingWritesOnlyTheMacroLine)
{
    savetest::MakeTrace();
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(getpid()));
    auto macro = os::MacroStream::Open(Host("C:\\QM6203\\MACROS\\REC.MAC"), os::MacroStream::Mode::Create);
    ASSERT_TRUE(macro);
    CDataObject().SetMacroFilePtr(&*macro);
    Accept(new CSaveAsTextInput("LATER"));
    CDataObject().SetMacroFilePtr(nullptr);
    macro->Close();
    EXPECT_EQ(ReadText("C:\\QM6203\\MACROS\\REC.MAC"), "SaveAs C:\\QM6203\\TRACES\\LATER.SOR\r\n");
    EXPECT_FALSE(Exists("C:\\QM6203\\TRACES\\LATER.SOR"));
    EXPECT_EQ(TraceName(), "LATER.SOR");
    EXPECT_EQ(Depth(), 1);
}

TEST_F(TextAccept, SaveAsWritesTheLayoutTheDeviceIniNames)
{
    savetest::MakeTrace();
    CDevIniData ini;
    ASSERT_EQ(ini.InitPath("C:\\QM6203"), 0);
    ASSERT_EQ(ini.StoreBellcoreRev(11), 0);
    Accept(new CSaveAsTextInput("NEW"));
    ASSERT_EQ(ini.StoreBellcoreRev(10), 0);
    Accept(new CSaveAsTextInput("OLD"));
    // Revision 1.10 files begin with the map block's id, 1.01 files with its revision.
    EXPECT_EQ(ReadText("C:\\QM6203\\TRACES\\NEW.SOR").substr(0, 4), std::string("Map\0", 4));
    EXPECT_NE(ReadText("C:\\QM6203\\TRACES\\OLD.SOR").substr(0, 3), "Map");
}

// --- create folder -------------------------------------------------------------------

TEST_F(TextAccept, CreateFolderMakesOnlyAPlainNameInItsParent)
{
    struct Case {
        const char* typed;
        int error;
    };
    const Case cases[] = {
        {"ROUTE7", 0},
        {"ROUTE7", 309},  // exists now
        {"..", 115},
        {"..\\UP", 115},
        {".HIDDEN", 115},
        {"..X", 115},
        {"A/B", 115},
        {"", 115},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        GenerateError(0);
        auto* input = new CCreateDirTextInput("C:\\QM6203\\TRACES\\");
        PushTextInput(input);
        Retype(input, c.typed);
        ASSERT_EQ(input->GetText(), c.typed);
        input->OnAccept();
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Depth(), 1);
    }
    EXPECT_TRUE(fs::is_directory(Host("C:\\QM6203\\TRACES\\ROUTE7")));
    EXPECT_FALSE(fs::exists(Host("C:\\QM6203\\UP")));
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\QM6203\\TRACES\\")), fs::directory_iterator()), 1);
}

TEST_F(TextAccept, CreateFolderRefusesANameAsLongAsItsMaximum)
{
    const std::string parent = "C:\\" + std::string(216, 'P') + "\\";  // 220 characters
    ASSERT_EQ(parent.size(), 220u);
    auto* input = new CCreateDirTextInput(QString::fromStdString(parent));
    PushTextInput(input);
    Retype(input, "ABCDEFGHIJ");
    EXPECT_EQ(input->GetText(), "ABCDEFGHI");  // the maximum is 9
    input->OnAccept();
    EXPECT_EQ(Error(), 357);
    EXPECT_EQ(Depth(), 1);
}

// --- macro name -----------------------------------------------------------------------

TEST_F(TextAccept, MacroNameStartsRecordingIntoItsFile)
{
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(getpid()));
    Accept(new CMacroNameInput("TEST.XYZ"));
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Depth(), 1);
    EXPECT_TRUE(Exists("C:\\QM6203\\MACROS\\TEST.MAC"));
    EXPECT_EQ(shell.GetMacroState(), 5);
    EXPECT_EQ(shell.line->GetEntry(shell.line->GetCount()), 491);
    // The setters of the user interface now record into it.
    ASSERT_NE(CDataObject().GetMacroFilePtr(), nullptr);
    EXPECT_EQ(CDataObject().GetMacroFilePtr(), shell.m_pMacroFile.get());
    CDataObject().SetCurrentTrace(1);
    shell.m_pMacroFile->Flush();
    EXPECT_EQ(ReadText("C:\\QM6203\\MACROS\\TEST.MAC").rfind("SetCurrentTrace", 0), 0u);
}

TEST_F(TextAccept, MacroAndSettingNamesStayShortPlainAndNew)
{
    WriteText("C:\\QM6203\\MACROS\\OLD.MAC", "x");
    WriteText("C:\\QM6203\\CONFIG\\OLD.SET", "x");
    struct Case {
        const char* typed;
        int error;
    };
    const Case cases[] = {
        {"ABCDEFGHI", 357},
        {"", 115},
        {".XYZ", 115},  // nothing before the dot
        {"..X", 115},
        {"..OUT1", 115},
        {"A\\B", 115},
        {"A/B", 115},
        {"C:AB", 115},
        {"OLD", 117},
        {"old", 117},  // names resolve case-insensitively
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        GenerateError(0);
        Accept(new CMacroNameInput(c.typed));
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Depth(), 1);
        GenerateError(0);
        Accept(new CSettingFileInput(c.typed, 0));
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Depth(), 1);
    }
    EXPECT_EQ(shell.GetMacroState(), 1);
    EXPECT_EQ(shell.m_pMacroFile, nullptr);
    EXPECT_EQ(ReadText("C:\\QM6203\\MACROS\\OLD.MAC"), "x");
    EXPECT_EQ(ReadText("C:\\QM6203\\CONFIG\\OLD.SET"), "x");
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\QM6203\\MACROS\\")), fs::directory_iterator()), 1);  // OLD.MAC alone
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\QM6203\\CONFIG\\")), fs::directory_iterator()), 1);
}

// --- a recording on a medium that cannot take it --------------------------------------

// No recording runs, and the macro's error said why.
bool EndedWithTheMacrosError(FrameShell& shell)
{
    bool message = false;
    for (int i = 1; i <= shell.line->GetCount(); ++i)
        message = message || shell.line->GetEntry(i) == 491;
    return CDeviceSettings().GetErrorNumber() == 130 && shell.GetMacroState() == 1 && !shell.m_pMacroFile &&
           !CDataObject().GetMacroFilePtr() && !message;
}

TEST_F(TextAccept, ARecordingTheMediumCannotTakeIsRefusedAtItsStart)
{
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(getpid()));
    const auto start = [&] {
        GenerateError(0);
        Accept(new CMacroNameInput("REC"));
        return EndedWithTheMacrosError(shell) && Depth() == 1 && fs::is_empty(Host("C:\\QM6203\\MACROS\\"));
    };
    struct Case {
        const char* what;
        std::function<std::optional<bool>()> run;
    };
    const Case cases[] = {
        {"a full disk",
         [&]() -> std::optional<bool> {
             setenv("OTDR_FAULT_NO_SPACE", "REC.MAC", 1);
             const bool refused = start();
             unsetenv("OTDR_FAULT_NO_SPACE");
             // The refusal is in words, those of a file that cannot be made.
             shell.ShowErrorBox();
             auto* box = static_cast<CErrorMessageDlg*>(shell.m_pErrorPopup);
             return refused && box && box->GetText() == "The file cannot be opened, created or written.";
         }},
        {"no room for a first block", [&] { return testsupport::RunWithFileSizeLimit(100, start); }},
        {"a folder that takes no file",
         [&] {
             // As an unprivileged user, who may reach the folder but not write it.
             std::vector<std::pair<std::string, fs::perms>> opened;
             for (fs::path p = Host("C:\\QM6203\\MACROS\\"); p.string().size() >= os::RootFolder().size();
                  p = p.parent_path()) {
                 if (p.filename().empty())
                     continue;
                 opened.emplace_back(p.string(), fs::status(p).permissions());
                 fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
             }
             chmod(Host("C:\\QM6203\\MACROS\\").c_str(), 0555);
             const auto r = testsupport::RunAsUnprivileged(start);
             for (const auto& [folder, perms] : opened)
                 fs::permissions(folder, perms);
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<bool> refused = c.run();
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(*refused);
        EXPECT_TRUE(fs::is_empty(Host("C:\\QM6203\\MACROS\\")));
    }
}

// The medium fills while the recording runs: the recording ends at once with
// the macro's error, its file holding the whole lines stored before, or
// nothing at all.
TEST_F(TextAccept, ADiskThatFillsDuringARecordingEndsItAndKeepsWholeLines)
{
    struct Case {
        off_t room;          // bytes the file may grow to once the recording runs
        std::size_t stored;  // whole lines of "SetGrid n\r\n" (11 bytes) kept
    };
    const Case cases[] = {{5000, 454}, {5, 0}};
    // This process's: the child that records takes it for its own.
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        const auto record = [&] {
            Accept(new CMacroNameInput("REC"));
            if (shell.GetMacroState() != 5)
                return false;
            rlimit limit{static_cast<rlim_t>(c.room), static_cast<rlim_t>(c.room)};
            setrlimit(RLIMIT_FSIZE, &limit);
            for (int i = 0; i < 1000 && shell.GetMacroState() == 5; ++i) {
                CDeviceSettings().SetGrid(i % 2);
                QCoreApplication::processEvents();
            }
            std::string expected;
            for (std::size_t i = 0; i < c.stored; ++i)
                expected += "SetGrid " + std::to_string(i % 2) + "\r\n";
            const bool kept = c.stored > 0 ? ReadText("C:\\QM6203\\MACROS\\REC.MAC") == expected
                                           : !Exists("C:\\QM6203\\MACROS\\REC.MAC");
            return kept && EndedWithTheMacrosError(shell);
        };
        const std::optional<bool> ended = testsupport::RunWithFileSizeLimit(1 << 20, record);
        ASSERT_TRUE(ended.has_value());
        EXPECT_TRUE(*ended);
        fs::remove(Host("C:\\QM6203\\MACROS\\REC.MAC"));
    }
}

// --- the folders they write into ------------------------------------------------------

TEST_F(TextAccept, EachAcceptMakesItsFolderAgainWhenAUserRemovedIt)
{
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(getpid()));
    savetest::MakeTrace();
    struct Case {
        const char* what;
        const char* removed;
        storage_devices device;
        std::function<CTextInput*()> input;
        const char* written;
    };
    const Case cases[] = {
        {"save as", "C:\\QM6203\\TRACES\\", STORAGE_HARDDISK, [] { return new CSaveAsTextInput("HD"); },
         "C:\\QM6203\\TRACES\\HD.SOR"},
        {"save as on the floppy", "A:\\", STORAGE_FLOPPY, [] { return new CSaveAsTextInput("FD"); }, "A:\\FD.SOR"},
        {"create folder", "C:\\QM6203\\TRACES\\", STORAGE_HARDDISK,
         [] { return new CCreateDirTextInput("C:\\QM6203\\TRACES\\"); }, nullptr},
        {"setting", "C:\\QM6203\\CONFIG\\", STORAGE_HARDDISK, [] { return new CSettingFileInput("ST", 0); },
         "C:\\QM6203\\CONFIG\\ST.SET"},
        {"macro recording", "C:\\QM6203\\MACROS\\", STORAGE_HARDDISK, [] { return new CMacroNameInput("REC"); },
         "C:\\QM6203\\MACROS\\REC.MAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Host(c.removed));
        CioHandle().SetCurrentStorage(c.device);
        GenerateError(0);
        CTextInput* input = c.input();
        PushTextInput(input);
        if (!c.written)
            Retype(input, "ROUTE7");
        input->OnAccept();
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(Depth(), 1);
        EXPECT_TRUE(Exists(c.written ? c.written : "C:\\QM6203\\TRACES\\ROUTE7\\"));
    }
    EXPECT_EQ(shell.GetMacroState(), 5);
}

TEST_F(TextAccept, AFolderThatCannotBeMadeIsSaidOnceAndNothingStarts)
{
    fs::remove_all(Host("C:\\QM6203\\MACROS\\"));
    WriteText("C:\\QM6203\\MACROS", "a file in the way");
    Accept(new CMacroNameInput("NEW"));
    EXPECT_EQ(Error(), 309);
    EXPECT_EQ(shell.GetMacroState(), 1);
    EXPECT_EQ(CDataObject().GetMacroFilePtr(), nullptr);
    EXPECT_EQ(Depth(), 1);
}

// --- setting name ----------------------------------------------------------------------

TEST_F(TextAccept, SettingsAreStoredOnTheCurrentMediumAndTheFolderReturnsToTheDisk)
{
    savetest::MakeTrace();
    Accept(new CSettingFileInput("HD.X", 0));
    EXPECT_EQ(Error(), 0);
    EXPECT_NE(ReadText("C:\\QM6203\\CONFIG\\HD.SET").find("Setting"), std::string::npos);

    CioHandle().SetCurrentStorage(STORAGE_FLOPPY);
    Accept(new CSettingFileInput("FD", 0));
    EXPECT_TRUE(Exists("A:\\FD.SET"));
    // A store without a folder of its own lands in the settings folder again.
    CMeasIniData().Store("AFTER.SET");
    EXPECT_TRUE(Exists("C:\\QM6203\\CONFIG\\AFTER.SET"));

    // An existing file on the floppy: nothing written, the folder is the disk's again.
    WriteText("A:\\FD2.SET", "x");
    Accept(new CSettingFileInput("FD2", 0));
    EXPECT_EQ(Error(), 117);
    EXPECT_EQ(ReadText("A:\\FD2.SET"), "x");
    CMeasIniData().Store("AFTER2.SET");
    EXPECT_TRUE(Exists("C:\\QM6203\\CONFIG\\AFTER2.SET"));
    EXPECT_FALSE(Exists("A:\\AFTER2.SET"));
    EXPECT_EQ(Depth(), 1);

    // A medium that takes no file: reported, not taken for stored.
    if (geteuid() != 0) {
        GenerateError(0);
        chmod(Host("A:\\").c_str(), 0555);
        Accept(new CSettingFileInput("RO", 0));
        chmod(Host("A:\\").c_str(), 0755);
        EXPECT_EQ(Error(), 116);
        EXPECT_FALSE(Exists("A:\\RO.SET"));
    }
}

// --- landmarks and event comments ---------------------------------------------------------

// Trace 0 current, 16000 samples of 1 m: events at samples 2000 and 8000, a
// free landmark "hut" at 5000 m.
class Objects : public TextAccept {
protected:
    class Probe : public CDataObject {
    public:
        using CDataObject::GetEventTableAddr;
        using CDataObject::GetLandmarkTableAddr;
        using CDataObject::GetMeasParamsAddr;
        using CDataObject::GetSamplesAddr;
        using CDataObject::GetTraceHeaderAddr;
    };
    static EventDesc_st Ev(uint16_t index)
    {
        EventDesc_st e{};
        e.position = index * 1000;
        e.index = index;
        e.type = EVENT_LOSS;
        e.flags = EVFLAG_DETECTED;
        return e;
    }
    void SetUp() override
    {
        TextAccept::SetUp();
        PlaceTables();
        shell.table = &view;
    }
    void PlaceTables()
    {
        Probe p;
        ASSERT_EQ(p.SetCurrentTrace(0), 0);
        TraceHandle_st* header = p.GetTraceHeaderAddr(0);
        dialogtest::PlaceFallingTrace(header, p.GetSamplesAddr(0), p.GetMeasParamsAddr(0));
        EventDesc_st* ev = p.GetEventTableAddr(0);
        ev[0] = Ev(2000);
        ev[1] = Ev(8000);
        RefEvent_st hut{};
        hut.position = 5000000;
        std::strcpy(hut.text, "hut");
        hut.code[0] = 'O';
        hut.code[1] = 'T';
        hut.eventIndex = -1;
        *p.GetLandmarkTableAddr(0) = hut;
        header->numEvents = 2;
        header->numLandmarks = 1;
        header->currentEvent = kNoCurrentEvent;
    }
    // "5000000 hut | 3000000 NEW": position and text of every landmark.
    static std::string Landmarks()
    {
        Probe p;
        std::string s;
        for (uint16_t i = 0; i < p.GetTraceHeaderAddr(0)->numLandmarks; ++i) {
            const RefEvent_st& lm = p.GetLandmarkTableAddr(0)[i];
            const int32_t position = lm.position;
            const int16_t bound = lm.eventIndex;
            s += (s.empty() ? "" : " | ") + std::to_string(position) + " " + lm.text +
                 (bound >= 0 ? " @" + std::to_string(bound) : "");
        }
        return s;
    }

    CEventTable events;
    CLandmarkTable landmarks;
    CLandmarkEventTable view{&events, &landmarks, 0};
};

TEST_F(Objects, LandmarksAreAddedRelativeToTheOffsetOrRenamed)
{
    struct Case {
        const char* rule;
        uint32_t position;
        int32_t add;
        int32_t offset;
        const char* text;
        int error;
        std::string after;
    };
    const std::string longest(51, 'L');
    const std::string tooLong(52, 'L');
    const Case cases[] = {
        {"a new landmark", 3000000, 1, 0, "NEW", 0, "3000000 NEW | 5000000 hut"},
        {"a new landmark behind the offset", 3000000, 1, 1000, "NEW", 0, "2999000 NEW | 5000000 hut"},
        {"the landmark near renamed", 5000040, 0, 0, "SHED", 0, "5000000 SHED"},
        {"no landmark near: nothing changes", 3000000, 0, 0, "SHED", 0, "5000000 hut"},
        {"51 characters are taken", 5000000, 0, 0, longest.c_str(), 0, "5000000 " + longest},
        {"52 are too many", 5000000, 0, 0, tooLong.c_str(), 357, "5000000 hut"},
        {"an empty text", 3000000, 1, 0, "", 394, "5000000 hut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        PlaceTables();
        GenerateError(0);
        Probe().GetTraceHeaderAddr(0)->horizontalOffset = c.offset;
        Accept(new CLandmarkTextInput(c.position, c.add, c.text));
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Depth(), 1);
        EXPECT_EQ(Landmarks(), c.after);
    }
}

TEST_F(Objects, AnEventCommentGoesToTheNearestEventAndIsRemembered)
{
    const EventDesc_st near = Ev(2000);
    shell.nearEvent = &near;
    Accept(new CEventCommentTextInput(2000040, 0, "SPLICE 3"));
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Landmarks(), "2000000 SPLICE 3 @0 | 5000000 hut");
    EXPECT_EQ(shell.GetLastObjectText(), "SPLICE 3");
    // A second comment replaces the first.
    Accept(new CEventCommentTextInput(2000040, 0, "SPLICE 4"));
    EXPECT_EQ(Landmarks(), "2000000 SPLICE 4 @0 | 5000000 hut");

    // No event near: error 572, the text is still remembered.
    Accept(new CEventCommentTextInput(6000000, 0, "NOWHERE"));
    EXPECT_EQ(Error(), 572);
    EXPECT_EQ(shell.GetLastObjectText(), "NOWHERE");
    EXPECT_EQ(Landmarks(), "2000000 SPLICE 4 @0 | 5000000 hut");

    GenerateError(0);
    Accept(new CEventCommentTextInput(2000000, 0, ""));
    EXPECT_EQ(Error(), 394);
    EXPECT_EQ(shell.GetLastObjectText(), "NOWHERE");
    EXPECT_EQ(Depth(), 1);

    // The landmark question offers the last comment for a new landmark.
    PushQuestion(new CLandmarkConfDia(3000000));
    static_cast<QPushButton*>(static_cast<CConfDia*>(shell.m_pCurrentDialog)->GetDlgItem(CConfDia::kYesItem))->click();
    auto* input = dynamic_cast<CLandmarkTextInput*>(shell.m_pCurrentDialog);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetText(), "NOWHERE");
    input->OnAccept();
    EXPECT_EQ(Landmarks(), "2000000 SPLICE 4 @0 | 3000000 NOWHERE | 5000000 hut");
}

}  // namespace
