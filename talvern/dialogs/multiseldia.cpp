/*
 * Runs the lists in which several rows can be marked, and the knob and soft keys that drive the
 * list dialogs. Turning the knob moves a caret, pushing it opens a folder or starts and ends a run
 * of marks, and Execute gathers the marked rows into a list on the heap. OnFilesChosen takes
 * ownership of that list and works through it or passes it to a question, so Execute leaves it
 * alone afterwards. The Easy-mode dialogs edit the shell's user-key table and keep the panel's key
 * count and the stored names in step.
 */
#include "talvern/dialogs/multiseldia.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/filelist.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/printersettings.h"
#include "platform/os/dirsearch.h"
#include "platform/os/paths.h"
#include "talvern/shell/folders.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>
#include <new>

namespace {


CShellApp* App()
{
    return GetShellApp();
}

void PopTop()
{
    if (CShellApp* app = App())
        app->m_DialogStack.Pop(1);
}

// The storage names of 154 (source) and 155 (destination) when copying from
// the current device.
void StorageNames(QLabel* source, QLabel* destination)
{
    // The two names are always opposites. Any device other than the hard disk is shown as the
    // floppy.
    const bool hardDisk = CurrentStorageDevice() == STORAGE_HARDDISK;
    source->setText(GetPhrase(hardDisk ? phrase::kStorageHardDisk : phrase::kStorageFloppy));
    destination->setText(GetPhrase(hardDisk ? phrase::kStorageFloppy : phrase::kStorageHardDisk));
}

QLabel* TemplateText(QWidget* parent, int id)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    return label;
}

}  // namespace

// --- the multi-selection list ---------------------------------------------------

CMultiSelDia::CMultiSelDia() : CDirListDia(kTemplateId)
{
    GetListBox()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* texts = new QWidget(this);
    auto* grid = new QGridLayout(texts);
    grid->setContentsMargins(0, 0, 0, 0);
    m_pFrom = TemplateText(texts, kMultiSelFromLabel);
    m_pTo = TemplateText(texts, kMultiSelToLabel);
    m_pSource = TemplateText(texts, kMultiSelSource);
    m_pDestination = TemplateText(texts, kMultiSelDestination);
    grid->addWidget(m_pFrom, 0, 0);
    grid->addWidget(m_pSource, 0, 1);
    grid->addWidget(m_pTo, 1, 0);
    grid->addWidget(m_pDestination, 1, 1);
    layout()->addWidget(texts);
}

QLabel* CMultiSelDia::GetLabel(int id) const
{
    switch (id) {
    case kMultiSelFromLabel: return m_pFrom;
    case kMultiSelToLabel: return m_pTo;
    case kMultiSelSource: return m_pSource;
    case kMultiSelDestination: return m_pDestination;
    default: return nullptr;
    }
}

bool CMultiSelDia::IsMarked(int row) const
{
    const QListWidgetItem* item = GetListBox()->item(row);
    return item && item->isSelected();
}

void CMultiSelDia::SetMarked(int row, bool marked)
{
    // The widget's signals are held back so that marking from code is not reported as a selection
    // change by the user.
    const QSignalBlocker block(GetListBox());
    if (QListWidgetItem* item = GetListBox()->item(row))
        item->setSelected(marked);
}

void CMultiSelDia::ShowCaret()
{
    QListWidget* list = GetListBox();
    const QSignalBlocker block(list);
    const QModelIndex at = list->model()->index(m_Caret, 0);
    // NoUpdate moves the current row without touching the selection. The selection holds the
    // marks, so an ordinary move of the current row would lose them.
    list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    if (at.isValid())
        list->scrollTo(at);
}

void CMultiSelDia::SetStorageLabels()
{
    StorageNames(m_pSource, m_pDestination);
}

void CMultiSelDia::ListDirectory(std::string path)
{
    CDirListDia::ListDirectory(std::move(path));
    const QSignalBlocker block(GetListBox());
    // A new listing starts without marks and outside a marking run. The anchor needs no reset, as
    // it is read only during a run and set when one starts.
    GetListBox()->clearSelection();
    m_Caret = 0;
    m_Marking = 0;
    ShowCaret();
}

// Positive steps move the caret up, towards row 0. Outside a marking run only the caret moves;
// within one, the rows it passes are marked on the way down and unmarked on the way up.
void CMultiSelDia::MoveCaret(int16_t steps)
{
    const int last = GetRowCount() - 1;
    if (!m_Marking) {
        m_Caret = static_cast<int16_t>(last < 0 ? 0 : std::clamp(m_Caret - int{steps}, 0, last));
        ShowCaret();
        return;
    }
    const int old = m_Caret;
    // The caret may go one row above the anchor, which unmarks the anchor too. With anchor 2 and
    // caret 5, two steps up give caret 3 and unmark rows 5 and 4; three more are held at 1 and
    // unmark 3 and 2. Turning down again starts marking at row 2.
    int caret = std::max({m_Caret - int{steps}, 0, m_Anchor - 1});
    caret = std::min(caret, std::max(last, 0));
    if (caret > old)
        for (int r = old + 1; r <= caret; ++r)
            SetMarked(r, true);
    else
        for (int r = old; r > caret; --r)
            SetMarked(r, false);
    m_Caret = static_cast<int16_t>(caret);
    ShowCaret();
}

void CMultiSelDia::ActivateSelection()
{
    // The second push only ends the run. Its marks stay, so further runs can be added elsewhere in
    // the list.
    if (m_Marking) {
        m_Marking = 0;
        ShowCaret();
        return;
    }
    if (m_Caret < 0 || m_Caret >= GetRowCount())
        return;
    const RowKind kind = GetRowKind(m_Caret);
    if (kind == RowKind::Parent) {
        // Paths are kept without a trailing backslash: from "A\B" the way up leads to "A", and
        // from "A" to the empty path of the category folder.
        const std::size_t last = m_Path.rfind('\\');
        ListDirectory(last == std::string::npos ? std::string() : m_Path.substr(0, last));
        return;
    }
    if (kind == RowKind::Folder || kind == RowKind::Current) {
        const std::string name = GetRowName(m_Caret);
        ListDirectory(m_Path.empty() ? name : m_Path + "\\" + name);
        return;
    }
    // On any other row the push starts a run with the caret's row as its anchor and first mark.
    m_Marking = 1;
    m_Anchor = m_Caret;
    SetMarked(m_Caret, true);
    ShowCaret();
}

void CMultiSelDia::OnSelectionChanged()
{
    // The list widget may have moved its current row by itself; this puts it back on m_Caret,
    // which is the position that counts.
    ShowCaret();
}

void CMultiSelDia::Execute()
{
    // The rows are gathered before anything is allocated, so an empty choice just reports the
    // error and leaves the dialog open.
    std::vector<int> marked;
    for (int r = 0; r < GetRowCount(); ++r)
        if (IsMarked(r))
            marked.push_back(r);
    if (marked.empty()) {
        GenerateError(phrase::kErrNothingMarked);
        return;
    }
    auto* list = new (std::nothrow) CFileMarkList;
    if (!list) {
        GenerateError(phrase::kErrNoMemory);
        PopTop();
        return;
    }
    for (int r : marked)
        list->Add(QString::fromUtf8(GetRowText(r)));
    list->SetDirectory(QString::fromUtf8(ListingFolder()));
    OnFilesChosen(list);
}

// --- copy ------------------------------------------------------------------------

CCopyFilesDia::CCopyFilesDia(const std::string& sourceFolder, const std::string& sourcePath,
                             const std::string& destinationFolder, const std::string& destinationPath)
    : m_DestinationPath(destinationPath), m_DestinationFolder(destinationFolder)
{
    setWindowTitle(GetPhrase(phrase::kTitleCopyFiles));
    GetLabel(kMultiSelFromLabel)->setText(GetPhrase(phrase::kLabelFrom));
    GetLabel(kMultiSelToLabel)->setText(GetPhrase(phrase::kLabelTo));
    SetStorageLabels();
    SetCategoryFolder(sourceFolder);
    m_SwapFlag = 1;
    ListDirectory(sourcePath);
}

void CCopyFilesDia::SwapDirection()
{
    CioHandle io;
    // The device is switched first, because the listing and the labels below go by the current
    // device.
    io.SetCurrentStorage(CurrentStorageDevice() == STORAGE_FLOPPY ? STORAGE_HARDDISK : STORAGE_FLOPPY);
    std::swap(m_Path, m_DestinationPath);
    std::swap(m_CategoryFolder, m_DestinationFolder);
    // No floppy: both sides end on the hard disk.
    InitStorage();
    ListDirectory(m_Path);
    // The labels are set last, after InitStorage has settled which device is really in use.
    SetStorageLabels();
}

void CCopyFilesDia::OnFilesChosen(CFileMarkList* list)
{
    // Owned from the first line, so that each early return frees the list.
    std::unique_ptr<CFileMarkList> owned(list);
    // The destination's folder may have gone since the program started.
    if (!FolderReady(m_DestinationFolder)) {
        owned.reset();
        PopTop();
        return;
    }
    ValidatePath(m_DestinationFolder, m_DestinationPath);
    // The separator is added only behind a sub-path. An empty path would otherwise end in two
    // backslashes, since the folder already brings its own.
    const std::string destination = m_DestinationFolder + m_DestinationPath + (m_DestinationPath.empty() ? "" : "\\");
    const QString to = QString::fromUtf8(destination);
    // The names are checked before the first copy starts. One existing file is enough to send the
    // whole list to the question, with nothing copied yet.
    for (const QString& name : owned->GetNames())
        if (os::FileReadable((to + name).toStdString())) {
            // A file would be overwritten: the question owns the list now.
            PushQuestion(new CCopyFilesConfDia(owned.release(), to));
            return;
        }
    const QString from = owned->GetFolder();
    RunFileProgress(
        *owned, phrase::kProgressCopying, phrase::kProgressCopyFailed, phrase::kErrFilesNotCopied,
        [&](const QString& name) { return CopyFileInto(from, to, name, false); },
        [](CFileProgressDia& progress, int item, const QString& text) { progress.SetDlgItemText(item, text); });
    owned.reset();
    PopTop();
}

// --- delete ----------------------------------------------------------------------

CDeleteFilesDia::CDeleteFilesDia(const std::string& categoryFolder, const std::string& path)
{
    setWindowTitle(GetPhrase(phrase::kTitleDeleteFiles));
    GetLabel(kMultiSelSource)->setText(
        GetPhrase(CurrentStorageDevice() == STORAGE_HARDDISK ? phrase::kStorageHardDisk : phrase::kStorageFloppy));
    SetCategoryFolder(categoryFolder);
    ListDirectory(path);
}

void CDeleteFilesDia::OnFilesChosen(CFileMarkList* list)
{
    PushQuestion(new CDeleteFilesConfDia(list));
}

// --- print -----------------------------------------------------------------------

CPrintTracesDia::CPrintTracesDia(const std::string& categoryFolder, const std::string& path)
{
    setWindowTitle(GetPhrase(phrase::kTitlePrintTraces));
    GetLabel(kMultiSelFromLabel)->setText(GetPhrase(phrase::kLabelFrom));
    GetLabel(kMultiSelToLabel)->setText(GetPhrase(phrase::kLabelTo));
    GetLabel(kMultiSelSource)->setText(
        GetPhrase(CurrentStorageDevice() == STORAGE_HARDDISK ? phrase::kStorageHardDisk : phrase::kStorageFloppy));
    char printer[kPrinterNameSize] = {};
    CPrinterSettings().GetPrinterName(printer);
    // Only the exact built-in name counts as the built-in printer; any other name is shown as
    // external.
    GetLabel(kMultiSelDestination)
        ->setText(GetPhrase(std::strcmp(printer, kBuiltInPrinterName) == 0 ? phrase::kPrinterBuiltIn
                                                                             : phrase::kPrinterExternal));
    SetCategoryFolder(categoryFolder);
    ListDirectory(path);
}

void CPrintTracesDia::OnFilesChosen(CFileMarkList* list)
{
    std::unique_ptr<CFileMarkList> owned(list);
    CShellApp* app = App();
    if (!app)
        return;
    // The list of a running print must not be exchanged, so the new choice is dropped with an
    // error.
    if (app->m_Printing) {
        GenerateError(phrase::kErrPrintRunning);
        PopTop();
        return;
    }
    // The new list is completed before the shell's old one is removed. If a name cannot be
    // entered, the previous print list stays as it was.
    auto printList = std::make_unique<CFileList>(static_cast<uint16_t>(owned->GetSize()));
    const std::string folder = owned->GetFolder().toStdString();
    printList->SetDirectoryName(folder.c_str());
    for (int i = 0; i < owned->GetSize(); ++i) {
        const std::string path = folder + owned->GetNames()[i].toStdString();
        if (printList->SetFileName(static_cast<uint16_t>(i), path.c_str()) != 0) {
            GenerateError(phrase::kErrLoadFailed);
            PopTop();
            return;
        }
    }
    CCommunicate::RemoveFileList(app->m_pPrintFileList);
    // From here on the shell holds the list; this dialog must not free it.
    app->m_pPrintFileList = printList.release();
    owned.reset();
    PopTop();
    if (app->RunBusyMessageBox(phrase::kBusyPrintFiles) != 0)
        ShowOkBox(QStringLiteral("Error opening message box"), QStringLiteral("OTDR"));
}

// --- the Easy-mode keys ----------------------------------------------------------

CAssignKeyDia::CAssignKeyDia(const std::string& rootFolder, const std::string& firstSubFolder)
{
    setWindowTitle(GetPhrase(phrase::kTitleAssignKeys));
    SetCategoryFolder(rootFolder);
    std::string first = firstSubFolder;
    if (!first.empty() && first.back() == '\\')
        first.pop_back();
    ListDirectory(first);
    // Settings and macros appear in one list: the first folder is listed in the usual way, and the
    // macro folder's rows are then added to it.
    AddDirectory("MACROS\\");
}

void CAssignKeyDia::AddDirectory(std::string subFolder)
{
    if (!subFolder.empty() && subFolder.back() == '\\')
        subFolder.pop_back();
    m_Path = subFolder;
    ValidatePath(m_CategoryFolder, m_Path);
    const auto found = os::FindEntries(ListingFolder() + "*.*");
    if (!found) {
        GenerateError(phrase::kErrDirectoryUnreadable);
        SelectRow(0);
        return;
    }
    for (const auto& e : *found) {
        if (!ListableEntry(e))
            continue;
        const std::string upper = UpperName(e.name);
        if (e.directory) {
            // Folders go in at the top and files at the end, so the folders of both listings stay
            // above the files.
            InsertRow(0, "[" + upper + "]", FolderRowKind(e.name), upper);
        } else {
            InsertRow(-1, upper, RowKind::File, upper);
        }
    }
    // Both listings' way up and the second one's "[.]" go.
    for (RowKind kind : {RowKind::Parent, RowKind::Parent, RowKind::Current})
        RemoveFirstRow(kind);
    {
        const QSignalBlocker block(GetListBox());
        GetListBox()->clearSelection();
    }
    m_Caret = 0;
    ShowCaret();
    // The rows come from two folders, so no single path would describe them.
    GetPathText()->clear();
    CioHandle io;
    io.SetCurrentPath(m_Path.c_str(), CurrentStorageDevice());
}

void CAssignKeyDia::OnFilesChosen(CFileMarkList* list)
{
    std::unique_ptr<CFileMarkList> owned(list);
    CShellApp* app = App();
    if (!app)
        return;
    int k = 0;
    for (const QString& name : owned->GetNames()) {
        // The search goes on from the last entry used. An entry just filled is no longer empty, so
        // the next name moves past it without k being raised by hand.
        while (k < kUserKeyCount && app->m_UserKeyNames[k][0] != '\0')
            ++k;
        if (k >= kUserKeyCount)
            break;
        const QByteArray bytes = name.toUtf8().left(kUserKeyNameSize - 1);
        // Clearing the entry first and copying at most kUserKeyNameSize - 1 bytes leaves it
        // terminated, with no rest of an older name behind.
        std::memset(app->m_UserKeyNames[k], 0, kUserKeyNameSize);
        std::memcpy(app->m_UserKeyNames[k], bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // A full table keeps its twenty keys: there is no twenty-first.
    if (CSKeyPanel* panel = app->GetSKeyPanel())
        panel->SetUserKeyCount(static_cast<uint16_t>(std::min(k + 1, kUserKeyCount)));
    // The whole table is written, empty entries included, because an empty name is what ends the
    // reading when the keys are loaded.
    for (int i = 0; i < kUserKeyCount; ++i)
        app->m_DevIniData.SetEasyModeFileName(app->m_UserKeyNames[i], static_cast<int16_t>(i));
    // Names that fitted before the table ran full are kept and stored; the error tells the user
    // that the rest were left out.
    if (k >= kUserKeyCount)
        GenerateError(phrase::kErrKeysFull);
    owned.reset();
    PopTop();
}

CUnassignKeyDia::CUnassignKeyDia(const std::string& folder)
{
    setWindowTitle(GetPhrase(phrase::kTitleUnassignKeys));
    SetCategoryFolder(folder);
    ListAssignedKeys();
}

void CUnassignKeyDia::ListAssignedKeys()
{
    ClearRows();
    if (CShellApp* app = App())
        for (int i = 0; i < kUserKeyCount && app->m_UserKeyNames[i][0] != '\0'; ++i) {
            const std::string name(app->m_UserKeyNames[i], strnlen(app->m_UserKeyNames[i], kUserKeyNameSize));
            InsertRow(-1, name, RowKind::File, name);
        }
    m_Caret = 0;
    ShowCaret();
    GetPathText()->clear();
}

void CUnassignKeyDia::OnFilesChosen(CFileMarkList* list)
{
    std::unique_ptr<CFileMarkList> owned(list);
    CShellApp* app = App();
    if (!app)
        return;
    if (CSKeyPanel* panel = app->GetSKeyPanel())
        panel->SetUserKeyCount(static_cast<uint16_t>(std::max(0, panel->GetUserKeyCount() - owned->GetSize())));
    for (const QString& name : owned->GetNames()) {
        const QByteArray bytes = name.toUtf8();
        for (int j = 0; j < kUserKeyCount; ++j) {
            if (std::strncmp(app->m_UserKeyNames[j], bytes.constData(), kUserKeyNameSize) != 0 ||
                bytes.size() >= kUserKeyNameSize)
                continue;
            // The later names move up; the one that moved into j is not
            // compared again.
            for (int m = j; m + 1 < kUserKeyCount; ++m)
                std::memcpy(app->m_UserKeyNames[m], app->m_UserKeyNames[m + 1], kUserKeyNameSize);
            std::memset(app->m_UserKeyNames[kUserKeyCount - 1], 0, kUserKeyNameSize);
        }
    }
    for (int i = 0; i < kUserKeyCount; ++i)
        app->m_DevIniData.SetEasyModeFileName(app->m_UserKeyNames[i], static_cast<int16_t>(i));
    owned.reset();
    PopTop();
}

// --- the knob and soft keys of the lists -------------------------------------------

namespace {

// Null when there is no shell or the current dialog is not a list; the knob and keys then have
// nothing to act on.
CDirListDia* TopList()
{
    CShellApp* app = App();
    return app ? dynamic_cast<CDirListDia*>(app->m_pCurrentDialog) : nullptr;
}

void Acknowledge()
{
    if (CShellApp* app = App())
        app->AcknowledgeKnob();
}

}  // namespace

IMPLEMENT_DYNAMIC(CSListRPGHandler, CRPGHandler)
IMPLEMENT_DYNAMIC(CSMultiListRPGHandler, CRPGHandler)
IMPLEMENT_DYNAMIC(CMultiSKeyHandler, CSKeyHandler)

void CSListRPGHandler::Turn(int16_t steps)
{
    if (CDirListDia* dia = TopList()) {
        const int count = dia->GetRowCount();
        if (count > 0)
            dia->SelectRow(std::clamp(dia->GetSelectedRow() - int{steps}, 0, count - 1));
        dia->OnSelectionChanged();
    }
    Acknowledge();
}

void CSListRPGHandler::Push()
{
    // Acknowledged before the row is activated, because that can close this dialog or open
    // another. The dialog is not touched after the call.
    Acknowledge();
    if (CDirListDia* dia = TopList())
        dia->ActivateSelection();
}

void CSMultiListRPGHandler::Turn(int16_t steps)
{
    if (auto* dia = dynamic_cast<CMultiSelDia*>(TopList()))
        dia->MoveCaret(steps);
    Acknowledge();
}

void CSMultiListRPGHandler::Push()
{
    Acknowledge();
    if (CDirListDia* dia = TopList())
        dia->ActivateSelection();
}

CMultiSKeyHandler::CMultiSKeyHandler(uint32_t driveKey) : m_DriveKey(driveKey)
{
    // The label page goes with the drive key, so key 4 is labelled for a drive only where
    // OnSoftKey4 reacts to it.
    m_LabelPage = driveKey ? kDrivePage : kPlainPage;
}

void CMultiSKeyHandler::OnSoftKey4()
{
    if (!m_DriveKey)
        return;
    CDirListDia* dia = TopList();
    if (!dia)
        return;
    // In a copy dialog with its swap flag set, the key turns source and destination round; in
    // other lists it is passed on as slot or drive 4.
    if (auto* copy = dynamic_cast<CCopyFilesDia*>(dia); copy && dia->GetSwapFlag())
        copy->SwapDirection();
    else
        dia->SelectSlotOrDrive(4);
    if (CShellApp* app = App())
        if (CSKeyPanel* panel = app->GetSKeyPanel())
            panel->SetLabels(m_LabelPage);
}

void CMultiSKeyHandler::OnSoftKey5()
{
    if (CDirListDia* dia = TopList())
        dia->OnCancel();
}

void CMultiSKeyHandler::OnSoftKey6()
{
    // In the multi-selection lists this is where the marked rows are collected and acted on;
    // marking alone changes no file and no key.
    if (CDirListDia* dia = TopList())
        dia->Execute();
}
