#include "talvern/shell/app/aboutdia.h"

#include "dravisk/model/hwdata.h"
#include "platform/os/dirsearch.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"
#include "platform/os/process.h"
#include "talvern/phraseids.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/windowframe.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

constexpr char kCaption[] = "About QM6203";
constexpr char kInstrumentName[] = "OTDR QM6203";
constexpr char kProgramRevision[] = "4.3";
constexpr std::size_t kMaxServiceLine = 98;
constexpr int kWidth = 400;
constexpr int kHeight = 200;

// The Windows tools the service words name have no counterpart here.
constexpr char kNotAvailable[] = "%1 is not available on this instrument.";

// The file's first line, upper case and cut to its length; nullopt when no
// plain file of that name opens (a folder or a FIFO of the name is none).
std::optional<std::string> ReadServiceLine()
{
    const auto local = os::MapPath(CAboutDia::kServiceFile);
    std::FILE* f = local ? os::OpenPlainStream(*local, "rb") : nullptr;
    if (!f)
        return std::nullopt;
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF && c != '\n';)
        if (line.size() < kMaxServiceLine)
            line += static_cast<char>(c);
    std::fclose(f);
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::toupper(c); });
    return line;
}

// The first plain file "A:\*.EXE"; empty when the floppy holds none.
std::string FirstFloppyProgram()
{
    const auto found = os::FindEntries("A:\\*.EXE");
    if (!found)
        return {};
    for (const os::FoundEntry& e : *found) {
        if (!e.directory)
            return std::string("A:\\") + e.name;
    }
    return {};
}

// Runs the program without a shell: its path is the whole command, so no
// character of a file name can become a command of its own. The user
// interface stands still until it ends.
void RunAndWait(const std::string& path)
{
    const auto local = os::MapPath(path);
    if (!local)
        return;
    const std::string folder = std::filesystem::path(*local).parent_path().string();
    std::optional<os::Process> program = os::Process::Start(*local, {}, folder);
    if (!program)
        return;  // a program that does not start is not reported
    while (program->Wait(std::chrono::hours(1)) == os::ExitWait::TimedOut) {
    }
}

}  // namespace

CAboutDia::CAboutDia() : CTempDia(kTemplateId)
{
    setWindowTitle(kCaption);
    FillItems();
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("item1");
    ok->setGeometry(kWidth / 2 - 40, kHeight - 40, 80, 28);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    ok->show();

    m_Service = RunServiceFloppy();
    if (m_Service == Service::None)
        BringWindowToTop();
    else if (QWidget* window = Frame())
        window->lower();
}

CAboutDia::~CAboutDia() = default;

QLabel* CAboutDia::AddItem(int item, int x, int y, int width, const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QString("item%1").arg(item));
    label->setGeometry(x, y, width, 22);
    label->show();
    m_items[item] = label;
    return label;
}

void CAboutDia::FillItems()
{
    CHwData hw;
    char text[64] = {};
    CShellApp* app = GetShellApp();

    AddItem(kNameItem, 20, 14, 360, kInstrumentName);
    AddItem(kMainframeLabelItem, 20, 44, 120, GetPhrase(phrase::kAboutMainframe));
    // A getter that fails leaves its item empty, as the template has it.
    QString revision;
    if (hw.GetFirmwareRev(text) == 0)
        revision = QString(kProgramRevision) + (app && app->m_ChineseTextFlag ? " CH" : "");
    AddItem(kRevisionItem, 150, 44, 100, revision);
    AddItem(kSerialNumberItem, 260, 44, 120, hw.GetSerialNumber(text) == 0 ? QString::fromLatin1(text) : QString());
    AddItem(kModuleLabelItem, 20, 74, 120, GetPhrase(phrase::kAboutModule));
    AddItem(kDspRevisionItem, 150, 74, 100, hw.GetDSPSWRevision(text) == 0 ? QString::fromLatin1(text) : QString());
    AddItem(kModuleNumberItem, 260, 74, 120, hw.GetModuleNumber(text) == 0 ? QString::fromLatin1(text) : QString());
}

QString CAboutDia::GetItemText(int item) const
{
    const auto it = m_items.find(item);
    return it == m_items.end() ? QString() : it->second->text();
}

CAboutDia::Service CAboutDia::RunServiceFloppy()
{
    const auto read = ReadServiceLine();
    if (!read)
        return Service::None;
    const std::string& line = *read;
    CShellApp* app = GetShellApp();
    // The words are looked for anywhere in the line, in this order.
    if (line.find("ADDPRINTER") != std::string::npos) {
        if (app)
            app->OpenPrinterSetup();
        return Service::AddPrinter;
    }
    if (line.find("CONTROLPANEL") != std::string::npos) {
        ShowOkBox(QString(kNotAvailable).arg("The Control Panel"), kCaption);
        return Service::ControlPanel;
    }
    if (line.find("##EXPLORER##") != std::string::npos) {
        ShowOkBox(QString(kNotAvailable).arg("The Explorer"), kCaption);
        return Service::Explorer;
    }
    const std::string program = FirstFloppyProgram();
    if (program.empty())
        return Service::Nothing;
    // The program runs only once the user has confirmed its box.
    ShowOkBox(QString::fromStdString(program), kCaption);
    RunAndWait(program);
    return Service::Program;
}

void CAboutDia::OnOK()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

// --- knob -------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CAboutRPGHandler, CRPGHandler)

void CAboutRPGHandler::Turn(int16_t) { AcknowledgeOwn(); }

void CAboutRPGHandler::Push()
{
    AcknowledgeOwn();
    CShellApp* app = GetShellApp();
    if (auto* dialog = app ? dynamic_cast<CTempDia*>(app->m_pCurrentDialog) : nullptr)
        dialog->OnOK();  // deletes this handler with the context
}
