// The multi-selection file dialogs: the knob moves a caret over the rows of
// one folder; a press on a file row starts marking, the caret's moves then
// mark (down) or unmark (up) rows from the anchor on, and the next press ends
// the block. Soft key 6 hands the marked names to the dialog's action: copy
// between the hard disk and the floppy, delete, print, assign to the
// Easy-mode user keys, or remove such assignments.
#pragma once

#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/dirlistdia.h"
#include "talvern/phraseids.h"
#include "talvern/shell/handlers.h"

#include <cstdint>
#include <string>

class QLabel;

// The texts under the list of template 184.
inline constexpr int kMultiSelFromLabel = 152;
inline constexpr int kMultiSelToLabel = 153;
inline constexpr int kMultiSelSource = 154;
inline constexpr int kMultiSelDestination = 155;

// The instrument's own printer.
inline constexpr char kBuiltInPrinterName[] = "TPX-5510";

class CMultiSelDia : public CDirListDia {
public:
    static constexpr uint16_t kTemplateId = 184;

    CMultiSelDia();

    // Collects the marked rows and hands them to OnFilesChosen; with none
    // marked, error 333 and the dialog stays.
    void Execute() override;
    void OnDoubleClick() override {}
    void ActivateSelection() override;
    // A mouse click changed the marks: the caret stays where the knob left it.
    void OnSelectionChanged() override;
    void OnFileChosen(const std::string&) override {}
    // Each listing starts without marks, the caret on row 0.
    void ListDirectory(std::string path) override;

    // A positive count moves towards row 0.
    void MoveCaret(int16_t steps);
    // Takes the list and owns it from then on.
    virtual void OnFilesChosen(CFileMarkList* list) = 0;

    int16_t GetCaret() const { return m_Caret; }
    int16_t GetAnchor() const { return m_Anchor; }
    uint32_t IsMarking() const { return m_Marking; }
    bool IsMarked(int row) const;
    void SetMarked(int row, bool marked);
    QLabel* GetLabel(int id) const;

protected:
    void ShowCaret();
    // 154 and 155 for copying from the current device.
    void SetStorageLabels();

    int16_t m_Caret = 0;
    int16_t m_Anchor = 0;
    uint32_t m_Marking = 0;

private:
    QLabel* m_pFrom = nullptr;
    QLabel* m_pTo = nullptr;
    QLabel* m_pSource = nullptr;
    QLabel* m_pDestination = nullptr;
};

class CCopyFilesDia : public CMultiSelDia {
public:
    CCopyFilesDia(const std::string& sourceFolder, const std::string& sourcePath, const std::string& destinationFolder,
                  const std::string& destinationPath);
    // The other device becomes the source.
    void SwapDirection();
    void OnFilesChosen(CFileMarkList* list) override;

    const std::string& GetDestinationFolder() const { return m_DestinationFolder; }
    const std::string& GetDestinationPath() const { return m_DestinationPath; }

private:
    std::string m_DestinationPath;
    std::string m_DestinationFolder;
};

class CDeleteFilesDia : public CMultiSelDia {
public:
    CDeleteFilesDia(const std::string& categoryFolder, const std::string& path);
    void OnFilesChosen(CFileMarkList* list) override;
};

class CPrintTracesDia : public CMultiSelDia {
public:
    CPrintTracesDia(const std::string& categoryFolder, const std::string& path);
    void OnFilesChosen(CFileMarkList* list) override;
};

class CAssignKeyDia : public CMultiSelDia {
public:
    // Lists "CONFIG\" below the root, then adds the macros of "MACROS\".
    CAssignKeyDia(const std::string& rootFolder, const std::string& firstSubFolder);
    void AddDirectory(std::string subFolder) override;
    void OnFilesChosen(CFileMarkList* list) override;
};

class CUnassignKeyDia : public CMultiSelDia {
public:
    explicit CUnassignKeyDia(const std::string& folder);
    void ListAssignedKeys();
    void OnFilesChosen(CFileMarkList* list) override;
};

// --- the knob and soft keys of the file lists --------------------------------------

// Single-selection lists: the knob moves the selection, the press activates.
class CSListRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CSListRPGHandler)
public:
    void Turn(int16_t steps) override;
    void Push() override;
    void Activate() override {}
};

// Multi-selection lists: the knob moves the caret, the press marks.
class CSMultiListRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CSMultiListRPGHandler)
public:
    void Turn(int16_t steps) override;
    void Push() override;
    void Activate() override {}
};

// Soft keys of the multi-selection dialogs: 4 the drive (when the dialog has
// one; the copy dialog swaps), 5 close, 6 act on the marked rows.
class CMultiSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CMultiSKeyHandler)
public:
    static constexpr uint32_t kDrivePage = 14;
    static constexpr uint32_t kPlainPage = 9;

    explicit CMultiSKeyHandler(uint32_t driveKey);

    void OnSoftKey1() override {}
    void OnSoftKey2() override {}
    void OnSoftKey3() override {}
    void OnSoftKey4() override;
    void OnSoftKey5() override;
    void OnSoftKey6() override;

    uint32_t HasDriveKey() const { return m_DriveKey; }

private:
    uint32_t m_DriveKey;
};
