/*
 * Moves the trace information between the documentation record, the screen and the on-screen
 * keyboard. OnTraceInfoCommand maps a menu command to one of the Push functions, which open the
 * read-only dialog or an input preset with the stored text. When the user accepts an input, its
 * OnAccept checks the length, writes the text through CDocumentary, updates the application's own
 * copies and pops the context. Since that pop deletes the input, whatever is needed later is held
 * in locals. The record holds Latin-1 bytes, so FromRecord and ToRecord convert at each crossing.
 */
#include "talvern/dialogs/traceinfodia.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/documentary.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"

#include <QLabel>
#include <QPushButton>

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kHelpTraceInfo = 1000000101;

// Menu commands.
constexpr uint32_t kCmdView = 33052;
constexpr uint32_t kCmdFirstComment = 33053;  // comments 0..4: 33053..33057
constexpr uint32_t kCmdLabel0 = 33050;
constexpr uint32_t kCmdLabel1 = 33046;  // labels 1..4: 33046..33049

// Field widths of the documentation record, terminating zero included.
constexpr std::size_t kLabelBytes = CTrInfoLabelTextInput::kMaxLabel;
constexpr std::size_t kCommentBytes = CTrInfoTextInput::kMaxComment;

// The record's texts are single bytes; so is what the keyboard types.
QString FromRecord(const char* text) { return QString::fromLatin1(text); }
std::string ToRecord(const QString& text)
{
    // One byte per character, so the size of the result can be compared directly with the record's
    // field widths.
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString StoredLabel(uint16_t index)
{
    // One byte longer than the field and zeroed, so a text that fills all 16 bytes still ends in a
    // zero when FromRecord reads it.
    char label[kLabelBytes + 1] = {};
    CDocumentary().GetCommentLabel(label, index);
    return FromRecord(label);
}

QString StoredComment(uint16_t index)
{
    char comment[kCommentBytes + 1] = {};
    CDocumentary().GetComment(comment, index);
    return FromRecord(comment);
}

void Pop()
{
    // Without an application there is no stack, and the call does nothing.
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

}  // namespace

// --- the dialog ------------------------------------------------------------------

CTraceInfoDia::CTraceInfoDia() : CTempDia(kTemplateId)
{
    constexpr int kRowHeight = 30;
    constexpr int kTop = 12;
    setWindowTitle(GetPhrase(phrase::kTitleTraceInfo));
    for (uint16_t i = 0; i < kTraceInfoFields; ++i) {
        // Rows are 30 pixels apart from 12 down, so row 3 starts at 102; the OK button follows the
        // five rows at 12 + 150 + 10 = 172.
        const int y = kTop + i * kRowHeight;
        m_labels[i] = new QLabel(this);
        m_labels[i]->setGeometry(10, y, 130, 24);
        // The label is data: it is shown as it stands, never used as a format.
        m_labels[i]->setText(StoredLabel(i) + QLatin1Char(':'));
        m_comments[i] = new QLabel(this);
        m_comments[i]->setGeometry(146, y, 304, 24);
        m_comments[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_comments[i]->setText(StoredComment(i));
        // The base has already shown the dialog, and Qt leaves a child added to a visible parent
        // hidden until it is shown itself.
        m_labels[i]->show();
        m_comments[i]->show();
    }
    m_ok = new QPushButton(GetPhrase(phrase::kButtonOk), this);
    m_ok->setGeometry(190, kTop + kTraceInfoFields * kRowHeight + 10, 80, 28);
    m_ok->setAutoDefault(false);
    m_ok->setFocusPolicy(Qt::NoFocus);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    m_ok->show();
    m_cancel = new QPushButton(this);
    m_cancel->setAutoDefault(false);
    // Stays hidden, yet it is connected and GetDlgItem returns it, so a click made from code
    // closes the dialog as OK does.
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    BringWindowToTop();
}

CTraceInfoDia::~CTraceInfoDia() = default;

void CTraceInfoDia::OnOK()
{
    Pop();
}

void CTraceInfoDia::OnCancel()
{
    Pop();
}

QWidget* CTraceInfoDia::GetDlgItem(int item) const
{
    if (item == kOKItem)
        return m_ok;
    if (item == kCancelItem)
        return m_cancel;
    // Searched rather than computed, because the item numbers are not in one run: labels are 262
    // to 265 and then 270, while 266 is already comment 0.
    for (uint16_t i = 0; i < kTraceInfoFields; ++i) {
        if (item == kLabelItems[i])
            return m_labels[i];
        if (item == kCommentItems[i])
            return m_comments[i];
    }
    return nullptr;
}

// --- the knob --------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CViewTraceInfoRPGHandler, CRPGHandler)

void CViewTraceInfoRPGHandler::Turn(int16_t)
{
    AcknowledgeOwn();
}

void CViewTraceInfoRPGHandler::Push()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    // Acknowledged before OnOK, which may leave no handler behind.
    app->AcknowledgeKnob();
    // OK pops this handler's context and deletes the handler.
    if (auto* dialog = dynamic_cast<CTempDia*>(app->m_pCurrentDialog))
        dialog->OnOK();
}

// --- the label input -------------------------------------------------------------

CTrInfoLabelTextInput::CTrInfoLabelTextInput(uint16_t index, const QString& label)
    : CTextInput(GetPhrase(phrase::kTitleTraceInfoLabel), label, kMaxLabel), m_Index(index)
{
}

void CTrInfoLabelTextInput::OnAccept()
{
    const std::string text = ToRecord(GetText());
    const uint16_t index = m_Index;
    // The terminating zero takes one of the 16 bytes, so 15 characters is the longest label. A
    // longer one is refused whole, not cut: the input closes and the stored label stays.
    if (text.size() >= kMaxLabel) {
        GenerateError(phrase::kErrNameTooLong);
        Pop();
        return;
    }
    // A lock time-out of the data model leaves the label as it was.
    CDocumentary().SetCommentLabel(text.c_str(), index);
    if (CShellApp* app = GetShellApp()) {
        // The INI file and the application's item texts follow the record here, before the pop,
        // while the input still exists.
        app->m_DevIniData.StoreFileInfoLabel(text.c_str(), index);
        app->SetCommentLabelItemText(index);
        app->SetCommentItemText(index);
    }
    Pop();
}

// --- the comment input -----------------------------------------------------------

CTrInfoTextInput::CTrInfoTextInput(uint16_t index, const QString& comment)
    : CTextInput(QString(), comment, kMaxComment), m_Index(index)
{
    setWindowTitle(StoredLabel(index));
}

void CTrInfoTextInput::OnAccept()
{
    const QString typed = GetText();
    const std::string text = ToRecord(typed);
    // The pop deletes this input: nothing of it is read after.
    const uint16_t index = m_Index;
    // At most 41 characters fit beside the zero. A refused comment also ends the walk, since the
    // next input is opened further down.
    if (text.size() >= kMaxComment) {
        GenerateError(phrase::kErrNameTooLong);
        Pop();
        return;
    }
    CShellApp* app = GetShellApp();
    // The application's copy is made from the converted bytes, so it matches what the record
    // receives and not the typed Unicode text.
    if (app && index < kTraceInfoFields)
        app->m_TraceInfoComments[index] = FromRecord(text.c_str());
    CDocumentary().SetComment(text.c_str(), index);
    // The old input goes before the next one is pushed, so the walk keeps one input on the stack
    // instead of nesting five. Index 3 opens 4; after index 4 the test 5 < 5 fails and the walk
    // ends.
    Pop();
    if (index + 1 < kTraceInfoFields)
        PushTraceInfoCommentInput(static_cast<uint16_t>(index + 1));
}

// --- the commands ----------------------------------------------------------------

void PushTraceInfoDialog()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    app->m_HelpContext = kHelpTraceInfo;
    app->m_DialogStack.Push(new CTraceInfoDia, new CDummySKeyHandler, new CDummyHKeyHandler,
                            new CViewTraceInfoRPGHandler);
}

void PushTraceInfoCommentInput(uint16_t index)
{
    CShellApp* app = GetShellApp();
    // Checked before the knob and the help context are touched, so a refused index changes
    // nothing.
    if (!app || index >= kTraceInfoFields)
        return;
    app->AcknowledgeKnob();
    // The inputs have no help page of their own.
    app->m_HelpContext = 0;
    PushTextInput(new CTrInfoTextInput(index, StoredComment(index)));
}

void PushTraceInfoLabelInput(uint16_t index)
{
    CShellApp* app = GetShellApp();
    if (!app || index >= kTraceInfoFields)
        return;
    app->AcknowledgeKnob();
    app->m_HelpContext = 0;
    PushTextInput(new CTrInfoLabelTextInput(index, StoredLabel(index)));
}

// True means that the command belongs to this group, even if nothing could be opened for want of
// an application.
bool OnTraceInfoCommand(uint32_t command)
{
    if (command == kCmdView) {
        PushTraceInfoDialog();
        return true;
    }
    // The upper bound is exclusive: 33053 + 5 = 33058. Command 33055 gives comment 2.
    if (command >= kCmdFirstComment && command < kCmdFirstComment + kTraceInfoFields) {
        PushTraceInfoCommentInput(static_cast<uint16_t>(command - kCmdFirstComment));
        return true;
    }
    if (command == kCmdLabel0) {
        PushTraceInfoLabelInput(0);
        return true;
    }
    // Label 0 has a number outside this run, hence one entry less and the added 1: the bound is
    // 33050, and 33048 gives 33048 - 33046 + 1 = 3.
    if (command >= kCmdLabel1 && command < kCmdLabel1 + kTraceInfoFields - 1) {
        PushTraceInfoLabelInput(static_cast<uint16_t>(command - kCmdLabel1 + 1));
        return true;
    }
    return false;
}
