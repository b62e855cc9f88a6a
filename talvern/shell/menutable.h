// Menu resource 108, the one menu of the user interface, as our own table:
// six popups (Settings, Analysis, Events, File, View, Config), each item
// with its command id, the resource's English caption and where its text
// comes from once the menus are translated. Every popup and submenu starts
// with its closing item and a separator.
//
// Positions count separators, as the menu's own positions do; the submenus
// that other code reaches by position (the greyed ones of the measurement
// and display modes, the owner-drawn ones) are named below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Where a translated item's text comes from.
enum class MenuText : uint8_t {
    Phrase,        // the phrase `value`
    Resource,      // the resource's caption stays
    OwnerDrawn,    // drawn by the frame, no text
    CommentLabel,  // trace-information label `value` (0..4)
    Language,      // the language list: the language's own name
    DateTime,      // phrase 100, " / ", phrase 301
    OffsetMarker,  // phrase `value`, a format with the active marker's letter
};

struct MenuEntry {
    enum class Kind : uint8_t { Command, Separator, Popup };
    Kind kind = Kind::Separator;
    uint32_t id = 0;               // command id; 0 for separators and popups
    const char* caption = "";      // the resource's
    MenuText text = MenuText::Resource;
    uint16_t value = 0;            // phrase id or label index
    std::span<const MenuEntry> items{};  // a popup's
};

namespace menu108 {

inline constexpr uint16_t kResourceId = 108;

// The top-level popups of the resource, by position.
enum Popup : int { kSettings = 0, kAnalysis = 1, kEvents = 2, kFile = 3, kView = 4, kConfig = 5 };
inline constexpr int kPopupCount = 6;

// Submenus by their position in their popup.
inline constexpr int kSettingsOptimize = 2;
inline constexpr int kSettingsRefractiveIndex = 3;
inline constexpr int kSettingsScatter = 4;
inline constexpr int kSettingsMeasurementMode = 5;
inline constexpr int kSettingsThresholds = 6;
inline constexpr int kAnalysisAddModifyEvent = 2;
inline constexpr int kAnalysisLandmark = 6;
inline constexpr int kFileClose = 4;
inline constexpr int kFileTraceInfos = 6;
inline constexpr int kFileType = 9;
inline constexpr int kFileFormatFloppy = 13;
inline constexpr int kFilePrintTraces = 15;
inline constexpr int kFilePrintLayout = 18;
inline constexpr int kPrintLayoutPaperSize = 7;  // inside Print Layout
inline constexpr int kViewPreferences = 9;
inline constexpr int kPreferencesLineStyle = 2;  // inside Preferences
inline constexpr int kPreferencesColour = 3;     // inside Preferences
inline constexpr int kViewCurrentTrace = 10;
inline constexpr int kViewVerticalOffset = 11;
inline constexpr int kConfigLanguage = 3;
inline constexpr int kConfigLengthUnit = 5;
inline constexpr int kConfigLabels = 6;
inline constexpr int kConfigStorage = 7;
inline constexpr int kConfigPrintDevice = 9;
inline constexpr int kConfigMacroRecorder = 14;
inline constexpr int kConfigInterfaces = 16;
inline constexpr int kConfigRs232 = 17;

// The first ids of the owner-drawn runs.
inline constexpr uint32_t kFirstCloseSlot = 32859;
inline constexpr uint32_t kFirstCurrentSlot = 32851;
inline constexpr uint32_t kFirstColour = 32881;

// The language items: command id, the phrase file's two letters, the
// language code (otdr_language) and the language's own name.
struct Language {
    uint32_t id;
    char letters[3];
    int32_t code;
    const char* name;  // UTF-8
};
std::span<const Language> Languages();

// The resource: its six popups.
std::span<const MenuEntry> Resource();

// The entry of command `id` anywhere in the resource; null when none is.
const MenuEntry* FindEntry(uint32_t id);

}  // namespace menu108
