// The yes/no questions asked before an action that deletes, overwrites,
// formats, changes the operating mode or leaves the current view, and the
// button-less prompt shown while an event is placed by hand.
//
// A question is a small modeless dialog with a text and two buttons, the yes
// side (item 1) and the no side (item 2), and a mark beside the button the
// knob would confirm. It is opened by PushQuestion: the question with a
// CConfRPGHandler, a CDummyHKeyHandler and a CDummySKeyHandler, so that only
// the knob, Enter and the mouse answer it. Each question's OnOK and OnCancel
// say what its buttons do; a question whose answer ends the flow that asked
// it pops twice, closing the dialog beneath it as well.
//
// File paths are the instrument's ("C:\QM6203\TRACES\X.SOR"); folders end
// with their '\'. User-interface thread only.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/shell/childdia.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class CTextInput;
class QLabel;
class QPushButton;

// Marked file names of one folder (its instrument path, ending in '\'), in
// ascending row order, handed with its ownership to the action or question
// that acts on them.
class CFileMarkList {
public:
    explicit CFileMarkList(const QString& folder = {}) : m_Folder(folder) {}

    QString GetFolder() const { return m_Folder; }
    QString GetDirectory() const { return m_Folder; }
    void SetDirectory(const QString& folder) { m_Folder = folder; }
    const QStringList& GetNames() const { return m_Names; }
    int GetSize() const { return static_cast<int>(m_Names.size()); }
    void Add(const QString& name) { m_Names.append(name); }

private:
    QString m_Folder;
    QStringList m_Names;
};

class CConfDia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 135;
    static constexpr int kTextItem = 200;
    static constexpr int kYesItem = 1;
    static constexpr int kNoItem = 2;
    static constexpr int kMarkWidth = 10;
    static constexpr int kMarkHeight = 19;

    // show: every question true; the event prompt shows itself later.
    explicit CConfDia(bool show);
    ~CConfDia() override;

    // Both pop the question.
    void OnOK() override;
    void OnCancel() override;

    // Asks for a repaint of the mark where it stands now.
    void RedrawMark();
    // 1: the mark is at the yes button, 0: at the no button.
    int32_t GetSelection() const { return m_Selection; }
    void ToggleSelection() { m_Selection = !m_Selection; }
    QRect GetMarkRect() const;
    // The control of a dialog item; null for another item.
    QWidget* GetDlgItem(int item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Text of item 200, window title and button labels from phrases.
    void SetPhrases(unsigned text, unsigned title, unsigned yes, unsigned no);
    void SetText(const QString& text);

    int32_t m_Selection = 0;
    QPixmap m_MarkIcon;

private:
    QLabel* m_text = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
};

class CConfRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CConfRPGHandler)
public:
    explicit CConfRPGHandler(CConfDia* dialog) : m_pDialog(dialog) {}

    // One toggle of the mark per knob message, whatever its steps.
    void Turn(int16_t steps) override;
    // The marked button's operation.
    void Push() override;

private:
    CConfDia* m_pDialog;
};

// Pushes the question with its knob handler and the two dummy key handlers.
void PushQuestion(CConfDia* question);

// --- the questions -----------------------------------------------------------

class CExpertModeConfDia : public CConfDia {
public:
    CExpertModeConfDia();
    void OnOK() override;
    void OnCancel() override;
};

// Save As found the file: yes runs the text input's accept again, which now
// saves over the file (the save replaces it in one step), no closes the text
// input too.
class COverwriteConfDia : public CConfDia {
public:
    COverwriteConfDia(const QString& path, CTextInput* input);
    void OnOK() override;
    void OnCancel() override;

private:
    QString m_Path;
    CTextInput* m_pInput;  // not owned; beneath this question on the stack
};

class CFormatFloppyConfDia : public CConfDia {
public:
    explicit CFormatFloppyConfDia(int32_t highDensity);
    void OnOK() override;

private:
    int32_t m_HighDensity;
};

class CDeleteTraceConfDia : public CConfDia {
public:
    explicit CDeleteTraceConfDia(const QString& path);
    void OnOK() override;
    void OnCancel() override;

private:
    QString m_Path;
};

// The window the copy and delete loops show their progress in (items 228:
// the file at hand, 229: the last file that failed).
class CFileProgressDia : public CChildDia {
public:
    static constexpr uint16_t kTemplateId = 185;
    static constexpr int kFileItem = 228;
    static constexpr int kFailureItem = 229;
    CFileProgressDia();
    void SetDlgItemText(int item, const QString& text);

private:
    QLabel* m_file;
    QLabel* m_failure;
};

// Base of the two list questions: runs the loop over the marked files.
class CFileListConfDia : public CConfDia {
public:
    void OnCancel() override;

protected:
    explicit CFileListConfDia(CFileMarkList* list);
    // A progress line of the loop (item 228 or 229).
    virtual void SetProgressText(CFileProgressDia& progress, int item, const QString& text);
    // Every file of the list, in list order: before (phrase with the name),
    // the action, on failure the failed phrase; error when any failed. Then
    // the progress window and the list go, and both dialogs close.
    void RunLoop(unsigned before, unsigned failed, int error, const std::function<bool(const QString& name)>& action);

    std::unique_ptr<CFileMarkList> m_pList;
};

// The loop of a list question, also run without one: for every name of the
// list, `before` with the name in the file line, the action, and `failed`
// with the name in the failure line when it fails; error when any failed.
void RunFileProgress(const CFileMarkList& list, unsigned before, unsigned failed, int error,
                     const std::function<bool(const QString& name)>& action,
                     const std::function<void(CFileProgressDia&, int, const QString&)>& show);
// Copies folder `from` + name to folder `to` + name (instrument paths); an
// existing file is replaced only with `overwrite`.
bool CopyFileInto(const QString& from, const QString& to, const QString& name, bool overwrite);

class CCopyFilesConfDia : public CFileListConfDia {
public:
    CCopyFilesConfDia(CFileMarkList* list, const QString& destination);
    void OnOK() override;

private:
    QString m_Destination;
};

class CDeleteFilesConfDia : public CFileListConfDia {
public:
    explicit CDeleteFilesConfDia(CFileMarkList* list);
    void OnOK() override;
};

class CDeleteDirConfDia : public CConfDia {
public:
    explicit CDeleteDirConfDia(const QString& folder);
    void OnOK() override;
    void OnCancel() override;

private:
    QString m_Folder;
};

// Empties the folder (an instrument path): files are deleted, sub-folders
// emptied and removed; the first failure ends the walk. A read-only file
// cannot be deleted, as on the instrument.
bool DeleteDirectoryTree(const QString& folder);

class CEventNearbyConfDia : public CConfDia {
public:
    explicit CEventNearbyConfDia(int32_t kind);
    void OnOK() override;
    void OnCancel() override;

private:
    int32_t m_Kind;
};

class CEventAtPositionConfDia : public CConfDia {
public:
    explicit CEventAtPositionConfDia(int32_t kind);
    void OnOK() override;
    void OnCancel() override;

private:
    int32_t m_Kind;
};

class CLandmarkConfDia : public CConfDia {
public:
    explicit CLandmarkConfDia(uint32_t position);  // mm
    void OnOK() override;
    void OnCancel() override;

private:
    uint32_t m_Position;
};

class CDeleteObjectConfDia : public CConfDia {
public:
    // kind: OUT_EVENT, OUT_LANDMARK or OUT_EVENT_COMMENT; all: every object
    // of the kind, else the one near the position.
    CDeleteObjectConfDia(uint32_t position, const QString& text, eOutputEventTyp kind, uint8_t all);
    void OnOK() override;

private:
    eOutputEventTyp m_Kind;
    uint32_t m_Position;
    uint8_t m_All;
};

class CChartModeConfDia : public CConfDia {
public:
    explicit CChartModeConfDia(int32_t returnLossChart);
    void OnOK() override;

private:
    int32_t m_ReturnLossChart;
};

// Yes opens the network set-up over the warning, which stays beneath it.
class CNetworkWarningConfDia : public CConfDia {
public:
    CNetworkWarningConfDia();
    void OnOK() override;
};

// The prompt while an event is placed by hand: no buttons, no knob of its
// own; the handlers the frame pushes with it answer through OnOK and
// OnCancel. The first OK takes the reflectance markers, the second the
// splice markers and commits the event.
class CMarkerInfoDia : public CConfDia {
public:
    CMarkerInfoDia(const QString& text, const QString& caption, int32_t firstStep);
    void SetText(const QString& text) { CConfDia::SetText(text); }
    void OnOK() override;
    void OnCancel() override;

    int32_t GetFirstStep() const { return m_FirstStep; }

private:
    SpliceMarker_st m_Splice{};
    ReflexMarker_st m_Reflex{};
    int32_t m_FirstStep;
};
