// The trace list: the file dialog of the trace files, with a close row on
// top of one sorted list and, beside it, a pane that shows the selected trace
// file's kind, date and time, range, pulse width, wavelength and comment,
// read from the file without loading it (once per listing).
//
// Two dialogs use it: the open dialog loads the chosen file into the current
// trace slot (soft keys 1..4 choose the slot first), the delete dialog asks
// before it deletes the chosen file. On the floppy the knob handler waits
// until the knob has rested 1000 ms before the pane reads a file, so turning
// through a floppy listing reads only the file the knob stops on.
#pragma once

#include "talvern/dialogs/dirlistdia.h"
#include "talvern/phraseids.h"
#include "talvern/shell/handlers.h"

#include <QFont>

#include <cstdint>
#include <string>

class QGroupBox;
class QLabel;

// Controls of template 146 besides the list, the path and the free space.
inline constexpr int kTraceListPaneBox = 217;
inline constexpr int kTraceListTypeText = 212;
inline constexpr int kTraceListDateLabel = 215;
inline constexpr int kTraceListDateText = 214;
inline constexpr int kTraceListTimeText = 213;
inline constexpr int kTraceListRangeText = 146;
inline constexpr int kTraceListPulseSymbol = 203;
inline constexpr int kTraceListPulseText = 117;
inline constexpr int kTraceListWaveSymbol = 205;
inline constexpr int kTraceListWaveText = 118;
inline constexpr int kTraceListCommentText = 280;

// The floppy's pane waits this long after the last knob step.
inline constexpr int kTraceListRestMs = 1000;

// The kind line of a trace file's summary (kind 1..4 of the entry; the trace
// type of a QM-Bellcore file picks its model).
QString TraceKindText(int32_t kind, uint16_t traceType);
// The comment as the pane shows it: at most the 42 characters the summary
// has room for, also when the file gave no terminating zero.
QString PaneComment(const char (&comment)[42]);

class CTraceListDia : public CDirListDia {
public:
    static constexpr uint16_t kTemplateId = 146;

    CTraceListDia();
    ~CTraceListDia() override;

    void ListDirectory(std::string path) override;
    void OnSelectionChanged() override;

    QLabel* GetPaneText(int id) const;
    QGroupBox* GetPaneBox() const { return m_pPaneBox; }

private:
    void ClearPane();

    QGroupBox* m_pPaneBox = nullptr;
    QLabel* m_pType = nullptr;
    QLabel* m_pDateLabel = nullptr;
    QLabel* m_pDate = nullptr;
    QLabel* m_pTime = nullptr;
    QLabel* m_pRange = nullptr;
    QLabel* m_pPulseSymbol = nullptr;
    QLabel* m_pPulse = nullptr;
    QLabel* m_pWaveSymbol = nullptr;
    QLabel* m_pWave = nullptr;
    QLabel* m_pComment = nullptr;
};

class COpenTraceDia : public CTraceListDia {
public:
    COpenTraceDia(const std::string& categoryFolder, const std::string& path);
    // Loads the file into the current slot (the frame's LoadTrace, which
    // closes the dialog when it loads); the event table stays shown for a
    // slot a soft key chose.
    void OnFileChosen(const std::string& fullPath) override;
};

class CDeleteTraceDia : public CTraceListDia {
public:
    CDeleteTraceDia(const std::string& categoryFolder, const std::string& path);
    // Asks first; the question's yes deletes the file and closes both.
    void OnFileChosen(const std::string& fullPath) override;
};

// The knob of the trace list: moves the selection; the pane follows at once
// on the hard disk, 1000 ms after the last step on the floppy.
class CSTraceListRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CSTraceListRPGHandler)
public:
    void Turn(int16_t steps) override;
    void Push() override;
    // The knob driver keeps the dividend the previous handler gave it.
    void Activate() override {}
};
