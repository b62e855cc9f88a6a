// Base of every file dialog: one folder of the hard disk or the floppy in a
// list box, worked with the knob, the soft keys and the mouse.
//
// The dialog keeps the drive model: the current storage device (in the
// shared record), the category folder ("C:\QM6203\TRACES\" and the like on
// the hard disk, "A:\" on the floppy) and the path below it, with the free
// space of the device. A listing shows the sub-folders first ("[NAME]",
// reverse order of the search) and then the files in byte order of their
// upper-cased names; activating a folder row moves into it or, for "[..]",
// back out, never above the category folder. A chosen file row goes to the
// derived dialog as category folder + path + name.
//
// Names from the disk never lead out of the category folder: entries whose
// names hold a separator, a drive colon, control characters or nothing but
// dots are not listed, and a stored path made of anything but such plain
// names is taken as the category folder itself.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/dialogs/dirlistentry.h"
#include "talvern/phraseids.h"
#include "talvern/shell/tempdia.h"

#include <cstdint>
#include <string>

class QLabel;
class QListWidget;

// Controls of the file dialogs' templates (146, 182, 184).
inline constexpr int kDirListBox = 120;
inline constexpr int kDirListPathText = 150;
inline constexpr int kDirListFreeText = 151;

inline constexpr uint32_t kDriveSwitchHelpTopic = 1000000109;

// One file dialog is open at a time; these outlive it for the dialog that
// follows. Set when InitStorage had to leave the floppy for the hard disk:
extern uint32_t g_DirListFellBack;
// Set by a trace-slot key that chose another slot:
extern uint32_t g_DirListSlotChanged;
// The display mode when a slot or drive key was pressed:
extern display_mode g_DirListSavedDisplayMode;

// The hard-disk folder of a file category (0 traces, 1 settings, 2 macros,
// anything else the traces), with its closing backslash.
const char* HardDiskFolderOf(uint32_t category);
// The device the dialogs work on: the hard disk for 2, the floppy otherwise.
storage_devices CurrentStorageDevice();
// Megabytes free of a disk; the product is taken in 64 bits, so a disk with
// more than 4 GB free does not wrap.
double FreeMegabytes(uint32_t freeClusters, uint32_t sectorsPerCluster, uint32_t bytesPerSector);

namespace os {
struct FoundEntry;
}

// A name as the lists show it: ASCII letters upper-cased, the rest as it is.
std::string UpperName(std::string name);
// Whether a listing shows the entry: "." and ".." as folders, otherwise only
// a plain name that fits a row; any other could lead out of the folder once
// it is joined to the path.
bool ListableEntry(const os::FoundEntry& entry);

class CDirListDia : public CTempDia {
public:
    explicit CDirListDia(uint16_t templateId);
    ~CDirListDia() override;
    CDirListDia(const CDirListDia&) = delete;
    CDirListDia& operator=(const CDirListDia&) = delete;

    // Pops this dialog's UI context, relabelling the soft keys.
    void OnCancel() override;

    virtual void Execute();
    virtual void OnDoubleClick();
    // Keys 0..3 choose that trace slot and activate the selected row; 4 and
    // above switch between hard disk and floppy.
    virtual void SelectSlotOrDrive(uint16_t key);
    virtual void ActivateSelection();
    virtual void OnSelectionChanged();
    virtual void ListDirectory(std::string path);
    virtual void AddDirectory(std::string subFolder);
    // The chosen file row: category folder + path + row text.
    virtual void OnFileChosen(const std::string& fullPath);

    void InitStorage();
    // path := "" when it does not name a folder below `folder`.
    static void ValidatePath(std::string folder, std::string& path);
    void OnTimer();

    const std::string& GetPath() const { return m_Path; }
    const std::string& GetCategoryFolder() const { return m_CategoryFolder; }
    void SetCategoryFolder(std::string folder) { m_CategoryFolder = std::move(folder); }
    // category folder + path, with a closing backslash unless the path is empty.
    std::string ListingFolder() const;
    CDirEntryList* GetEntries() const { return m_pEntries; }
    uint32_t IsInitialised() const { return m_Initialised; }

    // What a row stands for. Activation goes by the kind, never by the text,
    // so that a file named "[X].SOR" is a file.
    enum class RowKind {
        Text,     // a row of the dialog's own (close row, a list entry that is no file)
        File,     // a file of the listed folder
        Folder,   // a sub-folder, shown "[NAME]"
        Parent,   // "[..]"
        Current,  // "[.]"
        Action,   // a row of the dialog's own that acts on the folder listed
    };

    // The rows of list 120. A row's text and name are kept as the bytes they
    // were made from, so that a name that is not valid UTF-8 still finds its
    // file; the name is the file's or folder's own (no brackets).
    int GetRowCount() const;
    std::string GetRowText(int row) const;
    std::string GetRowName(int row) const;
    RowKind GetRowKind(int row) const;
    int GetSelectedRow() const;
    void InsertRow(int row, const std::string& text);  // row -1 or past the end: appended; kind Text
    void InsertRow(int row, const std::string& text, RowKind kind, const std::string& name);
    void RemoveRow(int row);
    // Selects without the selection-change notification, as a program's own
    // selection does not notify.
    void SelectRow(int row);
    void ClearRows();

    // The kind of a folder's row by its name on disk.
    static RowKind FolderRowKind(const std::string& name);
    // Removes the first row of that kind, if any.
    void RemoveFirstRow(RowKind kind);

    QListWidget* GetListBox() const { return m_pList; }
    QLabel* GetPathText() const { return m_pPathText; }
    QLabel* GetFreeText() const { return m_pFreeText; }

    // The info-pane timer, on the shell's clock: each tick calls OnTimer
    // until it is stopped. Starting replaces a running one; false when no
    // timer could be had.
    bool StartInfoTimer(int milliseconds);
    void StopInfoTimer();
    bool InfoTimerRunning() const { return m_InfoTimerId != 0; }
    uint32_t GetSwapFlag() const { return m_SwapFlag; }

protected:

    uint32_t m_SwapFlag = 0;
    uint32_t m_InfoTimerId = 0;
    std::string m_Path;
    std::string m_CategoryFolder;
    CDirEntryList* m_pEntries = nullptr;
    uint32_t m_Initialised = 0;

private:
    // The free-space line of the root, or false when its space is unknown.
    bool FreeSpaceLine(const char* root, QString& line) const;
    void ArmInfoTimer(int milliseconds);

    QListWidget* m_pList = nullptr;
    QLabel* m_pPathText = nullptr;
    QLabel* m_pFreeText = nullptr;
};
