/*
 * Builds the main menu and the five soft-key popups from the resource table, translates their
 * captions, keeps their check marks and enable states, and runs one popup at a time until a
 * command or soft key comes out of it. Load makes one action per table entry and the translation
 * pairs entries with actions by index, so rows must not be added or removed in between. Load also
 * wipes marks, enable states and remembered states, which have to be set again afterwards.
 * SetModeItemState leaves flags that EnableAnalysis and EnableScanAndTwoWay obey; Track and
 * eventFilter work together through m_tracked and m_altDigit.
 */
#include "talvern/shell/popupmenus.h"

#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/printersettings.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"
#include "platform/os/process.h"
#include "talvern/phraseids.h"
#include "talvern/shell/helphooks.h"
#include "talvern/shell/menuhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using Kind = MenuEntry::Kind;

// The items of one popup of the resource, and the popup object they go to
// (the Events popup stays in the main menu).
int PopupObjectOf(int resourcePopup)
{
    switch (resourcePopup) {
    case menu108::kSettings: return CPopupMenus::kSettings;
    case menu108::kAnalysis: return CPopupMenus::kAnalysis;
    case menu108::kFile: return CPopupMenus::kFile;
    case menu108::kView: return CPopupMenus::kView;
    case menu108::kConfig: return CPopupMenus::kConfig;
    // -1 makes Load hang the popup under the main menu as a submenu, and makes TranslateCaptions
    // pass it over.
    default: return -1;
    }
}

// The first owner-drawn command with one of the three known ids decides for the whole submenu.
// Owner-drawn commands with other ids are passed over, and a list without a match, or an empty
// one, is drawn normally.
CPopupMenu::OwnerDraw OwnerDrawOf(std::span<const MenuEntry> items)
{
    for (const MenuEntry& e : items) {
        if (e.kind != Kind::Command || e.text != MenuText::OwnerDrawn)
            continue;
        if (e.id == menu108::kFirstColour)
            return CPopupMenu::OwnerDraw::Colours;
        if (e.id == menu108::kFirstCloseSlot || e.id == menu108::kFirstCurrentSlot)
            return CPopupMenu::OwnerDraw::Slots;
    }
    return CPopupMenu::OwnerDraw::None;
}

QString CommentLabel(uint16_t label)
{
    // The buffer starts zeroed and its last byte is forced to zero after the call, so the
    // conversion below finds an end even if the label fills all 128 bytes.
    char text[128] = {};
    CDocumentary().GetCommentLabel(text, label);
    text[sizeof text - 1] = '\0';
    return QString::fromLatin1(text);
}

char ActiveMarkerLetter()
{
    switch (CMarkerData().GetActiveMarker()) {
    case MRKR_B: return 'B';
    case MRKR_C: return 'C';
    // Any other active marker counts as A, so the offset item has a letter in every case.
    default: return 'A';
    }
}

// One line as the instrument reads it: at most 79 characters; a longer
// line goes on as the next one.
bool ReadLine(std::FILE* f, char (&line)[80])
{
    // fgets keeps one byte for the terminator, hence 79 characters. The rest of a longer line
    // comes with the next call, so a 100-character line counts as two wherever the caller counts
    // lines. False means end of file or a read error.
    return std::fgets(line, sizeof line, f) != nullptr;
}

const menu108::Language* LanguageOfLine(const char* line)
{
    for (const menu108::Language& l : menu108::Languages()) {
        // Only the first two characters of the line count; whatever follows the letters is
        // ignored.
        if (std::strncmp(line, l.letters, 2) == 0)
            return &l;
    }
    return nullptr;
}

// The soft key of a digit pressed with Alt; 0 for any other key.
int AltSoftKey(const QKeyEvent& key)
{
    // The digit key codes are consecutive, so the range test and the subtraction below suffice:
    // Alt+3 gives 3. Further modifiers held with Alt do not matter.
    if (!(key.modifiers() & Qt::AltModifier) || key.key() < Qt::Key_1 || key.key() > Qt::Key_6)
        return 0;
    return key.key() - Qt::Key_0;
}

}  // namespace

CPopupMenus::CPopupMenus()
{
    m_main = std::make_unique<CPopupMenu>();
    for (auto& popup : m_popups) {
        popup = std::make_unique<CPopupMenu>();
        CPopupMenu* menu = popup.get();
        // The five popup objects live as long as this object and Load only refills them, so one
        // connection here is enough. The handler is looked up when the menu shows, so it may be
        // set or replaced after construction.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            if (m_aboutToShow)
                m_aboutToShow(*menu);
        });
    }
    Load(menu108::kResourceId);
}

CPopupMenus::~CPopupMenus() = default;

void CPopupMenus::Clear()
{
    auto empty = [](CPopupMenu& menu) {
        // actions() returns a copy of the list, so deleting a submenu, which takes its own action
        // out of the menu, does not disturb the loop. QMenu::clear alone would not free the
        // submenus, since a submenu owns its action and not the other way round. Nested submenus
        // go with their parent.
        for (QAction* action : menu.actions()) {
            if (QMenu* sub = action->menu())
                delete sub;
        }
        menu.clear();
    };
    empty(*m_main);
    for (auto& popup : m_popups)
        empty(*popup);
    // Remembered and kept states describe items that are gone now. Without this reset, a Restored
    // after a reload would give a new item the state of an old one.
    m_analysisStates = {};
    std::fill(std::begin(m_modeKept), std::end(m_modeKept), int8_t{-1});
}

void CPopupMenus::Load(uint16_t id)
{
    Clear();
    // Stored before the check below, so that after loading another id TranslateCaptions finds the
    // mismatch and leaves the empty menus alone.
    m_loaded = id;
    if (id != menu108::kResourceId)
        return;
    const std::span<const MenuEntry> resource = menu108::Resource();
    for (int p = 0; p < static_cast<int>(resource.size()); ++p) {
        const int object = PopupObjectOf(p);
        if (object < 0) {
            // The main menu is the parent and so owns the submenu; Clear deletes it before the
            // next load.
            auto* sub = new CPopupMenu(m_main.get());
            sub->setTitle(QString::fromLatin1(resource[p].caption));
            LoadItems(*sub, resource[p].items);
            m_main->addMenu(sub);
            continue;
        }
        m_popups[object]->setTitle(QString::fromLatin1(resource[p].caption));
        LoadItems(*m_popups[object], resource[p].items);
    }
    // The resource's own check marks.
    m_popups[kSettings]->CheckItem(32838, true);
    m_popups[kAnalysis]->CheckItem(32796, true);
}

// Adds exactly one action for a separator, command or submenu, in table order. TranslateItems
// finds its actions by that order, so a new kind of entry must add one action as well.
void CPopupMenus::LoadItems(CPopupMenu& menu, std::span<const MenuEntry> items)
{
    for (const MenuEntry& e : items) {
        switch (e.kind) {
        case Kind::Separator:
            menu.addSeparator();
            break;
        case Kind::Command:
            menu.AddCommand(e.id, QString::fromLatin1(e.caption));
            break;
        case Kind::Popup: {
            auto* sub = new CPopupMenu(&menu);
            sub->setTitle(QString::fromLatin1(e.caption));
            sub->SetOwnerDraw(OwnerDrawOf(e.items));
            LoadItems(*sub, e.items);
            // The submenu is the sender, so this connection ends when Clear deletes it, and the
            // captured pointer is not used after that.
            connect(sub, &QMenu::aboutToShow, this, [this, sub] {
                if (m_aboutToShow)
                    m_aboutToShow(*sub);
            });
            menu.addMenu(sub);
            break;
        }
        }
    }
}

// The popups are asked in the order Settings, Analysis, File, View, Config; should two hold the
// same id, the first one is returned.
CPopupMenu* CPopupMenus::PopupOf(uint32_t id) const
{
    for (const auto& popup : m_popups) {
        if (popup->FindCommand(id))
            return popup.get();
    }
    return nullptr;
}

// --- translation -----------------------------------------------------------------

void CPopupMenus::TranslateCaptions()
{
    if (m_loaded != menu108::kResourceId)
        return;
    const std::span<const MenuEntry> resource = menu108::Resource();
    for (int p = 0; p < static_cast<int>(resource.size()); ++p) {
        const int object = PopupObjectOf(p);
        if (object >= 0)
            TranslateItems(*m_popups[object], resource[p].items);
    }
}

void CPopupMenus::TranslateItems(CPopupMenu& menu, std::span<const MenuEntry> items)
{
    const QList<QAction*> actions = menu.actions();
    // Entry i belongs to action i, separators included, which is why they are skipped only after
    // the index has been taken. The loop ends with the shorter list.
    for (std::size_t i = 0; i < items.size() && i < static_cast<std::size_t>(actions.size()); ++i) {
        const MenuEntry& e = items[i];
        QAction* action = actions[static_cast<int>(i)];
        if (e.kind == Kind::Separator)
            continue;
        if (e.kind == Kind::Popup) {
            if (e.text == MenuText::Phrase)
                action->setText(GetPhrase(e.value));
            // The submenu's items are translated even when its own caption is not a phrase and
            // stays as loaded.
            if (auto* sub = qobject_cast<CPopupMenu*>(action->menu()))
                TranslateItems(*sub, e.items);
            continue;
        }
        switch (e.text) {
        case MenuText::Phrase: action->setText(GetPhrase(e.value)); break;
        case MenuText::Resource:
        // Language names are not phrases: BuildLanguageList sets them from the language table, and
        // this pass must not overwrite them.
        case MenuText::Language: break;
        case MenuText::OwnerDrawn: action->setText(QString()); break;
        case MenuText::CommentLabel: action->setText(CommentLabel(e.value)); break;
        case MenuText::DateTime:
            action->setText(GetPhrase(phrase::kTdDate) + QStringLiteral(" / ") + GetPhrase(phrase::kTdTime));
            break;
        case MenuText::OffsetMarker: break;  // below, with the marker's letter
        }
    }
    // TranslateItems calls itself for submenus, so the address test limits this to the pass over
    // the View popup itself, after its submenus are done.
    if (menu.FindCommand(33112) && &menu == m_popups[kView].get())
        SetOffsetItemText(ActiveMarkerLetter());
}

void CPopupMenus::SetOffsetItemText(char letter)
{
    // Anything outside A to C, a zero character for instance, is shown as A.
    if (letter < 'A' || letter > 'C')
        letter = 'A';
    // The phrase is data: its one "%s" takes the letter as it stands.
    m_popups[kView]->SetItemText(33112,
                                 FormatPhrase(GetPhrase(phrase::kMenuHorizontalOffset), {QString(QLatin1Char(letter))}));
}

int32_t CPopupMenus::BuildLanguageList(const char* phraseFile)
{
    for (const menu108::Language& l : menu108::Languages())
        m_popups[kConfig]->EnableItem(l.id, false);
    const auto path = os::MapPath(phraseFile ? phraseFile : "");
    std::FILE* f = path ? os::OpenPlainStream(*path, "rb") : nullptr;
    if (!f) {
        // Without a readable file only the English item, 33005, can be chosen, and its name is put
        // back in case an earlier list changed it.
        m_popups[kConfig]->EnableItem(33005, true);
        m_popups[kConfig]->SetItemText(33005, QStringLiteral("English"));
        return 0;
    }
    int32_t chinese = 0;
    char line[80];
    bool found = false;
    while (!found && ReadLine(f, line))
        found = std::strstr(line, "L_Macro_Recorder") != nullptr;
    // The two reads only step over lines. A line longer than 79 characters takes up more than one
    // read, so the lines skipped here have to stay short.
    if (found && ReadLine(f, line) && ReadLine(f, line)) {
        while (ReadLine(f, line) && !std::strstr(line, "*/")) {
            const menu108::Language* l = LanguageOfLine(line);
            // A line that starts with no known pair of letters is skipped and does not end the
            // list.
            if (!l)
                continue;
            m_popups[kConfig]->EnableItem(l->id, true);
            // These names are UTF-8, unlike the resource captions, which are read as Latin-1.
            m_popups[kConfig]->SetItemText(l->id, QString::fromUtf8(l->name));
            if (l->id == 33096)
                chinese = 1;
        }
    }
    std::fclose(f);
    return chinese;
}

// --- check marks and enable states -------------------------------------------------

void CPopupMenus::CheckOneOf(int which, std::initializer_list<uint32_t> ids, uint32_t checked)
{
    // All marks of the group go before the new one is set, so `checked` may itself be among `ids`.
    // With 0 the group ends up with no mark at all.
    CPopupMenu& menu = *m_popups[which];
    for (uint32_t id : ids)
        menu.CheckItem(id, false);
    if (checked != 0)
        menu.CheckItem(checked, true);
}

void CPopupMenus::CheckCommand(uint32_t id, bool checked)
{
    if (CPopupMenu* menu = PopupOf(id))
        menu->CheckItem(id, checked);
}

void CPopupMenus::EnableRecordingItems(int32_t on)
{
    for (uint32_t id : {32880u, 33080u, 33081u, 32992u}) {
        if (CPopupMenu* menu = PopupOf(id))
            menu->EnableItem(id, on != 0);
    }
}

void CPopupMenus::CheckOptimization(int32_t optimization)
{
    // Indexed by the setting itself, with slot 0 as a filler: 1 gives 32980, 2 gives 32934 and 5
    // gives 33071. The range test keeps other values from reading past the table; they clear the
    // group.
    static constexpr uint32_t kIds[] = {0, 32980, 32934, 32935, 32936, 33071};
    CheckOneOf(kSettings, {32934, 32935, 32936, 32980, 33071},
               optimization >= 1 && optimization <= 5 ? kIds[optimization] : 0);
}

void CPopupMenus::CheckMeasurementState(int32_t state)
{
    // States not listed below fall back to 32839, so one item of the group is marked whatever
    // comes in: 15 marks 33010, 12 marks 32839.
    uint32_t id = 32839;
    switch (state) {
    case 11: id = 32838; break;
    case 15: id = 33010; break;
    case 14: id = 33014; break;
    case 13: id = 33013; break;
    default: break;
    }
    CheckOneOf(kSettings, {32838, 32839, 33010, 33013, 33014}, id);
}

void CPopupMenus::SetContinueMeasurement(int32_t on)
{
    CPopupMenu& settings = *m_popups[kSettings];
    if (on) {
        settings.EnableItem(33013, true);
        return;
    }
    // The mark has to be read before it is cleared. If 33013 carried it, it moves to 32838 in
    // state 11 and to 32839 in any other, so greying the item does not leave the group without a
    // mark.
    const bool carried = settings.IsChecked(33013);
    settings.CheckItem(33013, false);
    if (carried)
        settings.CheckItem(CMeasParameters().GetMeasurementState(-1) == 11 ? 32838 : 32839, true);
    settings.EnableItem(33013, false);
}

void CPopupMenus::EnableMeasurementItems(int32_t on, int32_t twoTraceItems)
{
    const bool enable = on != 0;
    CPopupMenu& settings = *m_popups[kSettings];
    settings.EnableSubmenu(menu108::kSettingsOptimize, enable);
    settings.EnableSubmenu(menu108::kSettingsMeasurementMode, enable);
    settings.EnableItem(32950, enable);
    // The two-trace items need both arguments: on 1 with twoTraceItems 0 leaves them grey. They
    // are set directly here, without touching the remembered flags that EnableScanAndTwoWay reads.
    m_popups[kAnalysis]->EnableItem(32082, enable && twoTraceItems != 0);
    m_popups[kAnalysis]->EnableItem(32803, enable && twoTraceItems != 0);
    CPopupMenu& file = *m_popups[kFile];
    for (uint32_t id : {57600u, 57601u, 57603u, 57604u, 32903u})
        file.EnableItem(id, enable);
    file.EnableSubmenu(menu108::kFileClose, enable);
    // The event table and the reflectance chart grey the return-loss chart
    // of their own; a measurement's end does not offer it there.
    const display_mode mode = CDisplayData().GetDisplayMode();
    m_popups[kView]->EnableItem(32896, enable && mode != DISPLAY_EVENT_TABLE && mode != DISPLAY_REFLECTANCE_CHART);
    m_popups[kView]->EnableSubmenu(menu108::kViewCurrentTrace, enable);
    m_popups[kConfig]->EnableItem(32880, enable);
    m_popups[kConfig]->EnableItem(33084, enable);
}

void CPopupMenus::CheckABReadOut(int32_t mode)
{
    static constexpr uint32_t kIds[] = {0, 32796, 32871, 32797, 33114};
    // Mode 3 marks 32797; 0 or anything above 4 clears all four.
    CheckOneOf(kAnalysis, {32796, 32871, 32797, 33114}, mode >= 1 && mode <= 4 ? kIds[mode] : 0);
}

void CPopupMenus::CheckAnalysisMode(int32_t mode)
{
    CheckOneOf(kAnalysis, {32799, 32893}, mode == 1 ? 32799 : mode == 2 ? 32893 : 0);
}

void CPopupMenus::EnableAnalysis(int32_t on)
{
    // Switching on brings the items back only if the last display mode left them enabled;
    // switching off greys them and leaves the remembered flag as it is.
    m_popups[kAnalysis]->EnableItem(32799, on && m_analysisStates.analysis);
    m_popups[kAnalysis]->EnableItem(32893, on && m_analysisStates.analysis);
}

void CPopupMenus::EnableScanAndTwoWay(int32_t on)
{
    m_popups[kAnalysis]->EnableItem(32801, on && m_analysisStates.scan);
    m_popups[kAnalysis]->EnableItem(32082, on && m_analysisStates.twoWay);
    m_popups[kAnalysis]->EnableItem(32803, on && m_analysisStates.twoWay);
}

// Sets one logical item, which may be a submenu entry, some single commands, or both. Grey stores
// the state found, Restored applies and forgets it, and Enabled forgets it and enables.
void CPopupMenus::SetModeItemState(ModeItem item, ItemState state)
{
    if (state == ItemState::Unchanged)
        return;
    // The submenus are greyed by their entry, the other rows item by item.
    struct Entry {
        int popup;
        int position;   // -1: no submenu entry
    };
    auto entryOf = [](ModeItem i) -> Entry {
        switch (i) {
        case ModeItem::OptimizeModeSubmenu: return {kSettings, menu108::kSettingsOptimize};
        case ModeItem::ThresholdsSubmenu: return {kSettings, menu108::kSettingsThresholds};
        case ModeItem::EventEditItems: return {kAnalysis, menu108::kAnalysisAddModifyEvent};
        case ModeItem::LandmarkSubmenu: return {kAnalysis, menu108::kAnalysisLandmark};
        case ModeItem::CurrentTraceSubmenu: return {kView, menu108::kViewCurrentTrace};
        case ModeItem::VerticalOffsetSubmenu: return {kView, menu108::kViewVerticalOffset};
        default: return {-1, -1};
        }
    };
    const Entry entry = entryOf(item);
    const std::vector<uint32_t>& ids = ModeItemCommands(item);
    // The ids outside the submenu (the event row's delete and comment items).
    CPopupMenu* submenu = entry.popup >= 0 ? m_popups[entry.popup]->Submenu(entry.position) : nullptr;
    std::vector<uint32_t> own;
    for (uint32_t id : ids) {
        // Commands inside the submenu are left out, because greying its entry already puts them
        // out of reach, and their own enable states survive untouched.
        if (!submenu || !submenu->FindCommand(id))
            own.push_back(id);
    }
    // One state stands for the whole item: that of the submenu entry if there is one, otherwise
    // that of the first single command. An item with neither counts as disabled.
    auto isEnabled = [&] {
        if (entry.popup >= 0) {
            QAction* a = m_popups[entry.popup]->ItemAt(entry.position);
            return a && a->isEnabled();
        }
        CPopupMenu* menu = own.empty() ? nullptr : PopupOf(own.front());
        return menu && menu->IsEnabled(own.front());
    };
    auto apply = [&](bool on) {
        if (entry.popup >= 0)
            m_popups[entry.popup]->EnableSubmenu(entry.position, on);
        for (uint32_t id : own) {
            if (CPopupMenu* menu = PopupOf(id))
                menu->EnableItem(id, on);
        }
        // The three analysis groups also record the result, so that a later EnableAnalysis or
        // EnableScanAndTwoWay does not enable what the display mode has greyed.
        switch (item) {
        case ModeItem::AnalyseItems: m_analysisStates.analysis = on; break;
        case ModeItem::ScanTrace: m_analysisStates.scan = on; break;
        case ModeItem::TwoTraceItems: m_analysisStates.twoWay = on; break;
        default: break;
        }
    };
    int8_t& kept = m_modeKept[static_cast<int>(item)];
    switch (state) {
    case ItemState::Enabled:
        kept = -1;
        apply(true);
        break;
    case ItemState::Grey:
        // Only the first of several Grey calls stores a state. For an enabled item, Grey, Grey,
        // Restored keeps 1 throughout and enables it again; without this test the second Grey
        // would store 0 and the item would stay grey.
        if (kept < 0)
            kept = isEnabled() ? 1 : 0;
        apply(false);
        break;
    case ItemState::Restored:
        // With nothing kept, for example after Enabled or a second Restored, the item stays as it
        // is.
        if (kept >= 0)
            apply(kept != 0);
        kept = -1;
        break;
    case ItemState::Unchanged: break;
    }
}

void CPopupMenus::CheckScanRunning(int32_t on) { m_popups[kAnalysis]->CheckItem(32801, on != 0); }
void CPopupMenus::CheckEventTableLocked(int32_t on) { m_popups[kAnalysis]->CheckItem(33103, on != 0); }

void CPopupMenus::CheckPrintLayout()
{
    const CPrinterSettings printer;
    CPopupMenu& file = *m_popups[kFile];
    file.CheckItem(33037, printer.GetTracePrintMode() > 0);
    file.CheckItem(33039, printer.GetEventPrintMode() > 0);
    file.CheckItem(33038, printer.GetMarkerPrintMode() > 0);
    file.CheckItem(33041, printer.GetParamPrintMode() > 0);
    file.CheckItem(33040, printer.GetLogoPrintMode() > 0);
    // A paper size other than 9 or 1 leaves both size items unchecked.
    file.CheckItem(33043, printer.GetPaperSize() == 9);
    file.CheckItem(33044, printer.GetPaperSize() == 1);
}

void CPopupMenus::SetCommentItemText(uint16_t comment)
{
    // The five comment items have consecutive ids, so comment 4 is item 33057; higher numbers are
    // ignored.
    if (comment < 5)
        m_popups[kFile]->SetItemText(33053 + comment, CommentLabel(comment));
}

void CPopupMenus::CheckFileType(int32_t revision)
{
    m_popups[kFile]->CheckItem(33117, revision == 11);
    m_popups[kFile]->CheckItem(33116, revision != 11);
}

void CPopupMenus::CheckDisplayMode(int32_t mode)
{
    // Modes 3 and 4 share item 32896, and modes outside 1 to 4 clear the group.
    CheckOneOf(kView, {32772, 32783, 32896}, mode == 1 ? 32772 : mode == 2 ? 32783 : mode == 3 || mode == 4 ? 32896 : 0);
}

void CPopupMenus::CheckAuxiliaryWindows(int32_t on) { m_popups[kView]->CheckItem(32769, on != 0); }
void CPopupMenus::CheckEventBar(int32_t on) { m_popups[kView]->CheckItem(32897, on != 0); }
void CPopupMenus::CheckGrid(int32_t on) { m_popups[kView]->CheckItem(32870, on != 0); }
void CPopupMenus::CheckCentreTrace(int32_t on) { m_popups[kView]->CheckItem(32815, on != 0); }

void CPopupMenus::CheckLineStyle(int32_t dotted)
{
    CheckOneOf(kView, {32867, 32868}, dotted ? 32868 : 32867);
}

void CPopupMenus::CheckEventTableOption(int32_t on) { m_popups[kView]->CheckItem(33004, on != 0); }

void CPopupMenus::CheckHorizontalOffset(int32_t set)
{
    m_popups[kView]->CheckItem(33112, set != 0);
    m_popups[kView]->CheckItem(33113, set == 0);
}

void CPopupMenus::CheckEventsBeforeOffset(int32_t on) { m_popups[kView]->CheckItem(33109, on != 0); }

void CPopupMenus::EnableHorizontalOffsetItems(int32_t on)
{
    m_popups[kView]->EnableItem(33112, on != 0);
    m_popups[kView]->EnableItem(33113, on != 0);
}

void CPopupMenus::SetCommentLabelItemText(uint16_t label)
{
    // Label 0 has the highest id, 33050, while 1 to 4 run from 33046 to 33049, so a table is
    // needed in place of an addition.
    static constexpr uint32_t kIds[] = {33050, 33046, 33047, 33048, 33049};
    if (label < 5)
        m_popups[kConfig]->SetItemText(kIds[label], CommentLabel(label));
}

void CPopupMenus::DisableBusItems()
{
    m_popups[kConfig]->EnableItem(32925, false);
    m_popups[kConfig]->EnableItem(32840, false);
}

void CPopupMenus::DisableNetworkItem() { m_popups[kConfig]->EnableItem(33085, false); }

void CPopupMenus::CheckRemoteInterface(int32_t interface)
{
    // The ids do not follow the interface numbers: 2 marks 32842 and 3 marks 32841.
    CheckOneOf(kConfig, {32840, 32841, 32842},
               interface == 1 ? 32840 : interface == 3 ? 32841 : interface == 2 ? 32842 : 0);
}

void CPopupMenus::CheckLanguage(int32_t code)
{
    // A code that is not in the language table marks English.
    uint32_t id = 33005;
    for (const menu108::Language& l : menu108::Languages()) {
        if (l.code == code)
            id = l.id;
    }
    CPopupMenu& config = *m_popups[kConfig];
    for (const menu108::Language& l : menu108::Languages())
        config.CheckItem(l.id, false);
    config.CheckItem(id, true);
}

void CPopupMenus::CheckStorage(int32_t storage)
{
    CheckOneOf(kConfig, {32848, 32849}, storage == 1 ? 32848 : storage == 2 ? 32849 : 0);
}

void CPopupMenus::CheckPrintDevice(int32_t device)
{
    // Any device other than 1 or 2 marks 32991, so this group keeps a mark, whereas CheckStorage
    // clears its group for unknown values.
    CheckOneOf(kConfig, {32989, 32990, 32991}, device == 1 ? 32989 : device == 2 ? 32990 : 32991);
}

void CPopupMenus::CheckLengthUnit(int32_t unit)
{
    // Here too the ids are out of step with the values: 0 marks 32930, 1 marks 32931 and 2 marks
    // 32929.
    CheckOneOf(kConfig, {32929, 32930, 32931}, unit == 0 ? 32930 : unit == 1 ? 32931 : unit == 2 ? 32929 : 0);
}

// Only the low byte counts: 0x0100 leaves the item unchecked.
void CPopupMenus::CheckLoadZoom(int32_t flag) { m_popups[kConfig]->CheckItem(33115, (flag & 0xFF) != 0); }

// --- opening -------------------------------------------------------------------------

void CPopupMenus::Track(CShellApp& app, int which)
{
    // A call made while a popup is still tracked returns at once, since m_tracked and m_altDigit
    // have room for one popup only.
    if (which < 0 || which >= kCount || m_tracked)
        return;
    CPopupMenu& menu = *m_popups[which];

    app.AcknowledgeKnob();
    // Time-critical while the menu is up, where the system allows it.
    const int savedNice = os::GetThreadNice();
    os::SetThreadNice(os::kTimeCriticalNice);

    // The knob moves the menu's selection meanwhile.
    app.m_DialogStack.Push(nullptr, nullptr, nullptr, new CCursorRPGHandler);

    QWidget* window = app.m_pMainWnd;
    // The opening point is relative to the window's client area; without a main window the same
    // numbers are taken as screen coordinates.
    const QPoint at = window ? window->mapToGlobal(QPoint(kOpenX, kOpenY)) : QPoint(kOpenX, kOpenY);
    if (window) {
        window->activateWindow();
        window->setFocus();
    }
    InstallKeyboardMenuHook();

    // One cursor-down as the menu opens: its first item is the current one.
    QCoreApplication::postEvent(&menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
    // Both key events are posted, not sent, so they wait in the queue until the event loop inside
    // exec delivers them to the open menu. Qt owns and deletes them.
    QCoreApplication::postEvent(&menu, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));

    m_tracked = &menu;
    m_altDigit = 0;
    // Installed on the application so that the filter sees a key press whichever widget receives
    // it, an open submenu included. m_tracked is set before, as eventFilter ignores keys without
    // it.
    qApp->installEventFilter(this);
    QAction* chosen = nullptr;
    {
        CModalScope modal(false);
        // Blocks until the menu closes and gives null when nothing was chosen. The braces end the
        // modal scope before the clean-up below starts.
        chosen = menu.exec(at);
    }
    qApp->removeEventFilter(this);
    m_tracked = nullptr;

    // The hook, the knob handler and the thread priority are undone in the reverse order of their
    // setting up.
    DeInstallKeyboardMenuHook();
    app.m_DialogStack.Pop(1);
    os::SetThreadNice(savedNice);
    app.AcknowledgeKnob();

    // Choosing toggled a check mark: the menus keep their own.
    for (auto& popup : m_popups)
        popup->RestoreCheckMarks();

    const int altDigit = m_altDigit;
    m_altDigit = 0;
    // A soft key takes precedence over a chosen command, so one opening leads to one action at
    // most. m_tracked is already null here, so that action may open a popup again.
    if (altDigit != 0) {
        PressCurrentSoftKey(altDigit);
        return;
    }
    // No choice, or a choice that is disabled by now, becomes 0, which stands for no command.
    const uint32_t id = chosen && chosen->isEnabled() ? CPopupMenu::CommandOf(chosen) : 0;
    if (id != 0)
        app.OnMenuCommand(id);
}

bool CPopupMenus::eventFilter(QObject* watched, QEvent* event)
{
    if (m_tracked && event->type() == QEvent::KeyPress) {
        if (const int key = AltSoftKey(*static_cast<QKeyEvent*>(event))) {
            // The soft key closes the menu and acts once it has closed.
            m_altDigit = key;
            // Closing one popup makes the one beneath it active, so the loop works back from an
            // open submenu to the tracked menu, whose exec then returns in Track.
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            // The key press is consumed, so the menu does not handle the digit as well.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
