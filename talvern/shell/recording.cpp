#include "talvern/shell/recording.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/macrolines.h"
#include "platform/os/macro_stream.h"
#include "talvern/phraseids.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/shellapp.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <unistd.h>

namespace {

constexpr int32_t kMacroIdle = 1;
constexpr int32_t kMacroRecording = 5;

// Counts the recordings started (user-interface thread only): a file's
// failure ends its own recording, not a later one.
uint64_t g_recording = 0;

}  // namespace

void StartMacroRecording(CShellApp& app, std::unique_ptr<os::MacroStream> file)
{
    const uint64_t recording = ++g_recording;
    // The failing write runs inside a setter, which may hold a lock of the
    // record: the recording ends from the event loop, if it still runs.
    file->OnFailure([recording] {
        QCoreApplication* loop = QCoreApplication::instance();
        if (!loop)
            return;
        QMetaObject::invokeMethod(
            loop,
            [recording] {
                CShellApp* app = GetShellApp();
                if (app && app->m_pMacroFile && g_recording == recording)
                    StopMacroRecording(*app);
            },
            Qt::QueuedConnection);
    });
    os::MacroStream* stream = file.get();
    CDataObject().SetMacroFilePtr(stream);
    app.m_pMacroFile = std::move(file);
    app.SetMacroState(kMacroRecording);
    if (CMessageLineDia* line = app.GetMessageLine())
        line->AddMessage(phrase::kMsgMacroInProgress);
}

void StopMacroRecording(CShellApp& app)
{
    if (CMessageLineDia* line = app.GetMessageLine())
        line->RemoveMessage(phrase::kMsgMacroInProgress);
    if (app.m_pMacroFile) {
        // No setter may append after the closing line.
        CDataObject().SetMacroFilePtr(nullptr);
        os::MacroStream& file = *app.m_pMacroFile;
        RecordMacroLine(file, ML_END, {});
        const bool failed = file.Failed();
        const bool empty = file.Size() == 0;
        if (!file.Close() || failed) {
            // What was stored stays, whole; a file of nothing is no macro.
            if (empty)
                ::unlink(file.Path().c_str());
            GenerateError(phrase::kErrMacroNotCreated);
        }
        app.m_pMacroFile.reset();
    }
    app.SetMacroState(kMacroIdle);
    app.GetPopupMenus().EnableRecordingItems(1);
}
