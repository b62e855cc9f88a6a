/*
 * Runs an on-screen keyboard that edits one line of text by key click, knob, soft keys or hard
 * keys. The three handlers only translate their input into calls on the shared CTextInput, which
 * holds the buffer, the cursor and the selected key. InsertChar receives the characters from every
 * source and redraws through Refresh; moves over the keys end in HighlightKey. Confirming calls
 * the virtual OnAccept of the concrete dialog, while escape pops the context without it.
 * PushTextInput puts the dialog and its handlers on the stack as one context.
 */
#include "talvern/dialogs/textinput.h"

#include "talvern/phraseids.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int kSoftKey4Item = 192;

// Keyboard geometry (pixels).
constexpr int kKeyWidth = 32;
constexpr int kKeyHeight = 28;
constexpr int kKeyGap = 6;
constexpr int kKeysLeft = 10;
constexpr int kKeysTop = 64;

// The character of key index 0..39.
char KeyChar(int index)
{
    if (index < 26)
        return static_cast<char>('A' + index);
    if (index < 30)
        return " -_#"[index - 26];
    return static_cast<char>('0' + (index - 30));
}

void PopContext()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

}  // namespace

// The initial text is taken whole even when it is longer than the maximum; further characters are
// then refused until enough are deleted. A maximum of 0 leaves the size of the buffer as the only
// limit.
CTextInput::CTextInput(const QString& title, const QString& text, uint16_t maximum) : CTempDia(kTemplateId)
{
    setWindowTitle(title);
    const int keysWidth = 10 * kKeyWidth + 9 * kKeyGap;

    m_edit = new QLineEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->setGeometry(kKeysLeft, 10, keysWidth - 90, 26);
    m_check = new QLabel(QStringLiteral("Check"), this);
    m_check->setGeometry(kKeysLeft + keysWidth - 84, 10, 54, 26);
    m_maximum = new QLabel(QStringLiteral("01"), this);
    m_maximum->setGeometry(kKeysLeft + keysWidth - 28, 10, 28, 26);

    for (int i = 0; i < 40; ++i) {
        const char c = KeyChar(i);
        auto* key = new QPushButton(c == ' ' ? QStringLiteral("Spc") : QString(QChar(c)), this);
        key->setFocusPolicy(Qt::NoFocus);
        // Ten keys to a row: index 13 ('N') is column 3 of row 1, so x = 10 + 3 * 38 = 124 and y =
        // 64 + 34 = 98.
        key->setGeometry(kKeysLeft + (i % 10) * (kKeyWidth + kKeyGap), kKeysTop + (i / 10) * (kKeyHeight + kKeyGap),
                         kKeyWidth, kKeyHeight);
        connect(key, &QPushButton::clicked, this, [this, c] { InsertChar(c); });
        m_keys[i] = key;
    }
    auto* enter = new QPushButton(QStringLiteral("Confirm"), this);
    enter->setFocusPolicy(Qt::NoFocus);
    enter->setGeometry(kKeysLeft + 3 * (kKeyWidth + kKeyGap), kKeysTop + 4 * (kKeyHeight + kKeyGap),
                       4 * kKeyWidth + 3 * kKeyGap, kKeyHeight);
    connect(enter, &QPushButton::clicked, this, [this] { OnAccept(); });
    m_keys[kEnterKey] = enter;

    if (maximum != 0) {
        m_check->setText(GetPhrase(phrase::kTextMaximum));
        enter->setText(GetPhrase(phrase::kSkOk));
        m_maximum->setText(QString::number(maximum));
    }
    // The dialog is already shown: its controls show themselves.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->show();

    const QString saveAs = GetPhrase(phrase::kTitleSaveAs);
    // QString::contains is true for an empty argument, so without the isEmpty test a missing
    // phrase would turn blanks into dots in every dialog.
    m_FileNameMode = !saveAs.isEmpty() && title.contains(saveAs) ? 1 : 0;

    m_Length = static_cast<int32_t>(text.size());
    // The blanks behind the text give the cursor a cell to stand on and let the text grow in
    // place; m_Length alone tells where the text ends.
    m_Buffer = text + QString(kBufferReserve, QChar(' '));
    m_MaxLength = maximum;
    m_Cursor = 0;
    m_InsertMode = 0;
    // The cursor starts on the first character of an initial text, which counts as entered: in
    // insert mode an X typed into "ABC" gives "AXBC".
    m_PendingAdvance = m_Length != 0 ? 1 : 0;
    m_KeyIndex = 0;
    Refresh();
    HighlightKey();
}

CTextInput::~CTextInput() = default;

// Cuts off the reserve blanks, but keeps blanks that were typed, also at the end.
QString CTextInput::GetText() const
{
    return m_Buffer.left(m_Length);
}

QWidget* CTextInput::GetDlgItem(int item) const
{
    switch (item) {
    case kEditItem: return m_edit;
    case kCheckItem: return m_check;
    case kMaximumItem: return m_maximum;
    default: break;
    }
    if (item >= kFirstKeyItem && item <= kEnterItem)
        return m_keys[item - kFirstKeyItem];
    return nullptr;
}

int32_t CTextInput::Limit() const
{
    // The cursor may stand behind the text, on a blank of the buffer, so the
    // text keeps one position free.
    const auto room = static_cast<int32_t>(m_Buffer.size()) - 1;
    return m_MaxLength != 0 ? std::min(m_MaxLength, room) : room;
}

// The one-character selection serves as the cursor mark. It has to follow setText, which clears
// any selection.
void CTextInput::Refresh()
{
    m_edit->setText(m_Buffer);
    m_edit->setSelection(m_Cursor, 1);
}

// Insert mode opens a cell first and then fills it. Overwrite mode replaces the character at the
// cursor and steps right; behind the text it fills the blank and lets OpenGap count it. From an
// empty text, 'A' goes into cell 0, then OpenGap makes length and cursor 1.
void CTextInput::InsertChar(char c)
{
    if (m_FileNameMode && c == ' ')
        c = '.';
    if (m_Length >= Limit())
        return;
    if (m_InsertMode)
        OpenGap();
    PutChar(c);
    if (!m_InsertMode) {
        if (m_Cursor != m_Length)
            CursorRight();
        else
            OpenGap();
    }
}

// Leaves m_Length alone, so a caller that writes behind the text must count the new character
// through OpenGap.
void CTextInput::PutChar(char c)
{
    m_Buffer[m_Cursor] = QChar(c);
    m_PendingAdvance = 1;
    Refresh();
}

// Makes the text one longer with a blank at the cursor. m_PendingAdvance tells where: 1 means the
// cursor's character is entered and the gap goes after it, 0 puts the gap at the cursor itself.
// There is no range check here; InsertChar tests Limit beforehand.
void CTextInput::OpenGap()
{
    if (m_PendingAdvance == 1)
        ++m_Cursor;
    ++m_Length;
    // Runs from the end down, so each character is moved before its cell is overwritten.
    for (int32_t i = m_Length - 1; i >= m_Cursor + 1; --i)
        m_Buffer[i] = m_Buffer[i - 1];
    m_Buffer[m_Cursor] = QChar(' ');
    m_PendingAdvance = 0;
    Refresh();
}

void CTextInput::CursorLeft()
{
    if (m_Cursor > 0) {
        --m_Cursor;
        Refresh();
    }
}

void CTextInput::CursorRight()
{
    if (m_Cursor != m_Length) {
        ++m_Cursor;
        if (m_Cursor == m_Length)
            m_PendingAdvance = 0;
        Refresh();
    } else {
        m_PendingAdvance = 0;
    }
}

// Closes the gap from the right, drawing in the blank kept behind the text. With the cursor behind
// "ABC" nothing shifts; the length drops to 2 and the cursor follows onto the old C, which is
// blanked. An empty text stays empty.
void CTextInput::DeleteChar()
{
    for (int32_t i = m_Cursor; i < m_Length; ++i)
        m_Buffer[i] = m_Buffer[i + 1];
    if (m_Length > 0)
        --m_Length;
    if (m_Cursor > m_Length) {
        m_Cursor = m_Length;
        m_Buffer[m_Length] = QChar(' ');
    }
    // Behind the text there is no character that counts as entered: left
    // set, the next character in insert mode would land past the text.
    if (m_Cursor >= m_Length)
        m_PendingAdvance = 0;
    Refresh();
}

void CTextInput::ToggleInsertMode()
{
    m_InsertMode = !m_InsertMode;
    CShellApp* app = GetShellApp();
    CSKeyPanel* panel = app ? app->GetSKeyPanel() : nullptr;
    // The label names the mode the next press switches to, not the current one.
    if (QPushButton* key4 = panel ? panel->GetDlgItem(kSoftKey4Item) : nullptr)
        key4->setText(GetPhrase(m_InsertMode ? phrase::kSkOverwriteMode : phrase::kSkInsertMode));
}

// Both the old and the new rectangle are invalidated, otherwise the previous mark would stay on
// screen. m_KeyIndex may lie beyond the Enter key after NextRow, hence the clamp before indexing.
void CTextInput::HighlightKey()
{
    update(m_HighlightRect);
    const int key = std::min(m_KeyIndex, kEnterKey);
    m_HighlightRect = m_keys[key]->geometry().adjusted(-2, -2, 2, 2).translated(-1, -1);
    update(m_HighlightRect);
}

void CTextInput::paintEvent(QPaintEvent* event)
{
    CTempDia::paintEvent(event);
    QPainter p(this);
    // The key button paints over this rectangle, leaving a black edge of 3 pixels at the left and
    // top and 1 at the right and bottom.
    p.fillRect(m_HighlightRect, Qt::black);
}

void CTextInput::PressSelectedKey()
{
    if (m_KeyIndex >= kEnterKey)
        OnAccept();  // may pop and delete this dialog's handlers
    else
        InsertChar(KeyChar(m_KeyIndex));
}

// Wraps from the first key to Enter. From an index past Enter, such as 45, it goes to the last
// character key, '9'.
void CTextInput::PrevKey()
{
    --m_KeyIndex;
    if (m_KeyIndex < 0)
        m_KeyIndex = kEnterKey;
    else if (m_KeyIndex > kEnterKey)
        m_KeyIndex = kEnterKey - 1;
    HighlightKey();
}

void CTextInput::NextKey()
{
    // The inner minimum brings an index past Enter to the same value as one step beyond Enter, so
    // both wrap to 0.
    m_KeyIndex = std::min(m_KeyIndex + 1, kEnterKey + 1) % (kEnterKey + 1);
    HighlightKey();
}

// The index is deliberately not clamped: from '5' (35) it becomes 45, which acts as Enter, and
// PrevRow returns to 35 in the same column.
void CTextInput::NextRow()
{
    if (m_KeyIndex < kEnterKey) {
        m_KeyIndex += 10;
        HighlightKey();
    }
}

void CTextInput::PrevRow()
{
    if (m_KeyIndex > 9) {
        m_KeyIndex -= 10;
        HighlightKey();
    }
}

// --- soft keys ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTextInputSKHandler, CSKeyHandler)

CTextInputSKHandler::CTextInputSKHandler(CTextInput* input) : m_pInput(input)
{
    m_LabelPage = kLabelPage;
}

void CTextInputSKHandler::OnSoftKey1() { m_pInput->CursorRight(); }
void CTextInputSKHandler::OnSoftKey2() { m_pInput->CursorLeft(); }
void CTextInputSKHandler::OnSoftKey3() { m_pInput->DeleteChar(); }
void CTextInputSKHandler::OnSoftKey4() { m_pInput->ToggleInsertMode(); }
void CTextInputSKHandler::OnSoftKey5() { PopContext(); }
void CTextInputSKHandler::OnSoftKey6() { m_pInput->OnAccept(); }

// --- hard keys ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTextInputHKHandler, CHKeyHandler)

CTextInputHKHandler::CTextInputHKHandler(CTextInput* input) : m_pInput(input) {}

// The empty overrides here and below make these keys do nothing while a text is being typed.
void CTextInputHKHandler::OnUp() {}
void CTextInputHKHandler::OnDown() {}
void CTextInputHKHandler::OnRight() { m_pInput->CursorRight(); }
void CTextInputHKHandler::OnLeft() { m_pInput->CursorLeft(); }
void CTextInputHKHandler::OnHorizontalIn() { m_pInput->PrevKey(); }
void CTextInputHKHandler::OnHorizontalOut() { m_pInput->NextKey(); }
void CTextInputHKHandler::OnVerticalIn() { m_pInput->NextRow(); }
void CTextInputHKHandler::OnVerticalOut() { m_pInput->PrevRow(); }
void CTextInputHKHandler::OnChar(char c) { m_pInput->InsertChar(c); }

void CTextInputHKHandler::OnBackspace()
{
    m_pInput->CursorLeft();
    m_pInput->DeleteChar();
}

void CTextInputHKHandler::OnInsert() { m_pInput->ToggleInsertMode(); }
void CTextInputHKHandler::OnDelete() { m_pInput->DeleteChar(); }
void CTextInputHKHandler::OnEscape() { PopContext(); }
void CTextInputHKHandler::OnFullTrace() {}
void CTextInputHKHandler::OnNextMarker() {}
void CTextInputHKHandler::OnAroundMarker() {}
void CTextInputHKHandler::OnRunStop() {}
void CTextInputHKHandler::OnTraceEventView() {}
void CTextInputHKHandler::OnPrint() {}
void CTextInputHKHandler::OnAuto() {}
void CTextInputHKHandler::Activate() {}

// --- knob ----------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTextInputRPGHandler, CRPGHandler)

CTextInputRPGHandler::CTextInputRPGHandler(CTextInput* input) : m_pInput(input) {}

// Only the sign of steps counts: a turn of 3 moves one key, like a turn of 1.
void CTextInputRPGHandler::Turn(int16_t steps)
{
    AcknowledgeOwn();
    if (steps < 0)
        m_pInput->PrevKey();
    else
        m_pInput->NextKey();
}

void CTextInputRPGHandler::Push()
{
    // Must precede the key press, after which this object may be gone.
    AcknowledgeOwn();
    m_pInput->PressSelectedKey();  // an accept may delete this handler
}

// The handlers keep plain pointers to the input, so they must not be used after it is deleted.
void PushTextInput(CTextInput* input)
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Push(input, new CTextInputSKHandler(input), new CTextInputHKHandler(input),
                                new CTextInputRPGHandler(input));
}
