/*
 * Shows one folder of the current storage device in a list box and moves through its sub-folders.
 * InitStorage settles the device and its free-space line, ListDirectory fills the rows and stores
 * the path, and ActivateSelection turns the selected row into a new listing, a cancel or a call of
 * OnFileChosen. m_CategoryFolder and m_Path together name the listed folder, so the category
 * folder must be right before ListDirectory runs. Files pass through the sorted m_pEntries, which
 * outlives the listing, while folders go straight into the list box. The info timer re-arms itself
 * and reports to the shell's current dialog.
 */
#include "talvern/dialogs/dirlistdia.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/iohandle.h"
#include "platform/os/dirsearch.h"
#include "platform/os/paths.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"
#include "talvern/shell/folders.h"
#include "talvern/shell/uiclock.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

uint32_t g_DirListFellBack = 0;
uint32_t g_DirListSlotChanged = 0;
display_mode g_DirListSavedDisplayMode = DISPLAY_TRACE;

namespace {

constexpr const char* kHardDiskRoot = "C:\\";
constexpr const char* kFloppyRoot = "A:\\";
constexpr const char* kFallbackFreeFormat = "%.1f MB";
constexpr std::size_t kStoredPathSize = 256;  // the record's path field is 255 bytes
// Where a list item keeps its row's bytes, name and kind.
constexpr int kTextRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kKindRole = Qt::UserRole + 2;

CShellApp* App()
{
    return GetShellApp();
}

std::string StoredPath(storage_devices device)
{
    CioHandle io;
    char buffer[kStoredPathSize] = {};
    io.GetCurrentPath(buffer, device);
    return buffer;
}

}  // namespace

// Works on bytes: 'a' (97) becomes 'A' (65), while bytes above 127 stay, so multi-byte UTF-8
// sequences are not broken.
std::string UpperName(std::string name)
{
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return name;
}

bool ListableEntry(const os::FoundEntry& e)
{
    const bool dots = e.directory && (e.name == "." || e.name == "..");
    if (!dots && !os::IsPlainName(e.name))
        return false;
    // The 3 covers two brackets and the closing NUL: a folder name of 257 bytes just fills the
    // 260, one of 258 is left out.
    return e.name.size() + 3 <= kDirEntryTextSize;  // cut short, it would name another entry
}

CDirListDia::RowKind CDirListDia::FolderRowKind(const std::string& name)
{
    return name == ".." ? RowKind::Parent : name == "." ? RowKind::Current : RowKind::Folder;
}

// The closing backslash matters: ListingFolder appends the path directly to it, and
// ActivateSelection takes a category folder with that ending for a real folder.
const char* HardDiskFolderOf(uint32_t category)
{
    switch (category) {
    case 1:
        return "C:\\QM6203\\CONFIG\\";
    case 2:
        return "C:\\QM6203\\MACROS\\";
    default:
        return "C:\\QM6203\\TRACES\\";
    }
}

storage_devices CurrentStorageDevice()
{
    CioHandle io;
    return io.GetCurrentStorage() == STORAGE_HARDDISK ? STORAGE_HARDDISK : STORAGE_FLOPPY;
}

// Example: 2,000,000 clusters of 8 sectors of 512 bytes are 8,192,000,000 bytes, more than 32 bits
// hold, and give 7812.5.
double FreeMegabytes(uint32_t freeClusters, uint32_t sectorsPerCluster, uint32_t bytesPerSector)
{
    // Three 32-bit factors can need 96 bits; in double the product stays
    // close enough for a line with one decimal.
    return static_cast<double>(freeClusters) * sectorsPerCluster * bytesPerSector / 1048576.0;
}

CDirListDia::CDirListDia(uint16_t templateId) : CTempDia(templateId)
{
    setWindowTitle(QStringLiteral("Reading directory"));
    auto* layout = new QVBoxLayout(this);
    m_pPathText = new QLabel(this);
    m_pPathText->setObjectName(QString::number(kDirListPathText));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QString::number(kDirListBox));
    m_pList->setSortingEnabled(false);  // rows stay where they are inserted
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pFreeText = new QLabel(this);
    m_pFreeText->setObjectName(QString::number(kDirListFreeText));
    layout->addWidget(m_pPathText);
    layout->addWidget(m_pList, 1);
    layout->addWidget(m_pFreeText);

    // Only the user's own selection changes notify: the dialog's selections
    // go through SelectRow, which blocks them.
    connect(m_pList, &QListWidget::currentRowChanged, this, [this](int) { OnSelectionChanged(); });
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { OnDoubleClick(); });

    BringWindowToTop();
    activateWindow();
    CShellApp* app = App();
    // With the flag set, m_Initialised stays 0 and OnTimer does nothing until InitStorage is
    // called. The constructor lists no folder in either case.
    if (!app || !app->m_SuppressStorageInit)
        InitStorage();
}

CDirListDia::~CDirListDia()
{
    delete m_pEntries;
    m_pEntries = nullptr;
    // The timer's callback holds this object's pointer, so the timer must be killed before the
    // object is gone.
    StopInfoTimer();
}

void CDirListDia::OnCancel()
{
    if (CShellApp* app = App())
        app->m_DialogStack.Pop(1);
}

void CDirListDia::Execute() {}

void CDirListDia::OnDoubleClick()
{
    ActivateSelection();
}

void CDirListDia::OnSelectionChanged() {}

void CDirListDia::AddDirectory(std::string) {}

void CDirListDia::OnFileChosen(const std::string&) {}

bool CDirListDia::FreeSpaceLine(const char* root, QString& line) const
{
    const auto space = os::GetDiskFreeSpace(root);
    if (!space)
        return false;
    const double mb = FreeMegabytes(space->freeClusters, space->sectorsPerCluster, space->bytesPerSector);
    QString fallback;
    FormatString(fallback, kFallbackFreeFormat, mb);
    line = FormatPhrase(GetPhrase(phrase::kDirListFreeSpace), {mb}, fallback);
    return true;
}

void CDirListDia::InitStorage()
{
    g_DirListFellBack = 0;
    const storage_devices device = CurrentStorageDevice();
    QString line;
    if (!FreeSpaceLine(device == STORAGE_HARDDISK ? kHardDiskRoot : kFloppyRoot, line)) {
        if (device == STORAGE_FLOPPY) {
            // No floppy: the dialog goes on with the hard disk.
            GenerateError(phrase::kErrFloppyUnreadable);
            CShellApp* app = App();
            m_CategoryFolder = HardDiskFolderOf(app ? app->m_FileCategory : 0);
            CioHandle io;
            // The switch comes before any listing, because ListDirectory asks CurrentStorageDevice
            // where to store the path; otherwise the hard-disk path would be stored for the
            // floppy.
            io.SetCurrentStorage(STORAGE_HARDDISK);
            m_Path = StoredPath(STORAGE_HARDDISK);
            g_DirListFellBack = 1;
            if (!FreeSpaceLine(kHardDiskRoot, line))
                line = GetPhrase(phrase::kDirListNoFreeSpace);
        } else {
            line = GetPhrase(phrase::kDirListNoFreeSpace);
        }
    }
    m_pFreeText->setText(line);
    m_pList->setFocus();
    // A running info timer would be lost with its id: stop it first.
    StopInfoTimer();
    m_Initialised = 1;
}

// The slot is set before the row is activated, so OnFileChosen runs with the new one. The flag is
// 1 only when the slot really moves: key 2 gives 0 if slot 2 is current and 1 if slot 1 is.
void CDirListDia::SelectSlotOrDrive(uint16_t key)
{
    CDisplayData display;
    g_DirListSavedDisplayMode = display.GetDisplayMode();
    if (key <= 3) {
        CDataObject data;
        if (data.GetCurrentTrace() != key) {
            g_DirListSlotChanged = 1;
            data.SetCurrentTrace(key);
        } else {
            g_DirListSlotChanged = 0;
        }
        ActivateSelection();
        return;
    }
    g_DirListSlotChanged = 0;
    CShellApp* app = App();
    if (app)
        app->m_HelpContext = kDriveSwitchHelpTopic;
    // Category folder and path must switch together with the device, since InitStorage changes
    // them only when it falls back.
    CioHandle io;
    if (CurrentStorageDevice() == STORAGE_FLOPPY) {
        io.SetCurrentStorage(STORAGE_HARDDISK);
        m_CategoryFolder = HardDiskFolderOf(app ? app->m_FileCategory : 0);
        m_Path = StoredPath(STORAGE_HARDDISK);
    } else {
        io.SetCurrentStorage(STORAGE_FLOPPY);
        m_CategoryFolder = kFloppyRoot;
        m_Path = StoredPath(STORAGE_FLOPPY);
    }
    // A fall-back to the hard disk replaces the floppy's path with the hard
    // disk's, so the path is listed after InitStorage.
    InitStorage();
    ListDirectory(m_Path);
}

void CDirListDia::ValidatePath(std::string folder, std::string& path)
{
    ValidateStoredPath(folder, path);
}

// With "C:\QM6203\TRACES\" and path "LAB" this gives "C:\QM6203\TRACES\LAB\". An empty path adds
// no backslash, because a real category folder already ends in one.
std::string CDirListDia::ListingFolder() const
{
    return m_CategoryFolder + m_Path + (m_Path.empty() ? "" : "\\");
}

// Takes the path by value, so m_Path itself can be passed in. Folders go to row 0 as they are
// found; files are collected, sorted and appended after them. If the search finds ".", "..",
// "ALPHA" and "BETA", the rows begin [BETA], [ALPHA], [..], [.]; then [.] is removed, and [..] too
// when the path is empty.
void CDirListDia::ListDirectory(std::string path)
{
    m_Path = std::move(path);
    ValidatePath(m_CategoryFolder, m_Path);

    ClearRows();
    // Summaries that GetFileInfo handed out belong to these entries and are gone from here on.
    delete m_pEntries;
    m_pEntries = new (std::nothrow) CDirEntryList;
    if (!m_pEntries) {
        GenerateError(phrase::kErrNoMemory);
        return;
    }
    const auto found = os::FindEntries(m_CategoryFolder + m_Path + (m_Path.empty() ? "*.*" : "\\*.*"));
    if (!found) {
        GenerateError(phrase::kErrDirectoryUnreadable);
        SelectRow(0);
        return;
    }
    for (const auto& e : *found) {
        if (!ListableEntry(e))
            continue;
        std::unique_ptr<char[]> text(new (std::nothrow) char[kDirEntryTextSize]);
        if (!text) {
            GenerateError(phrase::kErrNoMemory);
            return;
        }
        const std::string upper = UpperName(e.name);
        if (e.directory) {
            std::snprintf(text.get(), kDirEntryTextSize, "[%s]", upper.c_str());
            InsertRow(0, text.get(), FolderRowKind(e.name), upper);
            continue;
        }
        std::snprintf(text.get(), kDirEntryTextSize, "%s", upper.c_str());
        // The entry takes over the text buffer. Its summary stays unread until GetFileInfo asks
        // for it, so the listing itself opens no file here.
        std::unique_ptr<CDirEntry> entry(new (std::nothrow) CDirEntry(std::move(text), kDirEntryNotRead, nullptr));
        if (!entry) {
            GenerateError(phrase::kErrNoMemory);
            return;
        }
        m_pEntries->InsertSorted(std::move(entry));
    }
    for (int i = 0; i < m_pEntries->GetSize(); ++i)
        InsertRow(-1, m_pEntries->GetAt(i)->GetName(), RowKind::File, m_pEntries->GetAt(i)->GetName());

    // The category folder is the top: there is no way up from it. The rows
    // go by their kind: a folder named "..]" or a file "[..]" stays.
    if (m_Path.empty())
        RemoveFirstRow(RowKind::Parent);
    RemoveFirstRow(RowKind::Current);
    SelectRow(0);
    m_pPathText->setText(QString::fromUtf8(m_Path));
    // Too long a path or a lock time-out keeps the stored path as it was.
    CioHandle io;
    io.SetCurrentPath(m_Path.c_str(), CurrentStorageDevice());
}

void CDirListDia::ActivateSelection()
{
    const int row = GetSelectedRow();
    if (row < 0) {
        OnCancel();
        return;
    }
    const std::string name = GetRowName(row);
    switch (GetRowKind(row)) {
    case RowKind::Parent: {
        const std::size_t last = m_Path.rfind('\\');
        // From "LAB\DAY1" the cut gives "LAB"; from "LAB", which has no backslash, it gives the
        // empty path, that is the category folder.
        ListDirectory(last == std::string::npos ? std::string() : m_Path.substr(0, last));
        return;
    }
    case RowKind::Folder:
    case RowKind::Current:
        ListDirectory(m_Path.empty() ? name : m_Path + "\\" + name);
        return;
    case RowKind::File:
        // Only plain names were listed; the check keeps it so.
        if (os::IsPlainName(name))
            OnFileChosen(ListingFolder() + name);
        return;
    case RowKind::Text:
    case RowKind::Action:
        break;
    }
    if (QString::fromUtf8(name) == GetPhrase(phrase::kDirListCloseRow)) {
        OnCancel();
        return;
    }
    // A row of a list that is not a folder (the printers) goes as it is; in
    // a folder a row of the dialog's own names no file.
    const bool inFolder = !m_CategoryFolder.empty() && m_CategoryFolder.back() == '\\';
    if (inFolder && !os::IsPlainName(name))
        return;
    OnFileChosen(ListingFolder() + name);
}

// Ticks go to the shell's current dialog, which may be another one than the timer's owner; if it
// is not a CDirListDia, the tick does nothing.
void CDirListDia::OnTimer()
{
    if (m_Initialised != 1)
        return;
    CShellApp* app = App();
    if (auto* top = app ? dynamic_cast<CDirListDia*>(app->m_pCurrentDialog) : nullptr)
        top->OnSelectionChanged();
}

// A negative interval still stops the running timer before it is refused. Id 0 means no timer, so
// the result tells whether arming worked.
bool CDirListDia::StartInfoTimer(int milliseconds)
{
    StopInfoTimer();
    if (milliseconds < 0)
        return false;
    ArmInfoTimer(milliseconds);
    return m_InfoTimerId != 0;
}

void CDirListDia::ArmInfoTimer(int milliseconds)
{
    CShellApp* app = App();
    if (!app)
        return;
    // A system timer ticks until it is killed: the tick arms the next one
    // before it runs, so that the pane's own kill ends it.
    m_InfoTimerId = app->Clock().StartTimer(std::chrono::milliseconds(milliseconds), [this, milliseconds] {
        // The fired timer's id is spent; cleared first, it stays 0 if no new timer can be armed.
        // If OnTimer leads to StopInfoTimer on this dialog, that kills the timer just armed.
        m_InfoTimerId = 0;
        ArmInfoTimer(milliseconds);
        OnTimer();
    });
}

void CDirListDia::StopInfoTimer()
{
    if (m_InfoTimerId != 0)
        if (CShellApp* app = App())
            app->Clock().KillTimer(m_InfoTimerId);
    m_InfoTimerId = 0;
}

int CDirListDia::GetRowCount() const
{
    return m_pList->count();
}

std::string CDirListDia::GetRowText(int row) const
{
    const QListWidgetItem* item = m_pList->item(row);
    return item ? item->data(kTextRole).toByteArray().toStdString() : std::string();
}

std::string CDirListDia::GetRowName(int row) const
{
    const QListWidgetItem* item = m_pList->item(row);
    return item ? item->data(kNameRole).toByteArray().toStdString() : std::string();
}

CDirListDia::RowKind CDirListDia::GetRowKind(int row) const
{
    const QListWidgetItem* item = m_pList->item(row);
    return item ? static_cast<RowKind>(item->data(kKindRole).toInt()) : RowKind::Text;
}

// Qt's current row may be unselected, so both states are asked; ActivateSelection treats -1 as a
// cancel.
int CDirListDia::GetSelectedRow() const
{
    const int row = m_pList->currentRow();
    const QListWidgetItem* item = m_pList->item(row);
    return item && item->isSelected() ? row : -1;
}

void CDirListDia::InsertRow(int row, const std::string& text)
{
    InsertRow(row, text, RowKind::Text, text);
}

// The display string may replace bytes that are not valid UTF-8, so the exact bytes are kept in
// the item's roles. The list box owns the item once it is inserted.
void CDirListDia::InsertRow(int row, const std::string& text, RowKind kind, const std::string& name)
{
    const QSignalBlocker block(m_pList);
    if (row < 0 || row > m_pList->count())
        row = m_pList->count();
    auto* item = new QListWidgetItem(QString::fromUtf8(text));
    item->setData(kTextRole, QByteArray::fromStdString(text));
    item->setData(kNameRole, QByteArray::fromStdString(name));
    item->setData(kKindRole, static_cast<int>(kind));
    m_pList->insertItem(row, item);
}

// takeItem hands ownership back, hence the delete; for a row out of range it gives null and
// nothing happens. Signals are blocked because removing the current row makes Qt choose another.
void CDirListDia::RemoveRow(int row)
{
    const QSignalBlocker block(m_pList);
    delete m_pList->takeItem(row);
}

// Row 0 of an empty list is out of range and clears the selection, so ListDirectory can ask for it
// unchecked.
void CDirListDia::SelectRow(int row)
{
    const QSignalBlocker block(m_pList);
    if (row >= 0 && row < m_pList->count())
        m_pList->setCurrentRow(row);
    else
        m_pList->setCurrentRow(-1);
}

// Stops after one removal: the rows below have moved up, so going on with the next r would skip
// one.
void CDirListDia::RemoveFirstRow(RowKind kind)
{
    for (int r = 0; r < GetRowCount(); ++r)
        if (GetRowKind(r) == kind) {
            RemoveRow(r);
            return;
        }
}

void CDirListDia::ClearRows()
{
    const QSignalBlocker block(m_pList);
    m_pList->clear();
}
