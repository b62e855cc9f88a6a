// The on-screen keyboard: every name or text the user types is entered here,
// with the knob over 40 character keys and Enter, with the cursor, editing
// and character keys, with the soft keys or with the mouse.
//
// The keyboard does not know what the text is for: each use derives from it
// and supplies OnAccept, which reads the text through GetText and pops the
// context when it is done. A text input is opened by pushing it with a new
// CTextInputSKHandler, CTextInputHKHandler and CTextInputRPGHandler on it;
// the dialog stack then owns all four.
//
// The edit buffer is the initial text followed by 255 blanks; the text never
// grows beyond it (nor beyond the maximum length, when one is given).
// User-interface thread only.
#pragma once

#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QRect>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

// Unlike most stacked dialogs the keyboard has a class of its own: its uses
// report "CTextInput" (metaObject()->className()).
class CTextInput : public CTempDia {
    Q_OBJECT
public:
    static constexpr uint16_t kTemplateId = 133;
    static constexpr int kEditItem = 130;
    static constexpr int kCheckItem = 131;     // "maximum" caption
    static constexpr int kMaximumItem = 132;   // the maximum length
    static constexpr int kFirstKeyItem = 133;  // 'A'; the keys run to 172
    static constexpr int kEnterItem = 173;
    static constexpr int kEnterKey = 40;       // key index of Enter (41..49 too)
    static constexpr int kBufferReserve = 255;

    // maximum 0: no maximum.
    CTextInput(const QString& title, const QString& text, uint16_t maximum);
    ~CTextInput() override;

    // The typed text (the first length characters of the buffer).
    QString GetText() const;
    // The use's action on the text; the Enter button, soft key 6 and a knob
    // push on the Enter key call it.
    virtual void OnAccept() = 0;

    void InsertChar(char c);
    void CursorLeft();
    void CursorRight();
    void DeleteChar();
    void ToggleInsertMode();
    void PressSelectedKey();
    void PrevKey();
    void NextKey();
    void NextRow();
    void PrevRow();
    void HighlightKey();

    int32_t GetCursor() const { return m_Cursor; }
    int32_t GetLength() const { return m_Length; }
    int32_t GetKeyIndex() const { return m_KeyIndex; }
    int32_t GetInsertMode() const { return m_InsertMode; }
    int32_t GetFileNameMode() const { return m_FileNameMode; }
    QRect GetHighlightRect() const { return m_HighlightRect; }
    // The control of a dialog item of the template; null for another item.
    QWidget* GetDlgItem(int item) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenGap();
    void PutChar(char c);
    void Refresh();
    // The most characters the text may hold now.
    int32_t Limit() const;

    QString m_Buffer;
    int32_t m_InsertMode = 0;
    // The character under the cursor counts as entered: the next one typed
    // in insert mode goes after it.
    int32_t m_PendingAdvance = 0;
    int32_t m_FileNameMode = 0;
    int32_t m_Cursor = 0;
    int32_t m_Length = 0;
    int32_t m_MaxLength = 0;
    int32_t m_KeyIndex = 0;
    QRect m_HighlightRect;

    QLineEdit* m_edit = nullptr;
    QLabel* m_check = nullptr;
    QLabel* m_maximum = nullptr;
    QPushButton* m_keys[41] = {};  // 40 character keys and Enter
};

class CTextInputSKHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CTextInputSKHandler)
public:
    static constexpr uint32_t kLabelPage = 5;
    explicit CTextInputSKHandler(CTextInput* input);

    void OnSoftKey1() override;
    void OnSoftKey2() override;
    void OnSoftKey3() override;
    void OnSoftKey4() override;
    void OnSoftKey5() override;
    void OnSoftKey6() override;

private:
    CTextInput* m_pInput;
};

class CTextInputHKHandler : public CHKeyHandler {
    DECLARE_DYNAMIC(CTextInputHKHandler)
public:
    explicit CTextInputHKHandler(CTextInput* input);

    void OnUp() override;
    void OnDown() override;
    void OnRight() override;
    void OnLeft() override;
    void OnHorizontalIn() override;
    void OnHorizontalOut() override;
    void OnVerticalIn() override;
    void OnVerticalOut() override;
    void OnChar(char c) override;
    void OnBackspace() override;
    void OnInsert() override;
    void OnDelete() override;
    void OnEscape() override;
    void OnFullTrace() override;
    void OnNextMarker() override;
    void OnAroundMarker() override;
    void OnRunStop() override;
    void OnTraceEventView() override;
    void OnPrint() override;
    void OnAuto() override;
    void Activate() override;

private:
    CTextInput* m_pInput;
};

class CTextInputRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CTextInputRPGHandler)
public:
    explicit CTextInputRPGHandler(CTextInput* input);

    // One key per knob message, whatever its step count.
    void Turn(int16_t steps) override;
    void Push() override;

private:
    CTextInput* m_pInput;
};

// Pushes `input` with its three handlers as the top UI context.
void PushTextInput(CTextInput* input);
