/*
 * Shows lists in which one row is chosen and carries out the action that belongs to it. A folder
 * dialog's constructor sets its category folder before it lists the path, and the list is built in
 * layers: the base listing, the close row above it and, for deleting or creating a folder, an
 * action row on top. The printer lists fill their rows from the INF data instead of a folder.
 * OnFileChosen receives the choice as text and either acts on it and closes the list through the
 * shell's dialog stack, or hands over to a question or a further dialog.
 */
#include "talvern/dialogs/fileseldia.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measinidata.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/multiseldia.h"
#include "talvern/dialogs/printerinf.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/uiclock.h"

#include <QLabel>

#include <chrono>
#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kMacroStartPause{500};

CShellApp* App()
{
    return GetShellApp();
}

void PopTop()
{
    if (CShellApp* app = App())
        app->m_DialogStack.Pop(1);
}

std::string CloseRowText()
{
    return GetPhrase(phrase::kDirListCloseRow).toStdString();
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty part counts as not contained. A plain find would match it in any text, and a close-row
// phrase that came back empty would then turn each row into the close row.
bool Contains(const std::string& text, const std::string& part)
{
    return !part.empty() && text.find(part) != std::string::npos;
}

// The list rows of a list that is not a folder: the close row, then the
// names or the row that says there are none.
void FillRows(CDirListDia& dia, const std::vector<std::string>& names, const char* none)
{
    dia.ClearRows();
    dia.InsertRow(0, CloseRowText());
    if (names.empty())
        dia.InsertRow(-1, none);
    for (const std::string& name : names)
        dia.InsertRow(-1, name);
    dia.SelectRow(0);
}

// Parent of a path below the category folder (the empty path at the top).
std::string ParentPath(const std::string& path)
{
    // "A\B" gives "A"; "A" has no backslash and gives the empty path, which is the category folder
    // itself.
    const std::size_t last = path.rfind('\\');
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

}  // namespace

CFileSelDia::CFileSelDia() : CDirListDia(kTemplateId) {}

void CFileSelDia::ListDirectory(std::string path)
{
    CDirListDia::ListDirectory(std::move(path));
    const int selected = GetSelectedRow();
    InsertRow(0, CloseRowText());
    // The close row pushes the listing down by one, so a selection on row 0 moves to row 1; -1
    // stays -1 because nothing was selected.
    SelectRow(selected < 0 ? -1 : selected + 1);
}

// --- printers ----------------------------------------------------------------------

CPrinterSetupDia::CPrinterSetupDia(const std::string&, const std::string&)
{
    setWindowTitle(GetPhrase(phrase::kTitlePrinterSetup));
    GetFreeText()->clear();
    FillManufacturers();
}

void CPrinterSetupDia::FillManufacturers()
{
    FillRows(*this, ReadInfManufacturers(), kNoManufacturersRow);
}

void CPrinterSetupDia::OnFileChosen(const std::string& row)
{
    CShellApp* app = App();
    if (!app)
        return;
    app->m_DialogStack.Pop(1);
    if (IsAdvancedWizardRow(row)) {
        // Nothing outside the instrument is started: the box says so.
        ShowAdvancedWizardBox();
        return;
    }
    if (Contains(row, CloseRowText()))
        return;
    // The flag is raised only while the dialog is constructed and is lowered again before the
    // push.
    app->m_SuppressStorageInit = 1;
    auto* install = new CPrinterInstallDia(std::string(), row);
    app->m_SuppressStorageInit = 0;
    app->m_DialogStack.Push(install, new CDummySKeyHandler, new CDummyHKeyHandler, new CSListRPGHandler);
}

CPrinterInstallDia::CPrinterInstallDia(const std::string&, const std::string& manufacturer)
    : m_Manufacturer(manufacturer)
{
    GetFreeText()->clear();
    setWindowTitle(GetPhrase(phrase::kTitlePrinterInstall));
    SetCategoryFolder(manufacturer);
    FillModels();
    // The '@' is added only now, as the separator at which OnFileChosen splits maker from model.
    // FillModels reads m_Manufacturer, which stays without it.
    SetCategoryFolder(manufacturer + "@");
}

void CPrinterInstallDia::FillModels()
{
    FillRows(*this, ReadInfModels(m_Manufacturer), kNoPrinterRow);
}

void CPrinterInstallDia::OnFileChosen(const std::string& row)
{
    if (!Contains(row, CloseRowText())) {
        // Split at the first '@': "Maker@M1" gives "Maker" and "M1". A row without one is taken
        // whole as the model, with an empty maker.
        const std::size_t at = row.find('@');
        const std::string maker = at == std::string::npos ? std::string() : row.substr(0, at);
        const std::string model = at == std::string::npos ? row : row.substr(at + 1);
        // Here 0 means failure, the reverse of PlayMacro and Recall. The printer is stored only
        // after it was installed.
        if (InstallPrinterFromInf(maker, model) == 0) {
            GenerateError(phrase::kErrPrinterInstall);
        } else if (CShellApp* app = App()) {
            app->m_DevIniData.StorePrinterSettings(maker.c_str(), model.c_str());
        }
    }
    PopTop();
}

// --- macros and settings -------------------------------------------------------------

CPlayMacroDia::CPlayMacroDia(const std::string& categoryFolder, const std::string& path)
{
    setWindowTitle(GetPhrase(phrase::kTitlePlayMacro));
    SetCategoryFolder(categoryFolder);
    ListDirectory(path);
}

void CPlayMacroDia::OnFileChosen(const std::string& fullPath)
{
    CShellApp* app = App();
    if (!app)
        return;
    const bool started = app->PlayMacro(fullPath.c_str()) == 0;  // else the player has reported why
    PopTop();
    if (!started)
        return;
    // The macro's context follows after a pause on the user interface's
    // clock; the interface goes on meanwhile, and a macro that has ended by
    // then gets no context.
    app->Clock().StartTimer(kMacroStartPause, [] {
        // The timer fires after this dialog was popped, so the callback captures nothing of it and
        // fetches the shell afresh.
        if (CShellApp* shell = App())
            shell->PushMacroContext();
    });
}

CPowerOnSettingDia::CPowerOnSettingDia(const std::string& categoryFolder, const std::string& path)
{
    CShellApp* app = App();
    setWindowTitle(GetPhrase(phrase::kTitlePowerOnSetting) + ' ' +
                   QString::fromUtf8(app ? app->m_PowerOnSetting : ""));
    SetCategoryFolder(categoryFolder);
    ListDirectory(path);
}

void CPowerOnSettingDia::OnFileChosen(const std::string& fullPath)
{
    if (CShellApp* app = App()) {
        const std::string name = FileNameOf(fullPath);
        // A name longer than the shell's buffer is cut to fit and still terminated. The cut copy
        // is what gets stored, so the shell and the INI data hold the same name.
        std::snprintf(app->m_PowerOnSetting, sizeof app->m_PowerOnSetting, "%s", name.c_str());
        app->m_DevIniData.StoreUserDefinedPowerOnSetting(app->m_PowerOnSetting);
    }
    PopTop();
}

CRecallSettingDia::CRecallSettingDia(const std::string& categoryFolder, const std::string& path)
{
    setWindowTitle(GetPhrase(phrase::kTitleRecallSetting));
    SetCategoryFolder(categoryFolder);
    ListDirectory(path);
}

void CRecallSettingDia::OnFileChosen(const std::string& fullPath)
{
    // Looked up by name in the settings folder itself, also from a
    // sub-folder of it.
    const std::string name = FileNameOf(fullPath);
    CMeasIniData settings;
    settings.InitPath(m_CategoryFolder.c_str());
    // A path with ".LMK" in it brings back landmarks only. For others the setting comes first, and
    // its landmarks are read even when the setting was reported as not recalled.
    if (fullPath.find(".LMK") == std::string::npos && settings.Recall(name.c_str(), nullptr) != 0)
        GenerateError(phrase::kErrSettingNotRecalled);
    settings.RecallLandmarks(name.c_str());
    // The trimming comes last, when both the setting and the landmarks have been read.
    if (CShellApp* app = App())
        app->TrimLandmarksToRange();
    PopTop();
}

// --- folders ---------------------------------------------------------------------------

CDeleteDirDia::CDeleteDirDia(const std::string& categoryFolder, const std::string& path)
{
    setWindowTitle(GetPhrase(phrase::kTitleDeleteFolder));
    SetCategoryFolder(categoryFolder);
    ListDirectory(path);
}

void CDeleteDirDia::ListDirectory(std::string path)
{
    CFileSelDia::ListDirectory(std::move(path));
    // The category folder itself cannot be deleted.
    if (!m_Path.empty())
        InsertRow(0, GetPhrase(phrase::kRowDeleteThisFolder).toStdString(), RowKind::Action, std::string());
    // In a sub-folder row 0 is the delete row, with the close row below it; at the top, where
    // there is no delete row, it is the close row.
    SelectRow(0);
}

void CDeleteDirDia::ActivateSelection()
{
    const int row = GetSelectedRow();
    if (row < 0) {
        OnCancel();
        return;
    }
    switch (GetRowKind(row)) {
    case RowKind::Parent:
    case RowKind::Folder:
    case RowKind::Current:
    case RowKind::Text:
        CDirListDia::ActivateSelection();
        return;
    case RowKind::Action: {
        // The question must get the folder's name before m_Path is shortened: with m_Path "A\B" it
        // asks about B, and "A" is then stored as the current path.
        OnFileChosen(m_CategoryFolder + m_Path);
        // The next dialog starts in the parent, which still exists.
        m_Path = ParentPath(m_Path);
        CioHandle io;
        io.SetCurrentPath(m_Path.c_str(), CurrentStorageDevice());
        return;
    }
    case RowKind::File:
        return;
    }
}

void CDeleteDirDia::OnFileChosen(const std::string& folder)
{
    PushQuestion(new CDeleteDirConfDia(QString::fromUtf8(folder)));
}

CCreateDirDia::CCreateDirDia(const std::string& categoryFolder, const std::string& path)
{
    setWindowTitle(GetPhrase(phrase::kTitleCreateFolderList));
    SetCategoryFolder(categoryFolder);
    ListDirectory(path);
}

void CCreateDirDia::ListDirectory(std::string path)
{
    CFileSelDia::ListDirectory(std::move(path));
    // Unlike the delete row, this one is also offered at the top, since a folder can be created
    // directly in the category folder.
    InsertRow(0, GetPhrase(phrase::kRowNewFolderHere).toStdString(), RowKind::Action, std::string());
    SelectRow(0);
}

void CCreateDirDia::ActivateSelection()
{
    const int row = GetSelectedRow();
    if (row < 0) {
        OnCancel();
        return;
    }
    switch (GetRowKind(row)) {
    case RowKind::Action:
        OnFileChosen(ListingFolder());
        return;
    case RowKind::File:
        return;
    default:
        CDirListDia::ActivateSelection();
        return;
    }
}

void CCreateDirDia::OnFileChosen(const std::string& folder)
{
    // The list has to go before the input is pushed: Pop(1) takes the topmost dialog, which would
    // otherwise be the new input.
    PopTop();
    PushTextInput(new CCreateDirTextInput(QString::fromUtf8(folder)));
}
