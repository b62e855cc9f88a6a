// The application's menus: the menu loaded from resource 108 and the five
// popup menus the soft keys open (Settings, Analysis, File, View, Config),
// their translation into the current language, the small operations that
// keep single check marks and enable states in step with the settings, and
// the opening of a popup under the soft keys.
//
// The popups exist from the start, loaded with the resource's English
// captions; each translation replaces their contents wholesale, so every
// check mark and enable state set before is gone until it is set again.
//
// User-interface thread only.
#pragma once

#include "talvern/shell/menutable.h"
#include "talvern/shell/popupmenu.h"
#include "talvern/shell/popupmenuops.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>

class CShellApp;

class CPopupMenus : public QObject, public CPopupMenuOps {
public:
    // The popup menus of the soft keys 1..5.
    enum Which : int { kSettings = 0, kAnalysis = 1, kFile = 2, kView = 3, kConfig = 4 };
    static constexpr int kCount = 5;
    // Where the popups open: a point of the main window's client area.
    static constexpr int kOpenX = 170;
    static constexpr int kOpenY = 30;

    CPopupMenus();
    ~CPopupMenus() override;

    CPopupMenu& Get(int which) { return *m_popups[which]; }
    // The menu loaded from the resource; after the loading it keeps only
    // the Events popup, which the soft keys do not open.
    CPopupMenu& MainMenu() { return *m_main; }
    // The popup that holds command `id`; null when none does.
    CPopupMenu* PopupOf(uint32_t id) const;

    // --- translation (steps 1 to 6 of the menus' translation) ------------
    // Empties the menus and loads resource `id` (only 108 exists; any other
    // leaves them empty): the submenus go to the five popups.
    void Load(uint16_t id);
    // Every caption in the current language: phrases, the trace-information
    // labels, the offset item with the active marker's letter, the date and
    // time item; the owner-drawn items lose their text.
    void TranslateCaptions();
    // The language items: all greyed, then those the phrase file lists are
    // enabled under their own names (only English when the file cannot be
    // read). 1 when the file lists Chinese.
    int32_t BuildLanguageList(const char* phraseFile);

    // --- check marks and enable states -----------------------------------
    // Settings
    void CheckOptimization(int32_t optimization) override;
    void CheckMeasurementState(int32_t state) override;
    void SetContinueMeasurement(int32_t on) override;
    // The items that cannot act while a measurement runs, greyed (0) or
    // enabled again (1); `twoTraceItems` 0 leaves the two-trace items grey.
    void EnableMeasurementItems(int32_t on, int32_t twoTraceItems) override;
    // Analysis
    void CheckABReadOut(int32_t mode) override;
    void CheckAnalysisMode(int32_t mode) override;
    void EnableAnalysis(int32_t on);
    void EnableScanAndTwoWay(int32_t on);
    void CheckScanRunning(int32_t on) override;
    void CheckEventTableLocked(int32_t on) override;
    // The enable states the Analysis menu remembers for its analysis items,
    // two-trace items and scan item (the display modes set them); enabled
    // after each translation.
    struct AnalysisStates {
        bool analysis = true;
        bool twoWay = true;
        bool scan = true;
    };
    AnalysisStates& RememberedAnalysisStates() { return m_analysisStates; }
    // File
    void CheckPrintLayout();
    void SetCommentItemText(uint16_t comment);
    void CheckFileType(int32_t revision);
    // View
    void CheckDisplayMode(int32_t mode) override;
    void CheckAuxiliaryWindows(int32_t on);
    void CheckEventBar(int32_t on) override;
    void CheckGrid(int32_t on) override;
    void CheckCentreTrace(int32_t on) override;
    void CheckLineStyle(int32_t dotted) override;
    void CheckEventTableOption(int32_t on);
    void CheckHorizontalOffset(int32_t set);
    void CheckEventsBeforeOffset(int32_t on);
    void EnableHorizontalOffsetItems(int32_t on) override;
    // A display mode's state of an item: a greyed item keeps the state it
    // had (a submenu: its entry's), and Restored brings that back.
    void SetModeItemState(ModeItem item, ItemState state) override;
    // The offset item's text for the active marker's letter.
    void SetOffsetItemText(char letter);
    // Config
    void SetCommentLabelItemText(uint16_t label);
    void DisableBusItems();
    void DisableNetworkItem();
    void CheckRemoteInterface(int32_t interface);
    void CheckLanguage(int32_t code) override;
    void CheckStorage(int32_t storage) override;
    void CheckPrintDevice(int32_t device) override;
    void CheckLengthUnit(int32_t unit) override;
    void CheckLoadZoom(int32_t flag);
    // The check mark of any command of the five popups.
    void CheckCommand(uint32_t id, bool checked);
    void EnableRecordingItems(int32_t on) override;

    // --- opening -----------------------------------------------------------
    // Opens popup `which` under the soft keys and tracks it until it closes:
    // the knob moves its selection meanwhile. The chosen command reaches the
    // application after the menu has closed (CShellApp::OnMenuCommand); a
    // soft key pressed with Alt closes the menu and is dispatched then.
    void Track(CShellApp& app, int which);
    // The popup being tracked, null when none is.
    CPopupMenu* Tracked() const { return m_tracked; }
    // Runs before any of the menus or submenus shows: the frame's
    // menu-state handlers.
    void SetAboutToShow(std::function<void(CPopupMenu&)> handler) { m_aboutToShow = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Check marks of `ids` cleared, then `checked` checked (0: none).
    void CheckOneOf(int which, std::initializer_list<uint32_t> ids, uint32_t checked);
    void LoadItems(CPopupMenu& menu, std::span<const MenuEntry> items);
    void TranslateItems(CPopupMenu& menu, std::span<const MenuEntry> items);
    void Clear();

    std::unique_ptr<CPopupMenu> m_main;
    std::unique_ptr<CPopupMenu> m_popups[kCount];
    AnalysisStates m_analysisStates;
    // The states kept by the display modes' greying, by item; none kept: -1.
    int8_t m_modeKept[kModeItemCount];
    uint16_t m_loaded = 0;
    CPopupMenu* m_tracked = nullptr;
    int m_altDigit = 0;  // a soft key pressed with Alt while a menu was open
    std::function<void(CPopupMenu&)> m_aboutToShow;
};
