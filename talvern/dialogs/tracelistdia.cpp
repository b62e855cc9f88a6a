/*
 * Lists the traces of a folder beside a pane that sums up the selected one, and builds the open
 * and delete dialogs on that. ListDirectory reads a folder into the sorted m_pEntries and makes
 * the rows from it; OnSelectionChanged looks the selected row's text up in the same list and fills
 * the pane. A derived constructor sets the category folder first, because ListDirectory validates
 * the path against it, and its OnFileChosen says what happens to a chosen file. The knob handler
 * moves the selection and, on a device other than the hard disk, puts off the pane until the knob
 * has rested.
 */
#include "talvern/dialogs/tracelistdia.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/dirsearch.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/display/otdrsymbols.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <new>

namespace {

constexpr std::size_t kDateTextSize = 20;  // at most 19 characters each
constexpr std::size_t kCommentChars = sizeof(FileInfo_st::comment);
constexpr double kKmPerMile = 1.60934;
constexpr double kKmPerKft = 0.3048;

// Whether the folder exists but cannot be read: nothing found in a folder
// that is there, or in one that is not (an empty floppy, a vanished folder),
// is no error.
bool FolderUnreadable(const std::string& folder)
{
    // A path that cannot be mapped to a local one counts as unreadable, so the caller reports it.
    const auto local = os::MapPath(folder);
    if (!local)
        return true;
    DIR* dir = ::opendir(local->c_str());
    if (dir) {
        ::closedir(dir);
        return false;
    }
    // errno still belongs to the failed opendir here. A folder without read permission gives
    // EACCES and so true.
    return errno != ENOENT && errno != ENOTDIR;
}

QString LocalTimeText(uint16_t formatPhrase, const std::tm& when)
{
    const QByteArray format = GetPhrase(formatPhrase).toUtf8();
    char text[kDateTextSize] = {};
    // 0 means the text did not fit in 19 bytes and a zero; the buffer is then undefined, so an
    // empty text is returned.
    if (std::strftime(text, sizeof text, format.constData(), &when) == 0)
        return {};
    return QString::fromUtf8(text);
}

QString RangeText(double startKm, double endKm)
{
    uint16_t unitPhrase = phrase::kUnitKilometres;
    double start = startKm, end = endKm;
    // The range arrives in kilometres and is divided into the chosen unit: 16.0934 km becomes
    // 10.000 miles, 3.048 km becomes 10.000 kilofeet. Any other unit value keeps kilometres.
    switch (GetLengthUnit()) {
    case 2:
        start /= kKmPerMile;
        end /= kKmPerMile;
        unitPhrase = phrase::kUnitMiles;
        break;
    case 1:
        start /= kKmPerKft;
        end /= kKmPerKft;
        unitPhrase = phrase::kUnitKilofeet;
        break;
    default:
        break;
    }
    const QString unit = GetPhrase(unitPhrase);
    const QString label = GetPhrase(phrase::kRangeLabel);
    // A phrase that holds the two numbers' conversions is the whole format;
    // one that is a label only goes in front of them.
    QString numbers;
    FormatString(numbers, "%.3f - %.3f", start, end);
    const QString fallback = label.isEmpty() ? numbers + ' ' + unit : label + ' ' + numbers + ' ' + unit;
    return FormatPhrase(label + ' ' + unit, {start, end}, fallback);
}

QLabel* PaneText(QWidget* parent, int id)
{
    auto* label = new QLabel(parent);
    // The item number becomes the object name, which is how GetPaneText finds the label again.
    label->setObjectName(QString::number(id));
    return label;
}

}  // namespace

QString TraceKindText(int32_t kind, uint16_t traceType)
{
    switch (kind) {
    case 1:
        // The trace type matters for kind 1 alone. Each case here returns, so control cannot fall
        // through into kind 2.
        switch (traceType) {
        case 0: return QStringLiteral("QM-Bellcore (K7700)");
        case 1: return QStringLiteral("QM-Bellcore (K2650)");
        case 2: return QStringLiteral("QM-Bellcore (VXQN)");
        case 4: return QStringLiteral("QM-Bellcore (K2660)");
        default: return QStringLiteral("QM-Bellcore");
        }
    case 2: return QStringLiteral("Bellcore");
    case 3: return QStringLiteral("QM 6190");
    case kDirEntryDirectory: return GetPhrase(phrase::kTraceListFolder);
    default: return GetPhrase(phrase::kTraceListUnknown);
    }
}

QString PaneComment(const char (&comment)[42])
{
    // The comment may fill all 42 bytes without a terminating zero, so its length is bounded by
    // the array.
    return QString::fromLatin1(comment, static_cast<qsizetype>(strnlen(comment, kCommentChars)));
}

// --- the trace list --------------------------------------------------------------

CTraceListDia::CTraceListDia() : CDirListDia(kTemplateId)
{
    // The pane stands beside the list.
    m_pPaneBox = new QGroupBox(GetPhrase(phrase::kTraceListPane), this);
    m_pPaneBox->setObjectName(QString::number(kTraceListPaneBox));
    auto* pane = new QVBoxLayout(m_pPaneBox);
    m_pType = PaneText(m_pPaneBox, kTraceListTypeText);
    m_pDateLabel = PaneText(m_pPaneBox, kTraceListDateLabel);
    m_pDateLabel->setText(GetPhrase(phrase::kTraceListDateLabel));
    m_pDate = PaneText(m_pPaneBox, kTraceListDateText);
    m_pTime = PaneText(m_pPaneBox, kTraceListTimeText);
    m_pRange = PaneText(m_pPaneBox, kTraceListRangeText);
    m_pPulseSymbol = PaneText(m_pPaneBox, kTraceListPulseSymbol);
    m_pPulse = PaneText(m_pPaneBox, kTraceListPulseText);
    m_pWaveSymbol = PaneText(m_pPaneBox, kTraceListWaveSymbol);
    m_pWave = PaneText(m_pPaneBox, kTraceListWaveText);
    m_pComment = PaneText(m_pPaneBox, kTraceListCommentText);
    m_pComment->setWordWrap(true);
    auto* when = new QHBoxLayout;
    when->addWidget(m_pDate);
    when->addWidget(m_pTime);
    auto* pulse = new QHBoxLayout;
    pulse->addWidget(m_pPulseSymbol);
    pulse->addWidget(m_pPulse, 1);
    auto* wave = new QHBoxLayout;
    wave->addWidget(m_pWaveSymbol);
    wave->addWidget(m_pWave, 1);
    pane->addWidget(m_pType);
    pane->addWidget(m_pDateLabel);
    pane->addLayout(when);
    pane->addWidget(m_pRange);
    pane->addLayout(pulse);
    pane->addLayout(wave);
    pane->addWidget(m_pComment);
    pane->addStretch(1);
    m_pDateLabel->hide();

    auto* row = new QWidget(this);
    auto* beside = new QHBoxLayout(row);
    beside->setContentsMargins(0, 0, 0, 0);
    // The new row takes the list box's place in the dialog's layout. This must come before the box
    // is added to the row: joining another layout removes it from the old one, and its place could
    // not be found any more. replaceWidget hands back the old layout item, not the widget, and the
    // caller has to delete it.
    delete layout()->replaceWidget(GetListBox(), row);
    beside->addWidget(GetListBox(), 1);
    beside->addWidget(m_pPaneBox, 1);
}

CTraceListDia::~CTraceListDia() = default;

QLabel* CTraceListDia::GetPaneText(int id) const
{
    for (QLabel* label : {m_pType, m_pDateLabel, m_pDate, m_pTime, m_pRange, m_pPulseSymbol, m_pPulse,
                          m_pWaveSymbol, m_pWave, m_pComment})
        if (label->objectName() == QString::number(id))
            return label;
    return nullptr;
}

void CTraceListDia::ListDirectory(std::string path)
{
    // Taken by value, so a caller may pass m_Path itself, as COpenTraceDia does.
    m_Path = std::move(path);
    ValidatePath(m_CategoryFolder, m_Path);
    ClearRows();
    delete m_pEntries;
    // Null until a new list exists: every early return below leaves a state that
    // OnSelectionChanged can handle, as it tests for null.
    m_pEntries = nullptr;

    // The symbols stay hidden until a trace file is shown.
    m_pPulseSymbol->setPixmap(QPixmap::fromImage(OtdrSymbol(':')));
    m_pWaveSymbol->setPixmap(QPixmap::fromImage(OtdrSymbol('9')));
    m_pPulseSymbol->hide();
    m_pWaveSymbol->hide();

    const std::string closeRow = GetPhrase(phrase::kDirListCloseRow).toStdString();
    // Inserted before the search, so even a folder that is empty or cannot be read leaves a row to
    // select and close with.
    InsertRow(0, closeRow);

    const std::string folder = ListingFolder();
    const auto found = os::FindEntries(folder + "*.*");
    if (!found) {
        // A search without result is reported only when the folder is there and unreadable;
        // otherwise the close row stands alone.
        if (FolderUnreadable(folder))
            GenerateError(phrase::kErrDirectoryUnreadable);
        SelectRow(0);
        return;
    }
    m_pEntries = new (std::nothrow) CDirEntryList;
    if (!m_pEntries) {
        GenerateError(phrase::kErrNoMemory);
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
        // The brackets mark a folder in the row text. They stay in the entry's name, so the row
        // text can later be used unchanged to look the entry up.
        std::snprintf(text.get(), kDirEntryTextSize, e.directory ? "[%s]" : "%s", upper.c_str());
        // Files go in as not read; this class asks for their kind and summary in
        // OnSelectionChanged, through GetFileInfo.
        std::unique_ptr<CDirEntry> entry(new (std::nothrow) CDirEntry(
            std::move(text), e.directory ? kDirEntryDirectory : kDirEntryNotRead, nullptr));
        if (!entry) {
            GenerateError(phrase::kErrNoMemory);
            return;
        }
        m_pEntries->InsertSorted(std::move(entry));
    }
    // A second pass, because the row order is known only once every entry has been sorted in. If
    // memory runs out in the first pass, no entry gets a row.
    for (int i = 0; i < m_pEntries->GetSize(); ++i) {
        const CDirEntry* e = m_pEntries->GetAt(i);
        const std::string text = e->GetName();
        if (e->GetKind() != kDirEntryDirectory) {
            InsertRow(-1, text, RowKind::File, text);
            continue;
        }
        // Takes the brackets off again: "[DATA]" has 6 characters, so 4 are taken from position 1,
        // giving "DATA".
        const std::string name = text.substr(1, text.size() - 2);
        InsertRow(-1, text, FolderRowKind(name), name);
    }
    // With an empty path there is no folder above to go to, so the parent row is dropped. The row
    // for the folder itself is dropped at any level.
    if (m_Path.empty())
        RemoveFirstRow(RowKind::Parent);
    RemoveFirstRow(RowKind::Current);

    SelectRow(0);
    // The hard disk gets its pane filled at once; for another device it is left alone here, the
    // same distinction the knob handler makes.
    if (CurrentStorageDevice() == STORAGE_HARDDISK)
        OnSelectionChanged();
    GetPathText()->setText(QString::fromUtf8(m_Path));
    CioHandle io;
    // Reached only after a complete listing: the early returns leave both the path text and the
    // current path of the device as they were.
    io.SetCurrentPath(m_Path.c_str(), CurrentStorageDevice());
}

void CTraceListDia::ClearPane()
{
    // The type line is left out, because OnSelectionChanged sets it in every case.
    for (QLabel* text : {m_pDate, m_pTime, m_pRange, m_pPulse, m_pWave, m_pComment})
        text->clear();
    m_pPulseSymbol->hide();
    m_pWaveSymbol->hide();
    m_pDateLabel->hide();
    m_pComment->hide();
}

void CTraceListDia::OnSelectionChanged()
{
    // This update replaces one that was still waiting for the knob to rest.
    StopInfoTimer();
    const int row = GetSelectedRow();
    // No selection and the close row are treated alike: there is no entry to look up, so the pane
    // shows just the close text.
    if (row < 0 || GetRowKind(row) == RowKind::Text) {
        ClearPane();
        m_pType->setText(GetPhrase(phrase::kDirListCloseRow));
        return;
    }
    FileInfo_st* info = nullptr;
    const std::string folder = ListingFolder();
    const std::string text = GetRowText(row);
    // Without a list the kind is 0 and info stays null; the pane is then cleared and the type line
    // reads as unknown.
    const int32_t kind = m_pEntries ? m_pEntries->GetFileInfo(folder.c_str(), text.c_str(), &info) : 0;

    // Kinds 1 to 3 are trace files with a summary. A folder takes the other branch, which leaves
    // only the type line filled.
    if (kind >= 1 && kind <= 3 && info) {
        const std::time_t when = static_cast<std::time_t>(info->dateTime);
        std::tm local{};
        if (localtime_r(&when, &local)) {
            m_pDate->setText(LocalTimeText(phrase::kFmtDate, local));
            m_pTime->setText(LocalTimeText(phrase::kFmtTime, local));
        }
        m_pRange->setText(RangeText(info->startKm, info->endKm));
        QString pulse;
        // The width is in nanoseconds and changes to whole microseconds from 1000 on: 275 shows
        // "275 ns", 10000 shows "10 us".
        if (info->pulseWidth < 1000)
            FormatString(pulse, "%d ns", int{info->pulseWidth});
        else
            FormatString(pulse, "%d us", info->pulseWidth / 1000);
        m_pPulse->setText(pulse);
        QString wave;
        FormatString(wave, "%d nm", int{info->wavelength});
        m_pWave->setText(wave);
        // A comment of no or one character counts as none and is replaced by the phrase.
        if (strnlen(info->comment, kCommentChars) < 2) {
            // Kept in the summary, so that it is shown from now on.
            const QByteArray none = GetPhrase(phrase::kNoComment).toLatin1().left(41);
            std::memset(info->comment, 0, kCommentChars);
            std::memcpy(info->comment, none.constData(), static_cast<std::size_t>(none.size()));
        }
        m_pComment->setText(PaneComment(info->comment));
        m_pPulseSymbol->show();
        m_pWaveSymbol->show();
        m_pDateLabel->show();
        m_pComment->show();
    } else {
        ClearPane();
    }
    const uint16_t traceType = info ? static_cast<uint16_t>(info->traceType) : 0;
    m_pType->setText(GetPhrase(phrase::kTraceListType) + ' ' + TraceKindText(kind, traceType));
}

// --- open and delete ---------------------------------------------------------------

COpenTraceDia::COpenTraceDia(const std::string& categoryFolder, const std::string& path)
{
    setWindowTitle(GetPhrase(phrase::kTitleOpenTrace));
    if (!g_DirListFellBack) {
        // Set before the listing, which validates the path against this folder.
        SetCategoryFolder(categoryFolder);
        ListDirectory(path);
    } else {
        // The floppy was not ready: InitStorage moved to the hard disk and
        // its stored path.
        ListDirectory(m_Path);
    }
    m_Initialised = 1;
}

void COpenTraceDia::OnFileChosen(const std::string& fullPath)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    // On success the frame has closed this dialog (deleted later).
    app->LoadTrace(fullPath.c_str());
    app->ApplyTraceHorizontalOffset();
    // If the trace slot changed while the event table was on display, the table is brought back
    // for the loaded trace: the mode is set in both the application and the display data before
    // the table is filled.
    if (g_DirListSlotChanged && g_DirListSavedDisplayMode == DISPLAY_EVENT_TABLE) {
        app->SetDisplayMode(DISPLAY_EVENT_TABLE);
        CDisplayData display;
        display.SetDisplayMode(DISPLAY_EVENT_TABLE);
        CMeasParameters params;
        if (params.GetMeasurementState(-1) == MEAS_STATE_REFLECTANCE)
            display.SetAnalysisMode(ANALYSIS_NONE);
        app->FillEventTable();
    }
    // Cleared whether or not the table was restored, so that the change does not act on the next
    // file opened.
    g_DirListSlotChanged = 0;
}

CDeleteTraceDia::CDeleteTraceDia(const std::string& categoryFolder, const std::string& path)
{
    setWindowTitle(GetPhrase(phrase::kTitleDeleteTrace));
    SetCategoryFolder(categoryFolder);
    ListDirectory(path);
}

void CDeleteTraceDia::OnFileChosen(const std::string& fullPath)
{
    // Nothing is deleted here; the question gets the full path, and this dialog's part ends with
    // pushing it.
    PushQuestion(new CDeleteTraceConfDia(QString::fromStdString(fullPath)));
}

// --- the knob ----------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CSTraceListRPGHandler, CRPGHandler)

void CSTraceListRPGHandler::Turn(int16_t steps)
{
    CShellApp* app = GetShellApp();
    auto* dia = app ? dynamic_cast<CTraceListDia*>(app->m_pCurrentDialog) : nullptr;
    if (!dia)
        return;
    const bool floppy = CurrentStorageDevice() != STORAGE_HARDDISK;
    // Off the hard disk each turn cancels the pending pane update and starts the wait again below,
    // so turning quickly past many files does not ask for the summary of each one.
    if (floppy)
        dia->StopInfoTimer();
    const int count = dia->GetRowCount();
    if (count > 0) {
        // A positive turn moves up the list, and the ends hold instead of wrapping: from row 5, 2
        // steps give row 3; from row 1, 3 steps give -2 and so row 0. The test for count above 0
        // keeps the upper bound from falling below the lower.
        const int row = std::clamp(dia->GetSelectedRow() - int{steps}, 0, count - 1);
        dia->SelectRow(row);
    }
    if (!floppy)
        dia->OnSelectionChanged();
    else
        dia->StartInfoTimer(kTraceListRestMs);
    app->AcknowledgeKnob();
}

void CSTraceListRPGHandler::Push()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    // Done before the activation, since choosing a file can close the dialog.
    app->AcknowledgeKnob();
    // Cast to the base list dialog, so a push works for any directory list, whereas Turn needs the
    // pane of CTraceListDia.
    if (auto* dia = dynamic_cast<CDirListDia*>(app->m_pCurrentDialog))
        dia->ActivateSelection();
}
