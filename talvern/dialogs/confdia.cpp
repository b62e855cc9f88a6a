/*
 * Asks the user to confirm an action and carries it out according to the answer. PushQuestion puts
 * a question on the shell's dialog stack with a knob handler: a turn moves the mark between the
 * two buttons, a press calls OnOK or OnCancel by the mark, and the buttons call the same two
 * methods. Answers that go on working after Pop first copy the members they need into locals and
 * do not touch the question again. The file questions do their work while still on the stack,
 * report a failure by error number and then close themselves together with the dialog beneath.
 */
#include "talvern/dialogs/confdia.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/markerdata.h"
#include "platform/os/floppy.h"
#include "platform/os/paths.h"
#include "platform/os/replacefile.h"
#include "talvern/dialogs/networkdia.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"

#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Error numbers.
constexpr int kErrDirNotDeleted = 308;
constexpr int kErrTraceNotDeleted = 324;
constexpr int kErrFilesNotDeleted = 339;

// Where the mark stands beside either button (client coordinates).
constexpr QPoint kMarkAtYes{18, 96};
constexpr QPoint kMarkAtNo{135, 96};

// Pops one dialog at a time and does nothing without a shell. It is a free function holding just
// the shell pointer, so it can go on after the question that called it has left the stack.
void Pop(int times)
{
    CShellApp* app = GetShellApp();
    for (int i = 0; app && i < times; ++i)
        app->m_DialogStack.Pop(1);
}

// The phrase with its one "%s" replaced by arg; a phrase that is not such a
// format is shown as it stands.
QString PhraseWith(unsigned id, const QString& arg)
{
    return FormatPhrase(GetPhrase(id), {arg});
}

// An empty result means there is no local path to work on; the callers here treat that as a
// failure.
std::optional<std::string> Local(const QString& instrumentPath)
{
    return os::MapPath(instrumentPath.toStdString());
}

// Deletes a file as the instrument's file system does: a read-only file (no
// write permission for its owner) stays.
bool DeleteLocalFile(const std::string& path)
{
    struct stat st {};
    // lstat looks at a link itself, so a link whose target no longer exists can still be deleted.
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return false;
    // unlink asks for write permission on the folder, not on the file, so a file with mode 0444
    // would go without this test. A link is exempt, as its own mode bits say nothing about its
    // target.
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        return false;
    return os::MayWrite(path) && unlink(path.c_str()) == 0;
}

bool DeleteFileAt(const QString& instrumentPath)
{
    const auto local = Local(instrumentPath);
    return local && DeleteLocalFile(*local);
}

// Empties the folder but leaves the folder itself to the caller. After a failure, whatever was
// deleted up to then stays deleted.
bool DeleteLocalTree(const std::string& folder)
{
    namespace fs = std::filesystem;
    if (!os::MayWrite(folder))
        return false;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    // Taken first: the walk deletes what it lists.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        // A link is deleted as a file, never followed out of the folder.
        const auto status = fs::symlink_status(entry, ec);
        if (ec)
            return false;
        if (fs::is_directory(status)) {
            // rmdir takes only an empty folder, so the recursion has to come first: for a
            // sub-folder B holding X, X goes and then B.
            if (!DeleteLocalTree(entry.string()) || rmdir(entry.c_str()) != 0)
                return false;
        } else if (!DeleteLocalFile(entry.string())) {
            return false;
        }
    }
    return true;
}

}  // namespace

// --- the base ------------------------------------------------------------------

CConfDia::CConfDia(bool show) : CTempDia(kTemplateId)
{
    // Title and labels set here are defaults, which SetPhrases replaces in the questions that call
    // it.
    setWindowTitle(QStringLiteral("Warning !"));
    m_text = new QLabel(this);
    m_text->setGeometry(10, 8, 240, 76);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_yes = new QPushButton(QStringLiteral("OK"), this);
    // Each button stands 4 pixels to the right of its mark: yes at 18 + 10 + 4 = 32, no at 135 +
    // 10 + 4 = 149.
    m_yes->setGeometry(kMarkAtYes.x() + kMarkWidth + 4, 92, 96, 26);
    m_no = new QPushButton(QStringLiteral("Cancel"), this);
    m_no->setGeometry(kMarkAtNo.x() + kMarkWidth + 4, 92, 96, 26);
    for (QPushButton* b : {m_yes, m_no}) {
        // With no focus and no auto-default, Qt does not press either button for the Enter key by
        // itself.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    // The calls are virtual and made when the button is clicked, so a derived question's own
    // answer runs.
    connect(m_yes, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_no, &QPushButton::clicked, this, [this] { OnCancel(); });
    // Made after the base showed the dialog: the controls show themselves.
    for (QWidget* w : {static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_yes), static_cast<QWidget*>(m_no)})
        w->show();
    if (!show)
        hide();
    // The mark starts on the no side, so a knob press without a turn calls OnCancel.
    m_Selection = 0;

    // The mark: an arrow pointing at the button.
    m_MarkIcon = QPixmap(kMarkWidth, kMarkHeight);
    m_MarkIcon.fill(Qt::transparent);
    QPainter p(&m_MarkIcon);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // With a size of 10 by 19 the corners are (0,0), (10,9) and (0,18), which puts the tip on the
    // middle row.
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(kMarkWidth, kMarkHeight / 2), QPoint(0, kMarkHeight - 1)}));
    // The painter has to let go of the pixmap before paintEvent draws from it.
    p.end();
    RedrawMark();
}

CConfDia::~CConfDia() = default;

void CConfDia::OnOK() { Pop(1); }
void CConfDia::OnCancel() { Pop(1); }

QRect CConfDia::GetMarkRect() const
{
    return {m_Selection == 1 ? kMarkAtYes : kMarkAtNo, QSize(kMarkWidth, kMarkHeight)};
}

void CConfDia::RedrawMark()
{
    // update only queues the repaint, so calls for the old and the new place can follow each other
    // directly.
    update(GetMarkRect());
}

// Draws the mark at its present place and relies on the old place having been marked for repaint
// as well.
void CConfDia::paintEvent(QPaintEvent* event)
{
    CTempDia::paintEvent(event);
    QPainter p(this);
    p.drawPixmap(GetMarkRect().topLeft(), m_MarkIcon);
}

QWidget* CConfDia::GetDlgItem(int item) const
{
    switch (item) {
    case kTextItem: return m_text;
    case kYesItem: return m_yes;
    case kNoItem: return m_no;
    default: return nullptr;
    }
}

void CConfDia::SetPhrases(unsigned text, unsigned title, unsigned yes, unsigned no)
{
    m_text->setText(GetPhrase(text));
    setWindowTitle(GetPhrase(title));
    m_yes->setText(GetPhrase(yes));
    m_no->setText(GetPhrase(no));
}

void CConfDia::SetText(const QString& text)
{
    m_text->setText(text);
}

IMPLEMENT_DYNAMIC(CConfRPGHandler, CRPGHandler)

void CConfRPGHandler::Turn(int16_t)
{
    AcknowledgeOwn();
    // The first call covers the rectangle the mark leaves, the second the one it moves to: from
    // selection 0 these are at (135,96) and (18,96). Without the first, the old arrow could stay
    // on the screen.
    m_pDialog->RedrawMark();
    m_pDialog->ToggleSelection();
    m_pDialog->RedrawMark();
}

void CConfRPGHandler::Push()
{
    AcknowledgeOwn();
    // Either answer pops this handler's context and deletes the handler.
    if (m_pDialog->GetSelection() == 1)
        m_pDialog->OnOK();
    else
        m_pDialog->OnCancel();
}

// The knob handler keeps a bare pointer to the question, so the two go onto the stack in one push.
void PushQuestion(CConfDia* question)
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Push(question, new CDummySKeyHandler, new CDummyHKeyHandler, new CConfRPGHandler(question));
}

// --- Expert mode ---------------------------------------------------------------

CExpertModeConfDia::CExpertModeConfDia() : CConfDia(true)
{
    SetPhrases(phrase::kConfExpertMode, phrase::kConfWarningTitle, phrase::kConfYes, phrase::kButtonCancel);
}

void CExpertModeConfDia::OnOK()
{
    // Nothing of this question is needed after the pop: the setting goes through a temporary
    // CDeviceSettings.
    Pop(1);
    CDeviceSettings().SetUserMode(USER_MODE_EXPERT);
}

void CExpertModeConfDia::OnCancel()
{
    // The no button answers with the knob's mark: on the yes side it still
    // switches.
    if (m_Selection == 1)
        CDeviceSettings().SetUserMode(USER_MODE_EXPERT);
    Pop(1);
}

// --- overwrite ---------------------------------------------------------------

COverwriteConfDia::COverwriteConfDia(const QString& path, CTextInput* input)
    : CConfDia(true), m_Path(path), m_pInput(input)
{
    // Only the file name is shown: C:\QM6203\TRACES\X.SOR becomes X.SOR. A path without a '\'
    // gives -1 and is shown whole.
    const auto slash = path.lastIndexOf('\\');
    SetPhrases(phrase::kConfOverwrite, phrase::kConfQuestionTitle, phrase::kConfYes, phrase::kButtonCancel);
    SetText(PhraseWith(phrase::kConfOverwrite, slash >= 0 ? path.mid(slash + 1) : path));
}

void COverwriteConfDia::OnOK()
{
    // Copied out because the pop takes this question off the stack. The input lies beneath it and
    // stays after a single pop, so it can be called then.
    CTextInput* input = m_pInput;
    Pop(1);
    // The old file stays until the new one replaces it: a save that fails
    // keeps it as it was.
    if (auto* saveAs = dynamic_cast<CSaveAsTextInput*>(input))
        saveAs->AcceptOverwriting();
    else if (input)
        input->OnAccept();
}

void COverwriteConfDia::OnCancel() { Pop(2); }

// --- format floppy -------------------------------------------------------------

CFormatFloppyConfDia::CFormatFloppyConfDia(int32_t highDensity) : CConfDia(true), m_HighDensity(highDensity)
{
    SetPhrases(phrase::kConfFormatFloppy, phrase::kConfWarningTitle, phrase::kConfYes, phrase::kButtonCancel);
}

void CFormatFloppyConfDia::OnOK()
{
    // The message is chosen before the pop, while m_HighDensity can still be read.
    const uint16_t message = m_HighDensity ? phrase::kBusyFormatHighDensity : phrase::kBusyFormatDoubleDensity;
    CShellApp* app = GetShellApp();
    Pop(1);
    if (!app || app->RunBusyMessageBox(message) < 0)
        ShowOkBox(QStringLiteral("Error opening message box"), QStringLiteral("TALVERN"));
}

// --- delete trace ----------------------------------------------------------------

CDeleteTraceConfDia::CDeleteTraceConfDia(const QString& path) : CConfDia(true), m_Path(path)
{
    SetPhrases(phrase::kConfDeleteTrace, phrase::kConfWarningTitle, phrase::kConfYes, phrase::kButtonCancel);
}

// Deletes while the question is still open, since the path is its member. Both dialogs close
// whether or not the file could be deleted.
void CDeleteTraceConfDia::OnOK()
{
    if (!DeleteFileAt(m_Path))
        GenerateError(kErrTraceNotDeleted);
    Pop(2);
}

void CDeleteTraceConfDia::OnCancel() { Pop(2); }

// --- file lists ------------------------------------------------------------------

CFileProgressDia::CFileProgressDia() : CChildDia(kTemplateId, nullptr)
{
    setWindowTitle(QStringLiteral("Progress"));
    m_file = new QLabel(this);
    m_file->setGeometry(DialogUnitsToPixels(2, 8, 265, 8));
    m_failure = new QLabel(this);
    m_failure->setGeometry(DialogUnitsToPixels(2, 29, 265, 8));
    for (QLabel* text : {m_file, m_failure})
        text->setAlignment(Qt::AlignCenter);
    m_file->show();
    m_failure->show();
}

// Item numbers other than the two lines are ignored.
void CFileProgressDia::SetDlgItemText(int item, const QString& text)
{
    if (item == kFileItem)
        m_file->setText(text);
    else if (item == kFailureItem)
        m_failure->setText(text);
}

// Takes over the list, which may be null: RunLoop then does no work and just closes the dialogs.
CFileListConfDia::CFileListConfDia(CFileMarkList* list) : CConfDia(true), m_pList(list) {}

void CFileListConfDia::OnCancel()
{
    m_pList.reset();
    Pop(2);
}

// The loop's progress lines pass through this virtual method, so a derived question can change how
// they are shown.
void CFileListConfDia::SetProgressText(CFileProgressDia& progress, int item, const QString& text)
{
    progress.SetDlgItemText(item, text);
}

// The loop has finished when this returns, which is why the callers' actions may capture their
// locals by reference. The list is released before the pop, while this object is still in use.
void CFileListConfDia::RunLoop(unsigned before, unsigned failed, int error,
                               const std::function<bool(const QString& name)>& action)
{
    if (m_pList)
        RunFileProgress(*m_pList, before, failed, error, action,
                        [this](CFileProgressDia& progress, int item, const QString& text) {
                            SetProgressText(progress, item, text);
                        });
    m_pList.reset();
    Pop(2);
}

// A failure does not end the loop. With three names of which the second fails, the action still
// runs three times, the failure line keeps the second name and the error is raised once, after the
// last file. The progress window belongs to this function and goes when it returns.
void RunFileProgress(const CFileMarkList& list, unsigned before, unsigned failed, int error,
                     const std::function<bool(const QString& name)>& action,
                     const std::function<void(CFileProgressDia&, int, const QString&)>& show)
{
    auto progress = std::make_unique<CFileProgressDia>();
    bool anyFailed = false;
    for (const QString& name : list.GetNames()) {
        show(*progress, CFileProgressDia::kFileItem, PhraseWith(before, name));
        if (!action(name)) {
            show(*progress, CFileProgressDia::kFailureItem, PhraseWith(failed, name));
            anyFailed = true;
        }
    }
    if (anyFailed)
        GenerateError(error);
}

bool CopyFileInto(const QString& from, const QString& to, const QString& name, bool overwrite)
{
    const auto src = Local(from + name);
    const auto dst = Local(to + name);
    if (!src || !dst || !os::IsPlainName(name.toStdString()))
        return false;
    // Written beside and renamed into place: a link at the name is replaced,
    // and a copy the medium cannot take leaves no part of a file.
    return os::CopyFileTo(*src, *dst, overwrite ? os::AtName::Replace : os::AtName::Keep);
}

CCopyFilesConfDia::CCopyFilesConfDia(CFileMarkList* list, const QString& destination)
    : CFileListConfDia(list), m_Destination(destination)
{
    SetPhrases(phrase::kConfCopyFiles, phrase::kConfWarningTitle, phrase::kConfStart, phrase::kButtonCancel);
}

void CCopyFilesConfDia::OnOK()
{
    // The folder is read before RunLoop, which releases the list at its end.
    const QString from = m_pList ? m_pList->GetFolder() : QString();
    const QString to = m_Destination;
    // The final true lets a copy replace a file of the same name at the destination without a
    // further question.
    RunLoop(phrase::kProgressCopying, phrase::kProgressCopyFailed, phrase::kErrFilesNotCopied,
            [&](const QString& name) { return CopyFileInto(from, to, name, true); });
}

CDeleteFilesConfDia::CDeleteFilesConfDia(CFileMarkList* list) : CFileListConfDia(list)
{
    SetPhrases(phrase::kConfDeleteFiles, phrase::kConfWarningTitle, phrase::kConfStart, phrase::kButtonCancel);
}

void CDeleteFilesConfDia::OnOK()
{
    const QString from = m_pList ? m_pList->GetFolder() : QString();
    // The name is checked before it is joined to the folder; one that is refused counts as a
    // failed file, and the loop goes on to the next.
    RunLoop(phrase::kProgressDeleting, phrase::kProgressDeleteFailed, kErrFilesNotDeleted, [&](const QString& name) {
        return os::IsPlainName(name.toStdString()) && DeleteFileAt(from + name);
    });
}

// --- delete folder -------------------------------------------------------------

bool DeleteDirectoryTree(const QString& folder)
{
    const auto local = Local(folder);
    return local && DeleteLocalTree(*local);
}

CDeleteDirConfDia::CDeleteDirConfDia(const QString& folder) : CConfDia(true), m_Folder(folder)
{
    SetPhrases(phrase::kConfDeleteDir, phrase::kConfWarningTitle, phrase::kConfYes, phrase::kButtonCancel);
}

void CDeleteDirConfDia::OnOK()
{
    // DeleteDirectoryTree leaves the top folder in place, so it is removed here, and only once it
    // has been emptied. A failure in either step raises the same single error.
    bool done = DeleteDirectoryTree(m_Folder);
    if (done) {
        const auto local = Local(m_Folder);
        done = local && rmdir(local->c_str()) == 0;
    }
    if (!done)
        GenerateError(kErrDirNotDeleted);
    Pop(2);
}

void CDeleteDirConfDia::OnCancel() { Pop(2); }

// --- events and landmarks ------------------------------------------------------

CEventNearbyConfDia::CEventNearbyConfDia(int32_t kind) : CConfDia(true), m_Kind(kind)
{
    // The no button is labelled as the modify choice here, so both answers begin an edit.
    SetPhrases(phrase::kConfEventNearby, phrase::kConfQuestionTitle, phrase::kConfNew, phrase::kConfModify);
}

void CEventNearbyConfDia::OnOK()
{
    const int32_t kind = m_Kind;
    CShellApp* app = GetShellApp();
    Pop(1);
    if (app)
        app->BeginEventEdit(kind, 1);
}

void CEventNearbyConfDia::OnCancel()
{
    // With the mark on the yes side the no button still adds a new event.
    const int32_t kind = m_Kind;
    // The mark is passed on as the add-new flag: a knob press on the no side gives 0 and modifies,
    // while a click on the no button with the mark on the yes side gives 1.
    const int32_t addNew = m_Selection;
    CShellApp* app = GetShellApp();
    Pop(1);
    if (app)
        app->BeginEventEdit(kind, addNew);
}

CEventAtPositionConfDia::CEventAtPositionConfDia(int32_t kind) : CConfDia(true), m_Kind(kind)
{
    SetPhrases(phrase::kConfEventAtPosition, phrase::kConfQuestionTitle, phrase::kConfYes, phrase::kButtonCancel);
}

void CEventAtPositionConfDia::OnOK()
{
    const int32_t kind = m_Kind;
    CShellApp* app = GetShellApp();
    Pop(1);
    if (app)
        app->BeginEventEdit(kind, 0);
}

// With the mark on the yes side this does the same as OnOK; with it on the no side the question
// just closes.
void CEventAtPositionConfDia::OnCancel()
{
    const int32_t kind = m_Kind;
    const int32_t selection = m_Selection;
    CShellApp* app = GetShellApp();
    Pop(1);
    if (app && selection == 1)
        app->BeginEventEdit(kind, 0);
}

CLandmarkConfDia::CLandmarkConfDia(uint32_t position) : CConfDia(true), m_Position(position)
{
    SetPhrases(phrase::kConfLandmark, phrase::kConfQuestionTitle, phrase::kConfNew, phrase::kConfModify);
}

void CLandmarkConfDia::OnOK()
{
    const uint32_t position = m_Position;
    CShellApp* app = GetShellApp();
    // The new landmark's input starts with the text of the last object, or empty without a shell.
    const QString text = app ? app->GetLastObjectText() : QString();
    // Popped before the text input is pushed, so that the input takes the question's place instead
    // of lying over it.
    Pop(1);
    PushTextInput(new CLandmarkTextInput(position, 1, text));
}

void CLandmarkConfDia::OnCancel()
{
    if (m_Selection == 1) {
        OnOK();
        return;
    }
    const uint32_t position = m_Position;
    CShellApp* app = GetShellApp();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    EventDesc_st event{};
    RefEvent_st landmark{};
    // A result of 0 means a landmark lies near the position and has been written to landmark.
    // Otherwise the question closes and no input opens.
    const bool found = table && table->CheckVicinity(position, OUT_LANDMARK, event, landmark) == 0;
    Pop(1);
    if (found) {
        // strnlen stops at the size of the field, so a text that fills it without a closing null
        // is not read past its end.
        const QString text = QString::fromUtf8(landmark.text, static_cast<int>(strnlen(landmark.text, sizeof landmark.text)));
        PushTextInput(new CLandmarkTextInput(position, 0, text));
    }
}

CDeleteObjectConfDia::CDeleteObjectConfDia(uint32_t position, const QString& text, eOutputEventTyp kind, uint8_t all)
    : CConfDia(true), m_Kind(kind), m_Position(position), m_All(all)
{
    // The text phrase is given as 0 because the caller brings the finished text, which SetText
    // puts in its place at once.
    SetPhrases(0, phrase::kConfQuestionTitle, phrase::kConfYes, phrase::kButtonCancel);
    SetText(text);
}

// With m_All set the position plays no part. Otherwise the object of the kind near the position is
// deleted, and for an event the search is repeated among events with a comment. If nothing is
// found, the question closes without an error.
void CDeleteObjectConfDia::OnOK()
{
    CShellApp* app = GetShellApp();
    if (CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr) {
        if (m_All) {
            table->DeleteAllObjects(m_Kind);
        } else {
            EventDesc_st event{};
            RefEvent_st landmark{};
            if (table->CheckVicinity(m_Position, m_Kind, event, landmark) == 0) {
                switch (m_Kind) {
                case OUT_EVENT: table->DeleteEvent(event); break;
                case OUT_LANDMARK: table->DeleteLandmark(landmark); break;
                case OUT_EVENT_COMMENT: table->DeleteEventComment(event); break;
                default: break;
                }
            } else if (m_Kind == OUT_EVENT &&
                       table->CheckVicinity(m_Position, OUT_EVENT_COMMENT, event, landmark) == 0) {
                table->DeleteEvent(event);  // an event that carries a comment
            }
        }
    }
    Pop(1);
}

// --- views -----------------------------------------------------------------------

CChartModeConfDia::CChartModeConfDia(int32_t returnLossChart) : CConfDia(true), m_ReturnLossChart(returnLossChart)
{
    SetPhrases(phrase::kConfChartMode, phrase::kConfQuestionTitle, phrase::kConfYes, phrase::kButtonCancel);
}

void CChartModeConfDia::OnOK()
{
    // Read before the pop; nonzero chooses the return loss chart, zero the other one.
    const int32_t returnLoss = m_ReturnLossChart;
    CShellApp* app = GetShellApp();
    Pop(1);
    if (!app)
        return;
    app->ClearHorizontalOffset();
    if (returnLoss)
        app->SwitchToReturnLossChart();
    else
        app->EnterReflChartMode();
}

CNetworkWarningConfDia::CNetworkWarningConfDia() : CConfDia(true)
{
    SetPhrases(phrase::kConfNetworkWarning, phrase::kConfQuestionTitle, phrase::kConfYes, phrase::kButtonCancel);
    // Registered before the question can be answered, because OnOK relies on the shell to open the
    // set-up.
    SetNetworkSetupOpener(&PushNetworkSetupDialog);
}

void CNetworkWarningConfDia::OnOK()
{
    if (CShellApp* app = GetShellApp())
        app->OpenNetworkSetup();
}

// --- event prompt ----------------------------------------------------------------

CMarkerInfoDia::CMarkerInfoDia(const QString& text, const QString& caption, int32_t firstStep)
    : CConfDia(false), m_FirstStep(firstStep)
{
    // The base was told to stay hidden, so the window is moved, filled and stripped of its buttons
    // before it first appears.
    MoveWindow(QRect(356, 348, 200, 116));
    GetDlgItem(kTextItem)->setGeometry(4, 10, 180, 70);
    SetText(text);
    setWindowTitle(caption);
    GetDlgItem(kYesItem)->hide();
    GetDlgItem(kNoItem)->hide();
    show();
}

// Called once or twice for one prompt. While m_FirstStep is set, the call keeps the reflectance
// markers in m_Reflex, asks for the next prompt and leaves the dialog open; the call after that
// commits. A prompt created with firstStep 0 commits at once, with m_Reflex still zeroed.
void CMarkerInfoDia::OnOK()
{
    CDisplayData().SetAnalysisMode(ANALYSIS_NONE);
    CShellApp* app = GetShellApp();
    if (m_FirstStep) {
        CMarkerData().GetReflexMarker(&m_Reflex, -1);
        if (app)
            app->ShowEventEditPrompt(0);
        m_FirstStep = 0;
        return;
    }
    // Copied before the pop, since the commit below comes after this dialog has left the stack.
    const ReflexMarker_st reflex = m_Reflex;
    Pop(1);
    if (!app)
        return;
    app->m_EventPromptOpen = 0;
    SpliceMarker_st splice{};
    CMarkerData().GetSpliceMarker(&splice, -1);
    app->CommitEventEdit(splice, reflex);
}

// Ends the edit at either step without committing; reflectance markers already taken are dropped.
void CMarkerInfoDia::OnCancel()
{
    CDisplayData().SetAnalysisMode(ANALYSIS_NONE);
    CShellApp* app = GetShellApp();
    Pop(1);
    if (!app)
        return;
    app->m_EventPromptOpen = 0;
    app->EndEventEdit();
}
