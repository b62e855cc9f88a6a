/*
 * Starts and ends the help mode and shows the help pages. RunHelpCommand puts in the two input
 * filters, closes the viewer of the other user mode and opens or reuses the one of the current
 * mode at the shell's m_HelpContext; when a step fails it takes back what it had done.
 * LeaveHelpMode undoes a successful start. The viewers are looked up by window title each time, so
 * no pointer outlives its window. Knob turns reach the viewer as arrow keys marked with the Tab
 * scan code, which keyPressEvent turns into steps from link to link.
 */
#include "talvern/shell/helpmode.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"
#include "talvern/phraseids.h"
#include "talvern/shell/helphooks.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/uiclock.h"

#include <QScrollBar>
#include <QKeyEvent>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

constexpr std::chrono::milliseconds kOtherViewerPause{500};
constexpr std::chrono::milliseconds kViewerOpenPause{1000};
constexpr std::chrono::milliseconds kViewerClosePause{800};
// The mark that sets the knob's arrows apart from ordinary ones: CTabRPGHandler::Turn sends it,
// CHelpViewer::keyPressEvent looks for it. It is the bare code, without the platform's offset.
constexpr uint16_t kTabScanCode = 0x0F;
// Limit for one page or linked file, 16 << 20 = 16777216 bytes.
constexpr std::size_t kMaxHelpFileBytes = std::size_t{16} << 20;

struct TopicPair {
    uint32_t expert;
    uint32_t easy;
};

// Searched from front to back, so the order of the rows is free, but an expert topic must appear
// once only: a second row for it would never be reached. Several expert topics may share an easy
// one.
constexpr TopicPair kEasyTopics[] = {
    {1000000057, 1000000031}, {1000000161, 1000000029}, {1000000162, 1000000029}, {1000000163, 1000000029},
    {1000000164, 1000000029}, {1000000169, 1000000029}, {1000000206, 1000000040}, {1000000208, 1000000050},
    {1000000210, 1000000105}, {1000000262, 1000000150}, {1000000263, 1000000151}, {1000000264, 1000000152},
    {1000000266, 1000000153}, {1000000267, 1000000154}, {1000000268, 1000000155}, {1000000269, 1000000156},
    {1000000270, 1000000157}, {1000000271, 1000000188}, {1000000272, 1000000188}, {1000000273, 1000000188},
    {1000000278, 1000000188}, {1000000291, 1000000188}, {1000000292, 1000000188}, {1000000280, 1000000158},
    {1000000285, 1000000159}, {1000000296, 1000000161},
};

std::optional<QString> LocalFile(const char* instrumentPath)
{
    const auto local = os::MapPath(instrumentPath);
    if (!local)
        return std::nullopt;
    return QString::fromStdString(*local);
}

// A plain file that opens: a folder or a FIFO of the name is no help file.
bool Readable(const QString& localPath)
{
    const int fd = os::OpenPlainFile(localPath.toStdString(), O_RDONLY);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool Readable(const char* instrumentPath)
{
    const auto local = LocalFile(instrumentPath);
    return local && Readable(*local);
}

// The viewer titled `title` closed, and a pause for it to go.
void CloseViewer(CShellApp& app, const char* title, std::chrono::milliseconds pause)
{
    // The pause is spent only if a viewer was open.
    if (QWidget* viewer = FindWindowByTitle(QString::fromLatin1(title))) {
        viewer->close();
        app.Clock().Pause(pause);
    }
}

// The viewer titled `title` (the open one, else a new one) at `topic` of the
// help file; false when the file cannot be shown.
bool OpenViewer(const char* title, const char* file, uint32_t topic)
{
    const auto local = LocalFile(file);
    if (!local)
        return false;
    // The title alone vouches for the cast, so no window of another class may carry one of the two
    // viewer titles.
    auto* viewer = static_cast<CHelpViewer*>(FindWindowByTitle(QString::fromLatin1(title)));
    const bool created = viewer == nullptr;
    if (created) {
        viewer = new CHelpViewer(QString::fromLatin1(title));
        // Shown first: the page is laid out in the viewer's own size, so the
        // topic comes to its top.
        viewer->show();
    }
    // A viewer created here goes again when the file cannot be read; a reused one stays as it was,
    // because Open checks the file before it changes anything.
    if (!viewer->Open(*local, topic)) {
        if (created)
            delete viewer;
        return false;
    }
    // Makes the viewer the target of synthetic keys; CTabRPGHandler::Turn sends its arrows only
    // while the viewer is the foreground window.
    BringToForeground(viewer);
    return true;
}

}  // namespace

// The 0 for an unlisted topic is also what Open takes as the start of the file. So 1000000272
// gives 1000000188, while 1000000170 has no row and opens the easy help at its top.
uint32_t MapHelpContext(uint32_t topic)
{
    for (const TopicPair& p : kEasyTopics) {
        if (p.expert == topic)
            return p.easy;
    }
    return 0;
}

// --- the viewer --------------------------------------------------------------------

CHelpViewer::CHelpViewer(const QString& title) : QTextBrowser(nullptr)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // close() also destroys the viewer, so a pointer to it must not be used after that call.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setGeometry(kLeft, kTop, kWidth, kHeight);
    // Links are followed inside the viewer, and external ones are not handed to the desktop's
    // browser.
    setOpenLinks(true);
    setOpenExternalLinks(false);
}

bool CHelpViewer::Open(const QString& localPath, uint32_t topic)
{
    // Checked first, so that a failure leaves the page, m_file and m_topic unchanged.
    if (!Readable(localPath))
        return false;
    QUrl url = QUrl::fromLocalFile(localPath);
    if (topic != 0)
        url.setFragment(QString::number(topic));
    // The pages are HTML whatever their extension says.
    setSource(url, QTextDocument::HtmlResource);
    if (topic != 0)
        scrollToAnchor(QString::number(topic));
    else
        verticalScrollBar()->setValue(0);
    m_file = localPath;
    m_topic = topic;
    return true;
}

QVariant CHelpViewer::loadResource(int type, const QUrl& name)
{
    // The pages and what they link to are read as plain files only: a FIFO
    // of a linked name would hold the user interface for good.
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    if (!url.isLocalFile())
        return QTextBrowser::loadResource(type, name);
    // A file that cannot be read yields an empty resource. The bytes are copied into the
    // QByteArray below because the buffer ends with this function.
    const auto bytes = os::ReadPlainFile(url.toLocalFile().toStdString(), kMaxHelpFileBytes);
    if (!bytes)
        return {};
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

void CHelpViewer::keyPressEvent(QKeyEvent* event)
{
    // The event carries the platform's numbering: with an offset of 8 the knob's arrows arrive as
    // 15 + 8 = 23. Up goes to the next link, Down to the previous one; arrows with another scan
    // code keep their usual action in QTextBrowser.
    const bool tabScan = event->nativeScanCode() == kTabScanCode + PlatformScanCodeOffset();
    if (tabScan && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        focusNextPrevChild(event->key() == Qt::Key_Up);
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

// --- the help command and its end ---------------------------------------------------

void RunHelpCommand(CShellApp& app)
{
    app.m_HelpMode = 1;
    const uint32_t keyboard = InstallKeyboardHook();
    // The mouse filter is tried only once the keyboard filter is in, so on failure there is at
    // most the keyboard filter to remove.
    const uint32_t mouse = keyboard ? InstallMouseHook() : 0;
    if (!keyboard || !mouse) {
        // Neither filter stays behind: a lone one would keep F1 or the clicks.
        if (keyboard)
            DeInstallKeyboardHook();
        // The help context must already be on the stack when this function is called; each failure
        // path pops it exactly once.
        app.m_DialogStack.Pop(1);
        app.m_HelpMode = 0;
        ShowOkBox(QStringLiteral("Installing hook failed!"), QStringLiteral("TALVERN"));
        return;
    }
    app.m_HelpHookHandle = keyboard;

    bool opened = false;
    if (CDeviceSettings().GetUserMode() == USER_MODE_EXPERT) {
        // The other mode's viewer has to go first: FindHelpViewer takes the expert one before the
        // easy one and could otherwise return the wrong window.
        CloseViewer(app, kHelpEasyTitle, kOtherViewerPause);
        opened = OpenViewer(kHelpExpertTitle, kExpertHelpFile, app.m_HelpContext);
    } else {
        CloseViewer(app, kHelpExpertTitle, kOtherViewerPause);
        const char* file = Readable(kEasyHelpFile) ? kEasyHelpFile : kBasicEasyHelpFile;
        opened = OpenViewer(kHelpEasyTitle, file, MapHelpContext(app.m_HelpContext));
    }
    if (opened) {
        app.Clock().Pause(kViewerOpenPause);
        return;
    }
    app.RemoveHelpHooks();
    app.m_HelpHookHandle = 0;
    app.m_DialogStack.Pop(1);
    app.m_HelpMode = 0;
    GenerateError(phrase::kErrHelpViewer);
}

void LeaveHelpMode(CShellApp& app)
{
    // Makes a repeated call harmless; without it the Pop below would take some other context off
    // the stack.
    if (!app.m_HelpMode)
        return;
    for (const char* title : {kHelpEasyTitle, kHelpExpertTitle}) {
        if (QWidget* viewer = FindWindowByTitle(QString::fromLatin1(title))) {
            viewer->close();
            app.Clock().Pause(kViewerClosePause);
            // One viewer at most is expected, since RunHelpCommand closes the other before it
            // opens its own.
            break;
        }
    }
    app.RemoveHelpHooks();
    app.m_HelpMode = 0;
    app.m_DialogStack.Pop(1);
    if (CMessageLineDia* line = app.GetMessageLine())
        line->RemoveMessage(phrase::kMsgHelpMode);
    app.m_HelpHookHandle = 0;
}

// --- the help context's handlers -----------------------------------------------------

IMPLEMENT_DYNAMIC(CHelpSKeyHandler, CSKeyHandler)
IMPLEMENT_DYNAMIC(CTabRPGHandler, CRPGHandler)

void CTabRPGHandler::Turn(int16_t steps)
{
    QWidget* viewer = FindHelpViewer();
    if (viewer && ForegroundWindow() == viewer) {
        // Only the sign counts: 3 steps send one Up, -2 send one Down.
        const uint16_t arrow = steps > 0 ? vk::kUp : vk::kDown;
        SendSyntheticKey(arrow, true, false, kTabScanCode);
        SendSyntheticKey(arrow, false, false, kTabScanCode);
    }
    if (CShellApp* app = GetShellApp())
        app->AcknowledgeKnob();
}
