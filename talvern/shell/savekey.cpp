// The save key (F5): the current trace saved under a name of its own,
// numbered on from the default name, in the current folder of the current
// storage device.
#include "talvern/shell/handlers.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/drivetree.h"
#include "platform/os/floppy.h"
#include "platform/os/paths.h"
#include "platform/sysclock/sysclock.h"
#include "talvern/phraseids.h"
#include "talvern/shell/folders.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/uiclock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

namespace {

constexpr uint32_t kHelpTraceKeys = 1000000208;
constexpr const char* kHardDiskRoot = "C:\\QM6203\\TRACES\\";
constexpr const char* kFloppyRoot = "A:\\";
constexpr int32_t kMacroPlaying = 0;
constexpr int32_t kNoMacro = 1;
constexpr std::size_t kMaxBase = 49;
constexpr std::size_t kMaxPath = 255;  // a name this long or longer cannot be kept
constexpr int kLastCounter = 999;
constexpr std::chrono::milliseconds kScanPoll{250};
constexpr std::chrono::milliseconds kScanWaitLimit{10000};
constexpr std::chrono::milliseconds kAfterRestart{1000};
enum : int32_t { kWaitMeasStart = 3, kWaitMeasStop = 4, kWaitMeasParams = 5 };

// A playing macro ends with the save's failure.
void EndPlayingMacro(CShellApp& app)
{
    if (app.GetMacroState() != kMacroPlaying)
        return;
    if (CMessageLineDia* line = app.GetMessageLine())
        line->RemoveMessage(phrase::kMsgMacroInProgress);
    app.SetMacroState(kNoMacro);
}

// The averaging the key stopped starts again where it was; the start and
// stop are the key's own, not news for the loop.
void ContinueMeasurement(CShellApp& app, CMeasParameters& params)
{
    params.SetContinueMeasurement(1);
    params.StartMeasurement();
    app.Clock().Pause(kAfterRestart);
    params.SetContinueMeasurement(0);
    app.ResetWaitEvent(kWaitMeasStart);
    app.ResetWaitEvent(kWaitMeasStop);
    app.ResetWaitEvent(kWaitMeasParams);
}

std::string Printed(const char* format, const std::string& a, int n, const std::string& b)
{
    char buffer[kMaxPath + 64];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), n, b.c_str());
    return buffer;
}

bool IsThreeDigits(const std::string& extension)
{
    return extension.size() == 4 && extension[0] == '.' && std::isdigit(static_cast<unsigned char>(extension[1])) &&
           std::isdigit(static_cast<unsigned char>(extension[2])) &&
           std::isdigit(static_cast<unsigned char>(extension[3]));
}

// The file name of the save, or nullopt after reporting why there is none.
struct SaveName {
    std::string path;  // instrument path
    std::string file;  // without folder
};

std::optional<SaveName> ChooseName(CShellApp& app, const std::string& folder, const std::string& defaultName,
                                   const char* defaultExtension)
{
    std::string base = defaultName;
    std::string extension;
    if (const auto dot = defaultName.rfind('.'); dot != std::string::npos) {
        base = defaultName.substr(0, dot);
        extension = defaultName.substr(dot);
    }
    if (base.size() > kMaxBase)
        base.resize(kMaxBase);
    if (extension.empty())
        extension = defaultExtension;
    const bool numbered = IsThreeDigits(extension);
    int counter = 0;
    if (numbered) {
        counter = std::stoi(extension.substr(1));
        if (counter > 0)
            --counter;
        if (counter >= 998)
            counter = 0;
    }
    auto tooLong = [](const std::string& s) { return s.size() >= kMaxPath; };
    auto report = [&](int error) -> std::optional<SaveName> {
        if (error == phrase::kErrSaveFailed)
            EndPlayingMacro(app);
        GenerateError(error);
        return std::nullopt;
    };

    if (!numbered && base.size() >= 3 && base[base.size() - 3] == '_') {
        if (tooLong(folder + base + extension))
            return report(phrase::kErrNameTooLong);
        if (!os::FileReadable(folder + base + extension))
            return SaveName{folder + base + extension, base + extension};
        base.resize(base.size() - 3);
    }
    while (counter < kLastCounter) {
        ++counter;
        std::string file;
        if (numbered)
            file = Printed("%s.%03d%s", base, counter, "");
        else
            file = Printed(counter < 100 ? "%s_%02d%s" : "%s%03d%s", base, counter, extension);
        if (tooLong(folder + file))
            return report(phrase::kErrNameTooLong);
        if (!os::FileReadable(folder + file))
            return SaveName{folder + file, file};
    }
    return report(phrase::kErrSaveFailed);
}

}  // namespace

void CHKeyHandler::OnSave()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->m_HelpContext = kHelpTraceKeys;
    CMeasParameters params;
    CDataObject data;

    bool restart = false;
    if (params.MeasurementStarted()) {
        if (app->GetMacroState() == kMacroPlaying) {
            EndPlayingMacro(*app);
            GenerateError(phrase::kErrMeasuring);
            return;
        }
        if (params.GetMeasurementState(-1) != MEAS_STATE_AVERAGING) {
            GenerateError(phrase::kErrMeasuring);
            return;
        }
        params.StopMeasurement();
        // The scan worker finishes with the last trace first; a worker that
        // never does must not hold the instrument: nothing is saved, and the
        // averaging goes on as it was.
        CScanTrace scan;
        const auto start = app->Clock().Now();
        while (scan.GetRunning(-1) != 0) {
            if (app->Clock().Now() - start >= kScanWaitLimit) {
                GenerateError(phrase::kErrScanRunning);
                ContinueMeasurement(*app, params);
                return;
            }
            app->Clock().Pause(kScanPoll);
        }
        restart = true;
    }

    if (data.RecordCommand(ML_SAVE))
        return;

    CDisplayData display;
    if (display.GetDisplayMode() == DISPLAY_RETURN_LOSS_CHART) {
        app->RestoreTraceBackup();
        app->SetDisplayMode(DISPLAY_TRACE);
    }
    if (CTraceHandle().GetNumPoints(-1) == 0) {
        GenerateError(phrase::kErrNoTrace);
        return;
    }

    CioHandle io;
    char path[256] = {};
    std::string root;
    if (io.GetCurrentStorage() != STORAGE_HARDDISK) {
        root = kFloppyRoot;
        io.GetCurrentPath(path, STORAGE_FLOPPY);
        // A disk that is in has its root; one that cannot take the probe
        // sends the trace to the hard disk.
        os::MakeFixedFolderOf(kFloppyRoot);
        if (!os::ProbeWritable(kFloppyRoot)) {
            EndPlayingMacro(*app);
            GenerateError(phrase::kErrCannotCreateFile);
            io.SetCurrentStorage(STORAGE_HARDDISK);
            root.clear();
        }
    }
    if (root.empty()) {
        root = kHardDiskRoot;
        io.GetCurrentPath(path, STORAGE_HARDDISK);
        if (!FolderReady(kHardDiskRoot)) {
            EndPlayingMacro(*app);
            return;
        }
    }
    // The path is shared by every category (the assign dialog leaves its
    // own there): one that is not a folder here saves into the root, as the
    // file dialogs list it.
    std::string sub = path;
    ValidateStoredPath(root, sub);
    const std::string folder = sub.empty() ? root : root + sub + "\\";

    const char* extension = display.GetDisplayMode() == DISPLAY_REFLECTANCE_CHART ? ".RLC" : ".SOR";
    CDocumentary documentary;
    char name[sizeof(Document_st::defaultFileName) + 1] = {};
    documentary.GetDefaultFilename(name, -1);
    // A default name kept from an older record may be no plain name (one
    // with nothing before its dot would number on into hidden files): the
    // day's name takes its place, as for none.
    if (name[0] == '\0' || !os::IsPlainName(name)) {
        const time_t now = sysclock::Now();
        std::tm local{};
        localtime_r(&now, &local);
        std::snprintf(name, sizeof name, "T%02d%02d%s", local.tm_mon + 1, local.tm_mday, extension);
        documentary.SetDefaultFilename(name, -1);
    }

    const auto chosen = ChooseName(*app, folder, name, extension);
    if (!chosen)
        return;

    // Revision 11 writes the 1.10 layout; every other setting the 1.01 one,
    // which is also what a missing or damaged setting means.
    int revision = 10;
    app->m_DevIniData.GetBellcoreRev(&revision);
    if (data.Save(chosen->path.c_str(), revision == 11 ? 0 : 1) != 0) {
        EndPlayingMacro(*app);
        GenerateError(phrase::kErrSaveFailed);
        return;
    }
    // The trace takes its new name once it is on the disk.
    documentary.SetFilename(chosen->file.c_str(), -1);

    if (restart) {
        ContinueMeasurement(*app, params);
        documentary.SetFilename(chosen->file.c_str(), -1);
    }
}
