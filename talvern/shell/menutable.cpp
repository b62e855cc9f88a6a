/*
 * Holds the menu as a constant tree and searches it by command id. Small constexpr builders make
 * the entries, arrays of entries form the submenus, and a popup entry points at its array through
 * a span, so an inner array has to be declared before the one that uses it. The root list of six
 * popups ties the tree together; callers get it through Resource or look up a single command with
 * FindEntry. The language table is separate and is tied to the language items by command id alone.
 */
#include "talvern/shell/menutable.h"

namespace menu108 {
namespace {

using K = MenuEntry::Kind;
using T = MenuText;

// The phrase, not the caption, decides the translated text: phrase 290 stands behind both "Close
// Submenu" and "Close Menu".
constexpr MenuEntry Cmd(uint32_t id, const char* caption, uint16_t phrase)
{
    return {K::Command, id, caption, T::Phrase, phrase, {}};
}
// The 0 is no phrase id; with MenuText::Resource the value has no meaning.
constexpr MenuEntry Keep(uint32_t id, const char* caption)
{
    return {K::Command, id, caption, T::Resource, 0, {}};
}
// The caption is only a placeholder, such as "dummy0", since these items get no text.
constexpr MenuEntry Drawn(uint32_t id, const char* caption)
{
    return {K::Command, id, caption, T::OwnerDrawn, 0, {}};
}
// Here the value is a label index from 0 to 4, not a phrase id, so it must be read together with
// the text kind.
constexpr MenuEntry Label(uint32_t id, const char* caption, uint16_t label)
{
    return {K::Command, id, caption, T::CommentLabel, label, {}};
}
constexpr MenuEntry Lang(uint32_t id, const char* caption)
{
    return {K::Command, id, caption, T::Language, 0, {}};
}
// A separator takes up a position like any item, which is why the first real entry of a submenu is
// at position 2.
constexpr MenuEntry Sep()
{
    return {K::Separator, 0, "", T::Resource, 0, {}};
}
// The span only refers to the array and copies nothing. The arrays passed here are at namespace
// scope, so they live as long as the program. A popup has no command id, hence the 0.
constexpr MenuEntry Pop(const char* caption, uint16_t phrase, std::span<const MenuEntry> items)
{
    return {K::Popup, 0, caption, T::Phrase, phrase, items};
}
// For the six top-level popups, whose captions are not translated.
constexpr MenuEntry KeepPop(const char* caption, std::span<const MenuEntry> items)
{
    return {K::Popup, 0, caption, T::Resource, 0, items};
}

// --- Settings ----------------------------------------------------------------

constexpr MenuEntry kOptimize[] = {
    Cmd(33016, "Close Submenu", 290), Sep(),
    Cmd(32934, "Resolution", 53), Cmd(32935, "Dynamic", 52), Cmd(32936, "Linearity", 64),
    Cmd(32980, "Standard", 271),
};
// The submenus of Settings share the closing id 33016, so the id tells which popup the submenu
// belongs to but not which submenu it is.
constexpr MenuEntry kRefractiveIndex[] = {
    Cmd(33016, "Close Submenu", 290), Sep(), Cmd(32788, "Total", 272), Cmd(33000, "Partial", 273),
};
// Total and Partial have the same phrases as in the refractive index submenu; only the ids tell
// them apart, 32788 and 33000 there, 32823 and 32999 here.
constexpr MenuEntry kScatter[] = {
    Cmd(33016, "Close Submenu", 290), Sep(), Cmd(32823, "Total", 272), Cmd(32999, "Partial", 273),
};
constexpr MenuEntry kMeasurementMode[] = {
    Cmd(33016, "Close Submenu", 290), Sep(),
    Cmd(32838, "averaging", 274), Cmd(32839, "refresh", 275), Cmd(33013, "Continue Measurement", 276),
    Cmd(33010, "Refl. Chart", 277), Cmd(33014, "Continuous Wave", 286),
};
// The front-connector threshold is one of the thresholds the dialog edits:
// it stands in this submenu, after the fibre end.
constexpr MenuEntry kThresholds[] = {
    Cmd(33016, "Close Submenu", 290), Sep(),
    Cmd(32987, "Non-Reflective Events", 287), Cmd(32988, "Reflective Events", 288), Cmd(33100, "Fiber End", 541),
    Cmd(33066, "Front Connector Threshold", 363),
};
// The numbers behind the popups are their positions, counted from 0 with the separator included.
// They must agree with the header's constants (kSettingsOptimize is 2), so an entry inserted above
// a popup means changing both.
constexpr MenuEntry kSettings[] = {
    Cmd(33072, "Close Settings Menu", 373), Sep(),
    Pop("Optimize Mode", 266, kOptimize),                 // 2
    Pop("Refractive Index", 49, kRefractiveIndex),        // 3
    Pop("Scatter Coefficient", 50, kScatter),             // 4
    Pop("Measurement Mode", 267, kMeasurementMode),       // 5
    Pop("Event Thresholds", 268, kThresholds),            // 6
    Cmd(32950, "Recall Settings", 269), Cmd(32946, "Store Setting", 270),
    Cmd(33064, "Copy Settings", 364), Cmd(33065, "Delete Settings", 365),
};

// --- Analysis ----------------------------------------------------------------

// Declaring the end event is one more way of placing an event: it stands in
// this submenu (position 3 of the popup is "Delete Event").
constexpr MenuEntry kAddModifyEvent[] = {
    Cmd(33017, "Close Submenu", 290), Sep(),
    Cmd(32982, "Non-Reflective Event", 287), Cmd(32983, "Reflective Event", 288),
    Cmd(33101, "Declare End Event", 568),
};
constexpr MenuEntry kLandmark[] = {
    Cmd(33017, "Close Submenu", 290), Sep(),
    Cmd(33021, "Add/Modify", 581), Cmd(33023, "Delete", 102), Cmd(33024, "Delete all", 103),
};
// Landmark is at 6 because the closing item, the separator, the first submenu and three commands
// take 0 to 5. Entries added after it leave kAnalysisLandmark valid.
constexpr MenuEntry kAnalysis[] = {
    Cmd(33073, "Close Analysis Menu", 372), Sep(),
    Pop("Add/Modify Event", 580, kAddModifyEvent),        // 2
    Cmd(32986, "Delete Event", 319), Cmd(33107, "Add/Modify Event Comment", 570),
    Cmd(33108, "Delete Event Comment", 571),
    Pop("Landmark", 289, kLandmark),                      // 6
    Sep(),
    Cmd(32799, "Analyse Insertion Loss", 320), Cmd(32893, "Analyse Reflectance Loss", 321),
    Sep(),
    Cmd(32082, "Two Way Measurement", 213), Cmd(32803, "Subtract Measurements", 212),
    Cmd(32801, "Scan Trace", 214), Cmd(33103, "Lock Event Table", 567),
    Sep(),
    Cmd(32796, "2 pt Loss", 68), Cmd(32871, "2 pt Attenuation", 69), Cmd(32797, "LSA Attenuation", 70),
    Cmd(33114, "Optical Return Loss", 593),
};

// --- Events (the soft keys never open it) ------------------------------------

constexpr MenuEntry kEvents[] = {
    Keep(32768, "Close Events Menu"), Sep(),
    Keep(32789, "Next ..."), Keep(32791, "Previous ..."), Keep(32792, "Add ..."), Keep(32894, "Add Ref. ..."),
    Keep(32793, "Delete ..."),
};

// --- File ----------------------------------------------------------------------

constexpr MenuEntry kClose[] = {
    Cmd(33018, "Close Submenu", 290), Sep(),
    Drawn(32859, "dummy0"), Drawn(32860, "dummy1"), Drawn(32861, "dummy2"), Drawn(32862, "dummy3"),
};
// The label items run in step with their index, 33053 for label 0 to 33057 for label 4; the label
// list under Config does not.
constexpr MenuEntry kTraceInfos[] = {
    Cmd(33018, "Close Menu", 290), Sep(), Cmd(33052, "View", 356),
    Label(33053, "Cable ID", 0), Label(33054, "Fiber ID", 1), Label(33055, "Orig. Loc.", 2),
    Label(33056, "Term. Loc.", 3), Label(33057, "Operator", 4),
};
// Inside this unnamed namespace the array hides the header's position constant kFileType, so the
// "File Type" popup below gets the array and not the number 9.
constexpr MenuEntry kFileType[] = {
    Cmd(33018, "Close Menu", 290), Sep(), Cmd(33116, "Bellcore Rev. 1.0", 602), Cmd(33117, "Bellcore Rev. 1.1", 603),
};
constexpr MenuEntry kFormatFloppy[] = {
    Cmd(33018, "Close Menu", 290), Sep(), Cmd(33077, "High Density", 458), Cmd(33078, "Double Density", 459),
};
constexpr MenuEntry kPrintTraces[] = {
    Cmd(33018, "Close Submenu", 290), Sep(),
    Cmd(57607, "Current", 55), Cmd(32941, "All Loaded", 56), Cmd(32903, "Multiple", 57),
};
// The third menu level: File, Print Layout, Paper Size. It shares the closing id 33018 with its
// parent.
constexpr MenuEntry kPaperSize[] = {
    Cmd(33018, "Close Menu", 290), Sep(), Keep(33043, "A4"), Keep(33044, "Letter"),
};
constexpr MenuEntry kPrintLayout[] = {
    Cmd(33018, "Close Menu", 290), Sep(),
    Cmd(33037, "Trace", 460), Cmd(33039, "EventTable", 461), Cmd(33038, "Marker Information", 462),
    Cmd(33040, "Logo", 463), Cmd(33041, "Meas. Parameters", 464),
    Pop("Paper Size", 482, kPaperSize),                   // 7
};
// The separator at 14 counts too, so Print Traces is at 15 and Print Layout, after two more
// commands, at 18.
constexpr MenuEntry kFile[] = {
    Cmd(33074, "Close File Menu", 371), Sep(),
    Cmd(57600, "Close All", 98), Cmd(57601, "Open...", 402),
    Pop("Close", 97, kClose),                             // 4
    Cmd(33012, "Delete...", 401),
    Pop("Trace Infos", 291, kTraceInfos),                 // 6
    Cmd(57603, "Save", 153), Cmd(57604, "Save as ...", 154),
    Pop("File Type", 601, kFileType),                     // 9
    Cmd(33009, "Copy", 104), Cmd(32898, "&Create Directory", 84), Cmd(32899, "Delete Directory", 85),
    Pop("Format Floppy", 86, kFormatFloppy),              // 13
    Sep(),
    Pop("Print Traces ...", 89, kPrintTraces),            // 15
    Cmd(32773, "Print Directory", 90), Cmd(32942, "Cancel Print", 91),
    Pop("Print Layout", 92, kPrintLayout),                // 18
};

// --- View ----------------------------------------------------------------------

constexpr MenuEntry kLineStyle[] = {
    Cmd(33019, "Close Submenu", 290), Sep(), Cmd(32867, "Solid", 284), Cmd(32868, "Dotted", 285),
};
// The ids must stay consecutive from kFirstColour, 32881: the third colour is 32881 + 2 = 32883.
constexpr MenuEntry kColour[] = {
    Cmd(33019, "Close Submenu", 290), Sep(),
    Drawn(32881, "Color 1"), Drawn(32882, "Color 2"), Drawn(32883, "Color 3"), Drawn(32884, "Color 4"),
};
constexpr MenuEntry kPreferences[] = {
    Cmd(33019, "Close Submenu", 290), Sep(),
    Pop("Trace Linestyle", 281, kLineStyle),              // 2
    Pop("Trace Colour", 282, kColour),                    // 3
    Cmd(32870, "Grid On ", 283),
};
// Another consecutive run, from kFirstCurrentSlot: the four slots are 32851 to 32854.
constexpr MenuEntry kCurrentTrace[] = {
    Cmd(33019, "Close Submenu", 290), Sep(),
    Drawn(32851, "dummy0"), Drawn(32852, "dummy"), Drawn(32853, "dummy"), Drawn(32854, "dummy"),
};
constexpr MenuEntry kVerticalOffset[] = {
    Cmd(33019, "Close Submenu", 290), Sep(),
    Cmd(32937, "Adjust Level", 366), Cmd(33069, "Clear Adjust Level", 367), Cmd(32815, "Center Trace", 368),
};
// The horizontal offset follows the vertical one at the top level: the
// event table keeps it while the Vertical Offset submenu is grey.
constexpr MenuEntry kView[] = {
    Cmd(33075, "Close View Menu", 374), Sep(),
    Cmd(32772, "Trace ", 93), Cmd(32783, "Event Table", 237), Cmd(32896, "Return Loss Chart", 278),
    Sep(),
    Cmd(32897, "Event Bar", 279), Cmd(33109, "Events before Offset", 588),
    Sep(),
    Pop("Preferences", 280, kPreferences),                // 9
    Pop("Current Trace", 55, kCurrentTrace),              // 10
    Pop("Vertical Offset", 206, kVerticalOffset),         // 11
    {K::Command, 33112, "Set Hor. Offset to %s", T::OffsetMarker, 586, {}},
    Cmd(33113, "Clear Hor. Offset", 587),
};

// --- Config --------------------------------------------------------------------

constexpr MenuEntry kLanguage[] = {
    Cmd(33020, "Close Submenu", 290), Sep(),
    Lang(33005, "English"), Lang(33006, "German"), Lang(33087, "Spanish"), Lang(33088, "Portuguese"),
    Lang(33089, "French"), Lang(33090, "Italian"), Lang(33091, "Cestina"), Lang(33096, "Chinese"),
    Lang(33099, "Polski"), Lang(33104, "Turkce"),
};
constexpr MenuEntry kLengthUnit[] = {
    Cmd(33020, "Close Submenu", 290), Sep(), Cmd(32929, "Miles", 17), Cmd(32930, "Meter", 18), Cmd(32931, "Feet", 19),
};
// The ids do not follow the label order: label 0 is 33050, while labels 1 to 4 are 33046 to 33049.
// Take the index from the entry's value; subtracting a first id would give the wrong label.
constexpr MenuEntry kLabels[] = {
    Cmd(33020, "Close Menu", 290), Sep(),
    Label(33050, "Label 0", 0), Label(33046, "Label 1", 1), Label(33047, "Label 2", 2), Label(33048, "Label 3", 3),
    Label(33049, "Label 4", 4),
};
constexpr MenuEntry kStorage[] = {
    Cmd(33020, "Close Submenu", 290), Sep(), Cmd(32848, "Floppy", 87), Cmd(32849, "Hard Disk", 88),
};
constexpr MenuEntry kPrintDevice[] = {
    Cmd(33020, "Close Submenu", 290), Sep(), Cmd(32989, "Internal Printer", 24), Cmd(32990, "External Printer", 25),
};
// Copying and deleting macros belong to the macro recorder (position 15 of
// the popup is a separator before the interfaces).
constexpr MenuEntry kMacroRecorder[] = {
    Cmd(33020, "Close Submenu", 290), Sep(),
    Cmd(32992, "Play Macro", 3), Cmd(32993, "Halt Macro", 4), Cmd(32994, "Stop Macro", 5),
    Cmd(32995, "Start Recording", 7), Cmd(32996, "Stop Recording", 8),
    Cmd(33067, "Copy Macros", 369), Cmd(33068, "Delete Macros", 370),
};
constexpr MenuEntry kInterfaces[] = {
    Cmd(33020, "Close Submenu", 290), Sep(), Keep(32840, "QMIB"), Cmd(32841, "Serial-B", 378),
};
// Serial-B has phrase 378 here and under Interfaces, but its own id: 33062 here, 32841 there.
constexpr MenuEntry kRs232[] = {
    Cmd(33020, "Close Submenu", 290), Sep(), Cmd(33061, "Serial-A", 377), Cmd(33062, "Serial-B", 378),
};
// Date / Time is written out because its text kind has no builder; its value stays 0, as its
// phrases are fixed by the kind.
constexpr MenuEntry kConfig[] = {
    Cmd(33076, "Close Config Menu", 375), Sep(),
    Cmd(32880, "Enable Easy Mode", 58),
    Pop("Language", 59, kLanguage),                       // 3
    {K::Command, 32808, "Date / Time", T::DateTime, 0, {}},
    Pop("Length Unit", 16, kLengthUnit),                  // 5
    Pop("Trace Info Labels", 21, kLabels),                // 6
    Pop("Storage Device", 22, kStorage),                  // 7
    Cmd(33115, "Load marker/zoom", 600),
    Pop("Print Device", 23, kPrintDevice),                // 9
    Cmd(33060, "Setup External Printer", 362), Cmd(33082, "Power On Setting", 349),
    Cmd(33080, "Assign Settings/Macros", 391), Cmd(33081, "Unassign Settings/Macros", 392),
    Pop("Macro Recorder", 2, kMacroRecorder),             // 14
    Sep(),
    Pop("Interfaces", 9, kInterfaces),                    // 16
    Pop("RS 232 Settings", 10, kRs232),                   // 17
    Cmd(32925, "QM-IB Settings", 11), Cmd(33085, "LAN Settings", 453), Cmd(33084, "Perform Selftest", 452),
    Keep(32997, "About"),
};

// The order must match the header's Popup enumerators, from kSettings = 0 to kConfig = 5. The
// names used here are the arrays above, which hide those enumerators inside this namespace.
constexpr MenuEntry kResource[] = {
    KeepPop("Settings", kSettings), KeepPop("Analysis", kAnalysis), KeepPop("Events", kEvents),
    KeepPop("File", kFile),         KeepPop("View", kView),         KeepPop("Config", kConfig),
};

// The order differs from the menu's: the third language is French here and Spanish there, so match
// the two by id, never by index. The names are UTF-8 bytes. Some literals are split because a hex
// escape takes in every hex digit that follows: unsplit, "\xa7" would swallow the "a" of "ais".
constexpr Language kLanguages[] = {
    {33005, "en", 1, "English"},
    {33006, "de", 2, "Deutsch"},
    {33089, "fr", 3, "Fran\xc3\xa7" "ais"},
    {33088, "po", 15, "Portugu\xc3\xaas"},
    {33104, "tr", 17, "T\xc3\xbcrk\xc3\xa7" "e"},
    {33090, "it", 5, "Italiano"},
    {33087, "sp", 4, "Espa\xc3\xb1ol"},
    // The two characters for "Chinese" (GB2312 D6 D0 CE C4).
    {33096, "ch", 9, "\xe4\xb8\xad\xe6\x96\x87"},
    {33099, "pl", 13, "Polski"},
    {33091, "cz", 12, "Cestina"},
};

// Searches depth first in menu order and returns the first match. For 33043 it passes through
// Settings, Analysis and Events in vain, then goes down through File and Print Layout to "A4" in
// Paper Size.
const MenuEntry* Find(std::span<const MenuEntry> items, uint32_t id)
{
    for (const MenuEntry& e : items) {
        // Testing the kind keeps an id of 0 from matching a separator or a popup, which both carry
        // 0.
        if (e.kind == K::Command && e.id == id)
            return &e;
        if (e.kind == K::Popup) {
            // A null from one submenu only means it is not there; the loop goes on with the next
            // entry.
            if (const MenuEntry* found = Find(e.items, id))
                return found;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const Language> Languages()
{
    return kLanguages;
}

std::span<const MenuEntry> Resource()
{
    return kResource;
}

// The closing ids 33016 to 33020 each stand in several submenus, and the first one wins: 33018
// yields "Close Submenu" from the Close popup, not "Close Menu" from Trace Infos. The pointer
// leads into the constant table and stays valid.
const MenuEntry* FindEntry(uint32_t id)
{
    return Find(kResource, id);
}

}  // namespace menu108
