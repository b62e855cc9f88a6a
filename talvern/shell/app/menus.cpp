// The application's popup menus: their translation, the operations the
// frame and the panes call on them, the opening under the soft keys and the
// frame's drawing of the owner-drawn items.
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/printersettings.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/phraseids.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenus.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstring>

namespace {

// Keeps the popup menus in step with the data model and sends chosen commands to the main frame.
// TranslateMenus loads a menu set and gives it its captions, check marks and disabled items from
// the model and the settings file. OnUpdateMenu then runs for a menu about to show and refreshes
// the items that change between openings. The model objects must exist before the translation,
// while several steps have a fallback for a missing main frame. The frame's own functions measure
// and paint the colour samples and the trace slot entries.
constexpr char kPhraseFile[] = "phrasesc.lng";
constexpr uint32_t kContinueMeasurement = 33013;

}  // namespace

// Maps a palette index to its screen colour; an index without a case of its own, such as 0 or 2,
// comes out black.
QColor CMainFrame::SlotColour(uint16_t index)
{
    switch (index) {
    case 1: return QColor(255, 0, 0);
    case 3: return QColor(0, 0, 255);
    case 7: return QColor(0, 255, 0);
    case 8: return QColor(100, 100, 100);
    case 15: return QColor(255, 255, 255);
    default: return QColor(0, 0, 0);
    }
}

namespace {

// The samples of the colour commands, as the palette indices they set.
QColor SampleColour(uint32_t index)
{
    static const QColor kSamples[] = {QColor(0, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 0, 0)};
    return index < 4 ? kSamples[index] : QColor(0, 0, 0);
}

}  // namespace

CPopupMenuOps& COtdrApp::GetPopupMenus()
{
    return *m_pPopupMenus;
}

// The set has to be loaded before anything can be translated or checked in it. InitInstance calls
// this after the phrases are loaded and the frame is made, so the marks that depend on the frame's
// panes show their real state.
void COtdrApp::TranslateMenus(uint16_t id)
{
    CPopupMenus& menus = *m_pPopupMenus;
    menus.Load(id);
    menus.TranslateCaptions();
    // This replaces the value SelectLanguage stored in the flag.
    m_ChineseTextFlag = menus.BuildLanguageList(kPhraseFile);

    if (m_pHwData->GetQMIBOpt()) {
        int16_t address = 0;
        // A failed read falls back to address 0, whatever the call left in the variable.
        if (m_DevIniData.GetQMIBAddress(&address) != 0)
            address = 0;
        m_pIoHandle->SetQMIbAddr(address);
    } else {
        menus.DisableBusItems();
        m_pIoHandle->SetQMIbAddr(static_cast<int16_t>(kBusAddressUnset));
    }
    if (m_pHwData->GetLANOpt() == 0)
        menus.DisableNetworkItem();

    menus.CheckABReadOut(1);
    menus.CheckDisplayMode(m_pDisplayData->GetDisplayMode());
    if (m_pMainFrame)
        m_pMainFrame->ApplyDisplayModeItems(m_pDisplayData->GetDisplayMode());
    menus.CheckGrid(m_pDeviceSettings->GetGrid());
    menus.CheckLineStyle(m_pDisplayData->GetDottedLines(-1));
    CTraceViewDia* view = m_pMainFrame ? m_pMainFrame->GetTraceView() : nullptr;
    // Without a trace view the item counts as unchecked.
    menus.CheckCentreTrace(view ? static_cast<int32_t>(view->GetAutoOffset()) : 0);
    menus.CheckEventBar(m_pDisplayData->GetEventBar());
    // The -1 asks for the current trace; an offset of either sign shows as a check.
    menus.CheckHorizontalOffset(m_pTraceHandle->GetHorizontalOffset(-1) != 0 ? 1 : 0);
    CHorizontalOffset* offset = m_pMainFrame ? m_pMainFrame->GetHorizontalOffset() : nullptr;
    menus.CheckEventsBeforeOffset(offset ? offset->GetEventsBeforeOffset() : 0);
    menus.CheckStorage(m_pIoHandle->GetCurrentStorage());
    char printer[kPrinterNameSize] = {};
    m_pPrinterSettings->GetPrinterName(printer);
    // The forced terminator keeps the comparison below inside the buffer even if the name fills
    // it.
    printer[sizeof printer - 1] = '\0';
    // Only an exact match with the internal printer's name selects device 1; an empty name gives
    // 2.
    menus.CheckPrintDevice(std::strcmp(printer, kInternalPrinterName) == 0 ? 1 : 2);
    menus.CheckPrintLayout();
    menus.CheckLengthUnit(m_pDeviceSettings->GetLengthUnit());
    menus.CheckLanguage(m_pDeviceSettings->GetLanguage());
    menus.CheckLoadZoom(m_DevIniData.GetLoadZoom());
    int revision = 10;
    m_DevIniData.GetBellcoreRev(&revision);
    menus.CheckFileType(revision);

    DisableContinueMeasurement();
    m_ReZoomPending = 1;
}

void COtdrApp::OpenPopupMenu(int32_t which)
{
    // The file type is read again at each opening of this menu, so a revision stored since the
    // translation shows up.
    if (which == CPopupMenus::kFile) {
        int revision = 10;
        m_DevIniData.GetBellcoreRev(&revision);
        m_pPopupMenus->CheckFileType(revision);
    }
    m_pPopupMenus->Track(*this, which);
}

// Without a frame the command is dropped.
void COtdrApp::OnMenuCommand(uint32_t id)
{
    if (m_pMainFrame)
        m_pMainFrame->OnCommand(id);
}

void COtdrApp::OnUpdateMenu(CPopupMenu& menu)
{
    // "Continue Measurement" is offered only after a measurement that can
    // go on has stopped.
    if (menu.actions().contains(menu.FindCommand(kContinueMeasurement))) {
        // The frame's menu-state handler acknowledges the knob.
        if (m_pMainFrame)
            menu.EnableItem(kContinueMeasurement, m_pMainFrame->OnUpdateContinueMeasurement());
        else
            menu.EnableItem(kContinueMeasurement, m_MeasurementStopped != 0);
    }
    // The macro items follow the macro state; Halt reads Continue while halted.
    for (uint32_t id : {32992u, 32993u, 32994u, 32995u, 32996u}) {
        // The callback serves every popup, so a menu that lacks the command is passed over.
        if (!menu.FindCommand(id))
            continue;
        // A phrase of 0 means the item keeps the text it has.
        const MacroItemState item = OnUpdateMacroItem(id);
        menu.EnableItem(id, item.enabled);
        if (item.textPhrase != 0)
            menu.SetItemText(id, GetPhrase(item.textPhrase));
    }
}

void COtdrApp::SetOffsetItemText(char letter)
{
    m_pPopupMenus->SetOffsetItemText(letter);
}

void COtdrApp::SetMenuCheck(uint32_t command, int32_t checked)
{
    m_pPopupMenus->CheckCommand(command, checked != 0);
}

void COtdrApp::SetCommentLabelItemText(uint16_t label)
{
    m_pPopupMenus->SetCommentLabelItemText(label);
}

void COtdrApp::SetCommentItemText(uint16_t comment)
{
    m_pPopupMenus->SetCommentItemText(comment);
}

// --- the frame's owner-drawn items -----------------------------------------------

QSize CMainFrame::OnMeasureMenuItem(uint32_t id, const QFont& font)
{
    // The width comes from a row of wide letters, not from the slot's name, so a longer file name
    // does not widen the menu.
    QSize size = QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("WWWWWWWWWWWWWWW"));
    if (id >= 32881 && id <= 32888)
        size.setWidth(50);
    return size;
}

// Handles three runs of four ids: colour samples, close slots and current slots. Any other id
// returns with nothing painted.
void CMainFrame::OnDrawMenuItem(uint32_t id, const MenuDrawItem& item)
{
    QPainter& p = *item.painter;
    const QRect& r = item.rect;
    if (id >= menu108::kFirstColour && id < menu108::kFirstColour + 4) {
        p.fillRect(r, item.palette.color(QPalette::Window));
        if (item.selected) {
            p.setPen(Qt::black);
            p.setBrush(Qt::NoBrush);
            // A one-pixel outline falls one pixel beyond the rectangle's right and bottom edges,
            // so it is shrunk to stay inside the item.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        p.fillRect(r.adjusted(5, 5, -5, -5), SampleColour(id - menu108::kFirstColour));
        return;
    }
    uint32_t first = 0;
    if (id >= menu108::kFirstCloseSlot && id < menu108::kFirstCloseSlot + 4)
        first = menu108::kFirstCloseSlot;
    else if (id >= menu108::kFirstCurrentSlot && id < menu108::kFirstCurrentSlot + 4)
        first = menu108::kFirstCurrentSlot;
    else
        return;
    // The offset in its run is the slot number: kFirstCloseSlot + 2 gives slot 2.
    const auto slot = static_cast<int16_t>(id - first);
    const CTraceHandle traces;
    const QColor colour = SlotColour(CDisplayData().GetTraceColor(slot));
    const QColor background = item.palette.color(item.selected ? QPalette::Highlight : QPalette::Window);
    const QColor text = item.palette.color(item.selected ? QPalette::HighlightedText : QPalette::WindowText);
    p.fillRect(r, background);
    p.setPen(colour);
    p.setBrush(colour);
    // The dot in the check-mark column marks the current trace.
    if (traces.GetCurrentTrace() == static_cast<uint16_t>(slot)) {
        p.drawEllipse(QRect(QPoint(r.left() + 4, r.top() + 4), QPoint(r.left() + item.checkMarkWidth - 4, r.bottom() - 6)));
    }
    const int left = r.left() + item.checkMarkWidth;
    // The bar fills what the check-mark column leaves up to x 30. With a column of 20 it covers 20
    // to 30; with one of 31 the rectangle is invalid and no bar is drawn.
    const QRect bar(QPoint(left, r.top() + 5), QPoint(r.left() + 30, r.bottom() - 5 - 2));
    if (bar.isValid())
        p.fillRect(bar, colour);
    QString name;
    // A slot without points shows the empty-slot phrase, and its file name is not asked for.
    if (traces.GetNumPoints(slot) > 0) {
        char file[256] = {};
        CDocumentary().GetFilename(file, slot);
        file[sizeof file - 1] = '\0';
        name = QString::fromLatin1(file);
    } else {
        name = GetPhrase(phrase::kSkEmptySlot);
    }
    // The pen still has the trace's colour from the dot and must be changed before the name is
    // drawn.
    p.setPen(text);
    p.drawText(QRect(r.left() + 35, r.top(), r.width() - 35, r.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
}
