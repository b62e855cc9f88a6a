#include "talvern/dialogs/easykeys.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/phraseids.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"
#include "talvern/shell/uiclock.h"


#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kMacroFolder = "C:\\QM6203\\MACROS\\";
constexpr const char* kSettingsFolder = "C:\\QM6203\\CONFIG\\";
constexpr uint32_t kRefusalHz = 800;
constexpr uint32_t kRefusalMs = 500;
// The macro thread gets going before its context takes the keys.
constexpr std::chrono::milliseconds kMacroStart{500};

// Whether folder + name is a file there. The name is checked first: an entry
// of the table must not reach outside the folder. A sub-folder of that name
// is not a file (Windows would not open it for reading).
bool FileInFolder(const char* folder, const std::string& name)
{
    if (!os::IsPlainName(name))
        return false;
    const auto path = os::MapPath(std::string(folder) + name);
    std::error_code ec;
    return path && std::filesystem::is_regular_file(*path, ec);
}

}  // namespace

IMPLEMENT_DYNAMIC(CCraftSKeyHandler, CSKeyHandler)

void CCraftSKeyHandler::OnSoftKey1() { RunKeyOfPage(1); }
void CCraftSKeyHandler::OnSoftKey2() { RunKeyOfPage(2); }
void CCraftSKeyHandler::OnSoftKey3() { RunKeyOfPage(3); }
void CCraftSKeyHandler::OnSoftKey4() { RunKeyOfPage(4); }

void CCraftSKeyHandler::RunKeyOfPage(uint16_t key)
{
    CShellApp* app = GetShellApp();
    CSKeyPanel* panel = app ? app->GetSKeyPanel() : nullptr;
    const uint16_t page = panel ? panel->GetUserKeyPage() : 0;
    RunUserSoftKey(static_cast<uint16_t>(page * 4 + key - 1));
}

void CCraftSKeyHandler::OnSoftKey5()
{
    CShellApp* app = GetShellApp();
    CSKeyPanel* panel = app ? app->GetSKeyPanel() : nullptr;
    if (!panel)
        return;
    const uint16_t count = panel->GetUserKeyCount();
    if (count >= 6) {
        // All five pages, also when the later ones hold nothing.
        panel->SetUserKeyPage(static_cast<uint16_t>((panel->GetUserKeyPage() + 1) % kPages));
        panel->SetLabels(kLabelPageUserKeys);
    } else if (count == 5) {
        RunUserSoftKey(static_cast<uint16_t>(panel->GetUserKeyPage() * 4 + 4));
    }
}

void CCraftSKeyHandler::OnSoftKey6()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->m_HelpContext = 0;
    // Only asks: the user mode changes when the question is answered.
    PushQuestion(new CExpertModeConfDia);
}

void CCraftSKeyHandler::RunUserSoftKey(uint16_t entry)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->m_HelpContext = 0;
    if (entry >= kUserKeyCount || app->m_UserKeyNames[entry][0] == '\0') {
        app->Beep(kRefusalHz, kRefusalMs);
        return;
    }
    const std::string name(app->m_UserKeyNames[entry], strnlen(app->m_UserKeyNames[entry], kUserKeyNameSize));

    // A macro of that name wins over a setting of the same name.
    if (FileInFolder(kMacroFolder, name)) {
        const std::string path = std::string(kMacroFolder) + name;
        if (app->PlayMacro(path.c_str()) == 0) {
            // The context follows after a pause on the user interface's
            // clock; the interface goes on meanwhile.
            app->Clock().StartTimer(kMacroStart, [] {
                if (CShellApp* shell = GetShellApp())
                    shell->PushMacroContext();
            });
        }
        return;  // a macro that does not start was reported by the player
    }

    CMeasParameters params;
    if (params.MeasurementStarted()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    if (!FileInFolder(kSettingsFolder, name)) {
        GenerateError(phrase::kErrBadFileName);
        return;
    }
    // Recall from the folder the file was found in; the process's settings
    // folder may be the floppy's since the last measurement or file dialog,
    // and is given back afterwards.
    CMeasIniData settings;
    const std::string previous = settings.GetPath();
    settings.InitPath(kSettingsFolder);
    // A file that cannot be recalled is refused before the trace is closed.
    if (settings.CheckRecall(name.c_str()) != 0) {
        GenerateError(phrase::kErrSettingNotRecalled);
        if (!previous.empty())
            settings.InitPath(previous.c_str());
        return;
    }
    if (app->CloseTrace(params.GetCurrentTrace(), 0) != 0) {
        if (!previous.empty())
            settings.InitPath(previous.c_str());
        return;  // the frame refused: the trace stays and nothing is recalled
    }
    if (settings.Recall(name.c_str(), nullptr) != 0)
        GenerateError(phrase::kErrSettingNotRecalled);
    settings.RecallLandmarks(name.c_str());
    if (!previous.empty())
        settings.InitPath(previous.c_str());
}

int LoadUserKeys(CShellApp& app)
{
    CDevIniData ini;
    int read = 0;
    for (; read < kUserKeyCount && read < kEasyModeKeys; ++read) {
        char name[kDevIniNameSize] = {};
        if (ini.GetEasyModeFileName(name, static_cast<uint16_t>(read)) != 0)
            break;
        const std::size_t n = strnlen(name, sizeof name);
        if (n == 0 || n >= static_cast<std::size_t>(kUserKeyNameSize))
            break;
        std::memcpy(app.m_UserKeyNames[read], name, n + 1);
    }
    // Nothing after the names read: the table fills from entry 0 on.
    for (int i = read; i < kUserKeyCount; ++i)
        std::memset(app.m_UserKeyNames[i], 0, kUserKeyNameSize);
    if (CSKeyPanel* panel = app.GetSKeyPanel())
        panel->SetUserKeyCount(static_cast<uint16_t>(read));
    return read;
}
