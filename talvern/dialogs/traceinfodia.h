// The trace information of the current trace: five free-text comments under
// five labels, kept in its documentation and saved with the trace file.
//
// CTraceInfoDia shows the five label/comment pairs read-only and is closed
// with its OK button or a knob push. A comment is typed on the on-screen
// keyboard with CTrInfoTextInput, a label with CTrInfoLabelTextInput; a new
// label is also stored in DEVICE.INI, from which every trace takes its labels.
// Accepting comment i (i < 4) opens the input of comment i + 1 at once, so
// the user can walk through all five; cancelling an input ends the walk.
// User-interface thread only.
#pragma once

#include "talvern/dialogs/textinput.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QString>

#include <cstdint>

class QLabel;
class QPushButton;

inline constexpr uint16_t kTraceInfoFields = 5;

class CTraceInfoDia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 187;
    static constexpr int kLabelItems[kTraceInfoFields] = {262, 263, 264, 265, 270};
    static constexpr int kCommentItems[kTraceInfoFields] = {266, 267, 268, 269, 271};
    static constexpr int kOKItem = 1;
    static constexpr int kCancelItem = 2;

    CTraceInfoDia();
    ~CTraceInfoDia() override;

    void OnOK() override;
    void OnCancel() override;

    // The control of a dialog item of the template; null for another item.
    QWidget* GetDlgItem(int item) const;

private:
    QLabel* m_labels[kTraceInfoFields] = {};
    QLabel* m_comments[kTraceInfoFields] = {};
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The dialog's knob: a turn does nothing, a push closes the dialog.
class CViewTraceInfoRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CViewTraceInfoRPGHandler)
public:
    void Turn(int16_t steps) override;
    void Push() override;
};

// Label `index` (0..4) of the trace information.
class CTrInfoLabelTextInput : public CTextInput {
    Q_OBJECT
public:
    // A label is stored in 16 bytes, its terminating zero included.
    static constexpr uint16_t kMaxLabel = 16;

    CTrInfoLabelTextInput(uint16_t index, const QString& label);
    void OnAccept() override;

    uint16_t GetIndex() const { return m_Index; }

private:
    uint16_t m_Index;
};

// Comment `index` (0..4) of the trace information; titled by its label.
class CTrInfoTextInput : public CTextInput {
    Q_OBJECT
public:
    // A comment is stored in 42 bytes, its terminating zero included.
    static constexpr uint16_t kMaxComment = 42;

    CTrInfoTextInput(uint16_t index, const QString& comment);
    void OnAccept() override;

    uint16_t GetIndex() const { return m_Index; }

private:
    uint16_t m_Index;
};

// The "View" command of the trace information: the dialog with no soft keys,
// no hard keys and its own knob.
void PushTraceInfoDialog();
// The comment and label commands: the input of comment or label `index`
// with its stored text and the keyboard's handlers; an index above 4 opens
// nothing.
void PushTraceInfoCommentInput(uint16_t index);
void PushTraceInfoLabelInput(uint16_t index);
// The menu commands of the trace information (33052 view, 33053..33057
// comments 0..4, 33050 and 33046..33049 labels 0..4); false for another
// command, which is left alone.
bool OnTraceInfoCommand(uint32_t command);
