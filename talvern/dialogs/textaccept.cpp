#include "talvern/dialogs/textaccept.h"

#include "talvern/phraseids.h"
#include "talvern/shell/popupmenuops.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/floppy.h"
#include "platform/os/macro_stream.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/shell/folders.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/recording.h"
#include "talvern/shell/shellapp.h"

#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Error numbers.
constexpr int kErrNotShortName = 114;
constexpr int kErrFileExists = 117;
constexpr int kErrEmptyText = 394;

constexpr int kRevision110 = 11;
constexpr int kRevision101 = 10;
constexpr std::size_t kTextBytes = 52;  // copied of a landmark or comment text, NUL included

const char kTraceFolder[] = "C:\\QM6203\\TRACES\\";
const char kMacroFolder[] = "C:\\QM6203\\MACROS\\";
const char kConfigFolder[] = "C:\\QM6203\\CONFIG\\";
const char kFloppy[] = "A:\\";

void Pop()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

std::string Bytes(const QString& text) { return text.toStdString(); }

// A name typed for a file of a folder, up to its first '.', checked as the
// macro and setting names are: 0 when it may be used, else the error.
int CheckShortName(std::string& name, std::size_t maximum, const char* extension)
{
    if (name.size() > maximum)
        return phrase::kErrNameTooLong;
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    if (name.empty() || name.find('\\') != std::string::npos || !os::IsPlainName(name + extension))
        return phrase::kErrBadFileName;
    return 0;
}

// Copies a typed text into a record's text field, as strncpy does with
// kTextBytes bytes; the texts are at most 51 characters, so the copy ends in
// its NUL.
void CopyText(char (&field)[60], const std::string& text)
{
    static_assert(sizeof field >= kTextBytes);
    std::strncpy(field, text.c_str(), kTextBytes);
}

}  // namespace

// --- create folder ---------------------------------------------------------------

CCreateDirTextInput::CCreateDirTextInput(const QString& folder)
    : CTextInput(GetPhrase(phrase::kTitleCreateFolder), GetPhrase(phrase::kTextNewFolder),
                 static_cast<uint16_t>(std::max<qsizetype>(0, kMaxPath - folder.size()))),
      m_Folder(folder)
{
}

void CCreateDirTextInput::OnAccept()
{
    const std::string name = Bytes(GetText());
    const std::string folder = Bytes(m_Folder);
    if (static_cast<qsizetype>(name.size()) < kMaxPath - static_cast<qsizetype>(folder.size())) {
        // A name with a separator or of dots only would make the folder
        // elsewhere, or none.
        if (!os::IsPlainName(name)) {
            GenerateError(phrase::kErrBadFileName);
        } else if (FolderReady(folder)) {
            const auto local = os::MapPath(folder + name);
            if (!local || !os::MayWrite(*local) || ::mkdir(local->c_str(), 0777) != 0)
                GenerateError(phrase::kErrDirNotCreated);
        }
    } else {
        GenerateError(phrase::kErrNameTooLong);
    }
    Pop();
}

// --- save as -----------------------------------------------------------------------

CSaveAsTextInput::CSaveAsTextInput(const QString& defaultName) : CTextInput(GetPhrase(phrase::kTitleSaveAs), defaultName, kMaxName)
{
    // A blank enters '.' in a file name: the key says so.
    if (auto* blank = qobject_cast<QPushButton*>(GetDlgItem(kBlankKeyItem)))
        blank->setText(QStringLiteral("."));
}

void CSaveAsTextInput::OnAccept()
{
    CShellApp* app = GetShellApp();
    CDisplayData display;
    if (display.GetDisplayMode() == DISPLAY_RETURN_LOSS_CHART && app) {
        app->RestoreTraceBackup();
        app->SetDisplayMode(DISPLAY_TRACE);
    }

    CioHandle io;
    char sub[256] = {};
    std::string root;
    if (io.GetCurrentStorage() != STORAGE_HARDDISK) {
        root = kFloppy;
        io.GetCurrentPath(sub, STORAGE_FLOPPY);
    } else {
        root = kTraceFolder;
        io.GetCurrentPath(sub, STORAGE_HARDDISK);
    }
    if (!FolderReady(root)) {
        Pop();
        return;
    }
    // Shared by every category: a path that is not a folder here saves into
    // the root, as the save key and the file dialogs take it.
    std::string folder = sub;
    ValidateStoredPath(root, folder);

    std::string name = Bytes(GetText());
    if (name.size() > kMaxName || name.size() + folder.size() >= kMaxPath) {
        GenerateError(phrase::kErrNameTooLong);
        Pop();
        return;
    }
    if (name.find('\\') != std::string::npos) {
        GenerateError(phrase::kErrBadFileName);
        Pop();
        return;
    }

    std::string extension;
    if (const auto dot = name.find('.'); dot != std::string::npos) {
        extension = name.substr(dot);
        name.erase(dot);
    } else {
        const auto mode = display.GetDisplayMode();
        extension = mode == DISPLAY_REFLECTANCE_CHART || mode == DISPLAY_RETURN_LOSS_CHART ? ".RLC" : ".SOR";
    }
    const std::string fileName = name + extension;
    // "..", "/" or a drive in the name would put the file elsewhere.
    if (!os::IsPlainName(fileName)) {
        GenerateError(phrase::kErrBadFileName);
        Pop();
        return;
    }
    const std::string path = folder.empty() ? root + fileName : root + folder + "\\" + fileName;

    const bool exists = os::FileReadable(path);
    if (exists && !m_Overwrite) {
        // The question answers: yes comes back here to save over the file.
        PushQuestion(new COverwriteConfDia(QString::fromStdString(path), this));
        return;
    }

    // The medium must take the file before the trace is renamed. A file that
    // is there already is not probed: opening it for writing would empty it.
    // Nor is anything else at the name (a file that cannot be read, a
    // dangling link, whose target the probe would make).
    const auto local = os::MapPath(path);
    if (!exists) {
        const int probe = local && os::MayWrite(*local)
                              ? ::open(local->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
                              : -1;
        if (probe < 0) {
            GenerateError(phrase::kErrCannotCreateFile);
            Pop();
            return;
        }
        ::close(probe);
        ::unlink(local->c_str());
    }

    // Warnings only: other systems may not read the name as it is.
    if (name.find('.') != std::string::npos || name.size() > 8 || extension.size() > 4)
        GenerateError(kErrNotShortName);
    else if (name.size() >= 6 && name.size() <= 8 && name[name.size() - 3] != '_')
        GenerateError(phrase::kErrShortNameClash);

    CDocumentary documentary;
    documentary.SetFilename(fileName.c_str(), -1);
    documentary.SetDefaultFilename(fileName.c_str(), -1);

    CDataObject data;
    if (data.RecordCommand(ML_SAVE_AS, {path.c_str()})) {
        // The macro saves the trace when it is played.
        Pop();
        return;
    }

    int revision = kRevision101;
    CDevIniData().GetBellcoreRev(&revision);
    if (revision == kRevision110 || revision == kRevision101) {
        if (data.Save(path.c_str(), revision == kRevision101 ? 1 : 0) != 0) {
            // Stays open for another name or medium.
            GenerateError(phrase::kErrSaveFailed);
            return;
        }
    }
    Pop();
}

void CSaveAsTextInput::AcceptOverwriting()
{
    m_Overwrite = true;
    OnAccept();
    m_Overwrite = false;
}

// --- macro name ----------------------------------------------------------------------

CMacroNameInput::CMacroNameInput(const QString& name)
    : CTextInput(GetPhrase(phrase::kTitleMacroName), name, kMaxName)
{
}

CMacroNameInput::~CMacroNameInput()
{
    CShellApp* app = GetShellApp();
    if (app && !m_Recording)
        app->GetPopupMenus().EnableRecordingItems(1);
}

void CMacroNameInput::OnAccept()
{
    std::string name = Bytes(GetText());
    if (const int error = CheckShortName(name, kMaxName, ".MAC")) {
        GenerateError(error);
        Pop();
        return;
    }
    const std::string path = std::string(kMacroFolder) + name + ".MAC";
    if (!FolderReady(path)) {
        Pop();
        return;
    }
    if (os::FileReadable(path)) {
        GenerateError(kErrFileExists);
        Pop();
        return;
    }
    CShellApp* app = GetShellApp();
    const auto local = os::MapPath(path);
    auto stream = local ? os::MacroStream::Open(*local, os::MacroStream::Mode::Create) : std::nullopt;
    if (!stream || !app) {
        GenerateError(phrase::kErrMacroNotCreated);
        Pop();
        return;
    }
    // The shell keeps the file open while the recording runs.
    StartMacroRecording(*app, std::make_unique<os::MacroStream>(std::move(*stream)));
    m_Recording = true;
    Pop();
}

// --- setting name --------------------------------------------------------------------

CSettingFileInput::CSettingFileInput(const QString& name, uint16_t flag)
    : CTextInput(GetPhrase(phrase::kTitleSettingName), name, kMaxName), m_Flag(flag)
{
}

void CSettingFileInput::OnAccept()
{
    std::string name = Bytes(GetText());
    if (const int error = CheckShortName(name, kMaxName, ".SET")) {
        GenerateError(error);
        Pop();
        return;
    }
    const std::string file = name + ".SET";
    const bool floppy = CioHandle().GetCurrentStorage() != STORAGE_HARDDISK;
    CMeasIniData settings;
    settings.InitPath(floppy ? kFloppy : kConfigFolder);
    const std::string path = (floppy ? std::string(kFloppy) : std::string(kConfigFolder)) + file;

    if (!FolderReady(path)) {
        // Said so; nothing is written.
    } else if (os::FileReadable(path)) {
        GenerateError(kErrFileExists);
    } else if (settings.Store(file.c_str(), nullptr) != 0) {
        // A write-protected or full medium: the user must learn that the
        // setting was not stored.
        GenerateError(phrase::kErrCannotCreateFile);
    } else {
        settings.StoreLandmarks(file.c_str());
    }
    // The settings folder belongs to the hard disk between stores.
    if (floppy)
        settings.InitPath(kConfigFolder);
    Pop();
}

// --- landmark --------------------------------------------------------------------------

CLandmarkTextInput::CLandmarkTextInput(uint32_t position, int32_t add, const QString& text)
    : CTextInput(GetPhrase(phrase::kTitleLandmark), text, kMaxText), m_Add(add), m_Position(position)
{
}

void CLandmarkTextInput::OnAccept()
{
    const std::string text = Bytes(GetText());
    if (text.size() > kMaxText || text.empty()) {
        GenerateError(text.empty() ? kErrEmptyText : phrase::kErrNameTooLong);
        Pop();
        return;
    }
    CShellApp* app = GetShellApp();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    if (m_Add == 0 && table) {
        EventDesc_st event{};
        RefEvent_st landmark{};
        if (table->CheckVicinity(m_Position, OUT_LANDMARK, event, landmark) == 0) {
            CopyText(landmark.text, text);
            const int32_t at = landmark.position;
            CLandmarkTable().ModifyLandmark(landmark, at);
        }
    } else if (table) {
        RefEvent_st landmark{};
        // Landmarks are kept relative to the trace's horizontal offset.
        landmark.position = static_cast<int32_t>(m_Position - static_cast<uint32_t>(CTraceHandle().GetHorizontalOffset(-1)));
        CopyText(landmark.text, text);
        landmark.eventIndex = -1;
        table->AddLandmark(&landmark);
    }
    Pop();
}

// --- event comment ---------------------------------------------------------------------

CEventCommentTextInput::CEventCommentTextInput(uint32_t position, int32_t flag, const QString& text)
    : CTextInput(GetPhrase(phrase::kTitleEventComment), text, kMaxText), m_Flag(flag), m_Position(position)
{
}

void CEventCommentTextInput::OnAccept()
{
    const QString typed = GetText();
    const std::string text = Bytes(typed);
    if (text.size() > kMaxText || text.empty()) {
        GenerateError(text.empty() ? kErrEmptyText : phrase::kErrNameTooLong);
        Pop();
        return;
    }
    CShellApp* app = GetShellApp();
    if (app)
        app->SetLastObjectText(typed);
    EventDesc_st event{};
    RefEvent_st landmark{};
    if (!app || app->NearestEventOrLandmark(m_Position, &event, &landmark) < 0) {
        GenerateError(phrase::kErrNoEventNearby);
    } else if (CLandmarkEventTable* table = app->GetLandmarkEventTable()) {
        char comment[kTextBytes] = {};
        std::strncpy(comment, text.c_str(), sizeof comment - 1);
        table->AddEventComment(&event, comment);
    }
    Pop();
}
