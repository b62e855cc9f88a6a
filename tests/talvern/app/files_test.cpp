// The frame's trace-file commands on the real application: open and the load
// into the current slot, close and close all, the format call.
#include "app_fixture.h"
#include "display_fixture.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/save/trace_fixture.h"
#include "platform/ftspawn/floppyformat.h"
#include "platform/os/paths.h"
#include "platform/torvik/torvik.h"
#include "talvern/dialogs/tracelistdia.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/shell/skeypanel.h"

#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

using namespace apptest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test starts from a running application with the hard disk as the current storage and error
// number 0, so a number read later was raised within the test itself.
class FilesTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        Start();
        // The directory must exist before a test saves into it. create_directories accepts one
        // that is already there.
        fs::create_directories(*os::MapPath("C:\\QM6203\\TRACES\\"));
        CioHandle io;
        io.SetCurrentStorage(STORAGE_HARDDISK);
        io.SetCurrentPath("", STORAGE_HARDDISK);
        GenerateError(0);
    }
    // The number isn't kept in the object made here: a fresh temporary reads whatever
    // GenerateError or a command stored last.
    static int Error() { return CDataObject().GetErrorNumber(); }
    // The fixture's trace (slot 2) saved to a file.
    static void SaveTrace(const std::string& path)
    {
        savetest::MakeTrace();
        // Save takes no slot; it writes the current trace. A failing ASSERT leaves just this
        // helper, not the calling test, which then goes on without the file.
        ASSERT_EQ(CDataObject().Save(path.c_str(), 0), 0);
    }
    static std::string Name(int16_t slot)
    {
        // The buffer starts zeroed, so a name that isn't written reads as an empty string.
        char name[64] = {};
        CDocumentary().GetFilename(name, slot);
        return name;
    }
    // Compared before and after a command, this tells whether a dialog is still open.
    int Depth() const { return app->m_DialogStack.GetCount(); }
};

TEST_F(FilesTest, OpenLoadsTheChosenFileIntoTheCurrentSlot)
{
    SaveTrace("C:\\QM6203\\TRACES\\ROUTE7.SOR");
    // Emptying the slot after the save means that the 200 points found later can only come from
    // the file.
    ASSERT_EQ(Frame().CloseTrace(savetest::kSlot, 0), 0);
    EXPECT_EQ(CTraceHandle().GetNumPoints(savetest::kSlot), 0);
    EXPECT_EQ(Name(savetest::kSlot), "UNNAMED.SOR");

    // Slot 1 is not the slot the trace was made in, so a load that went back to the old slot would
    // show.
    CDataObject().SetCurrentTrace(1);
    const int before = Depth();
    EXPECT_TRUE(Frame().OnCommand(57601));
    auto* dia = dynamic_cast<COpenTraceDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dia, nullptr);
    EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CSTraceListRPGHandler");
    // Stays -1 when the list lacks the file, and the ASSERT below then ends the test before the
    // knob is turned.
    int row = -1;
    for (int r = 0; r < dia->GetRowCount(); ++r)
        if (dia->GetRowText(r) == "ROUTE7.SOR")
            row = r;
    // A negative turn moves down the list, which opens on row 0: a file in row 3 takes Turn(-3).
    ASSERT_GE(row, 0);
    // The knob to the file and a push: the file goes into slot 1.
    app->m_pCurrentRPGHandler->Turn(static_cast<int16_t>(-row));
    app->m_pCurrentRPGHandler->Push();
    // The push both loads the file and closes the dialog, so the stack is back at its earlier
    // depth.
    EXPECT_EQ(Depth(), before);
    EXPECT_EQ(CTraceHandle().GetNumPoints(1), 200);
    EXPECT_EQ(CDataObject().GetCurrentTrace(), 1);
    EXPECT_EQ(Name(1), "ROUTE7.SOR");
    EXPECT_EQ(Error(), 0);
}

TEST_F(FilesTest, OnlyTheTwoTemplateSpellingsLockTheEventTable)
{
    struct Case {
        const char* file;
        event_tab_state state;
    };
    // The extension is matched against two exact spellings, not without regard to case: TPL and
    // tpl lock, while the mixed Tpl is treated like SOR.
    const Case cases[] = {
        {"C:\\QM6203\\TRACES\\A.TPL", EVTAB_LOCKED},
        {"C:\\QM6203\\TRACES\\B.tpl", EVTAB_LOCKED},
        {"C:\\QM6203\\TRACES\\C.Tpl", EVTAB_OUTDATED},
        {"C:\\QM6203\\TRACES\\D.SOR", EVTAB_OUTDATED},
    };
    // The same fixture trace goes into each file, so a different table state after loading can
    // only follow from the name.
    for (const Case& c : cases)
        SaveTrace(c.file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The frame's LoadTrace returns 1 for success and 0 for a missing file, the reverse of the
        // data object's Save and Load, where 0 is success.
        EXPECT_EQ(Frame().LoadTrace(c.file), 1);
        EXPECT_EQ(CScanTrace(0).GetEvTabState(-1), c.state);
    }
    EXPECT_EQ(Frame().LoadTrace("C:\\QM6203\\TRACES\\MISSING.SOR"), 0);
}

TEST_F(FilesTest, AFirstRefractiveIndexAboveTheLimitIsReadInThePaddedLayout)
{
    SaveTrace("C:\\QM6203\\TRACES\\R.SOR");
    CMeasParameters params;
    struct Case {
        uint32_t index;
        bool padded;
    };
    // The two values sit on either side of the limit: 200000 is still taken as it stands, 200001
    // is the first to be read in the other layout.
    for (const Case& c : {Case{200001, true}, Case{200000, false}}) {
        SCOPED_TRACE(c.index);
        // The file's first record as the data model loads it, then as the
        // frame leaves it.
        const auto slot = static_cast<int16_t>(savetest::kSlot);
        RefIndex_st sectors[kNumSectors] = {};
        // The sectors are read before they are written, so the ones after the first go back
        // unchanged.
        ASSERT_EQ(params.GetRefIndexes(sectors, slot), 0);
        sectors[0].refractiveIndex = c.index;
        sectors[0].scatterCoefficient = 50000;
        ASSERT_EQ(params.SetRefIndexes(sectors, slot), 0);
        ASSERT_EQ(CDataObject().Save("C:\\QM6203\\TRACES\\R.SOR", 0), 0);
        // The plain load must bring the index back exactly as written. That shows that the
        // difference found after LoadTrace is the frame's work and not the data model's.
        ASSERT_EQ(CDataObject().Load("C:\\QM6203\\TRACES\\R.SOR", 0), 0);
        RefIndex_st loaded[kNumSectors] = {};
        ASSERT_EQ(params.GetRefIndexes(loaded, slot), 0);
        ASSERT_EQ(Val(loaded[0].refractiveIndex), c.index);
        ASSERT_EQ(Frame().LoadTrace("C:\\QM6203\\TRACES\\R.SOR"), 1);
        RefIndex_st after[kNumSectors] = {};
        ASSERT_EQ(params.GetRefIndexes(after, slot), 0);
        // Up to the limit the frame must leave the record alone, byte for byte.
        if (!c.padded) {
            EXPECT_EQ(std::memcmp(&after[0], &loaded[0], sizeof(RefIndex_st)), 0);
            continue;
        }
        // The expected values come from the bytes of the plainly loaded record: four at offset 8,
        // four at 12 and two at 16. The record must therefore hold at least 18 bytes. memcpy
        // avoids reading through misaligned or wrongly typed pointers.
        unsigned char raw[sizeof(RefIndex_st)];
        std::memcpy(raw, &loaded[0], sizeof raw);
        uint32_t index = 0, scatter = 0;
        uint16_t metres = 0;
        std::memcpy(&index, raw + 8, 4);
        std::memcpy(&scatter, raw + 12, 4);
        std::memcpy(&metres, raw + 16, 2);
        EXPECT_EQ(Val(after[0].refractiveIndex), index);
        EXPECT_EQ(Val(after[0].scatterCoefficient), scatter);
        // The distance is stored as a 16-bit count of metres and scaled by 1000: 5 becomes 5000.
        // The largest, 65535, gives 65535000, which still fits 32 bits.
        EXPECT_EQ(Val(after[0].sampleDistance), uint32_t{metres} * 1000u);
    }
}

TEST_F(FilesTest, ALoadIntoAnotherRangeZoomsToTheWholeTrace)
{
    SaveTrace("C:\\QM6203\\TRACES\\Z.SOR");
    CMeasParameters params;
    ASSERT_EQ(params.SetStopValue(8000000, -1), 0);  // another range than the file's
    CDisplayData display;
    // None of these four values equals one expected below, so each check proves that the load has
    // reset its field.
    const Zooming_st narrow{500000, 30000, 5, 3};
    display.SetZoomingInfo(&narrow, -1);
    ASSERT_EQ(Frame().LoadTrace("C:\\QM6203\\TRACES\\Z.SOR"), 1);
    Zooming_st zoom{};
    display.GetZoomingInfo(&zoom);
    EXPECT_EQ(Val(zoom.centre), 0);
    EXPECT_EQ(Val(zoom.verticalLevel), 40535);
    EXPECT_EQ(Val(zoom.horizontalStep), 0);
    EXPECT_EQ(Val(zoom.verticalStep), 1);
    EXPECT_EQ(display.GetAnalysisMode(), ANALYSIS_NONE);
    EXPECT_EQ(display.GetAuxiliaryWindows(), 1);
    EXPECT_EQ(display.GetAutoOffset(), 1);
}

TEST_F(FilesTest, ClosingRefusesWhileMeasuringAndCloseAllPausesAfterEachSlot)
{
    savetest::MakeTrace();
    // Fifty points here against the fixture's 200 tell slot 0 from slot 2 when the refused close
    // must leave both intact.
    std::vector<uint16_t> samples(50, 7000);
    CDataObject data;
    ASSERT_EQ(data.SetCurrentTrace(0), 0);
    ASSERT_EQ(CTraceHandle().SetTrace(samples.data(), 50, -1), 0);
    // The loaded slots are counted rather than assumed to be two, because the expected pause grows
    // with each of them.
    int loaded = 0;
    for (int16_t slot = 0; slot < 4; ++slot)
        loaded += CTraceHandle().GetNumPoints(slot) != 0 ? 1 : 0;
    ASSERT_GE(loaded, 2);
    CMeasParameters params;
    ASSERT_EQ(params.StartMeasurement(), 0);
    // Taken after the measurement has started, so that a pause made while starting isn't counted.
    const auto before = clock.TotalPaused();
    EXPECT_TRUE(Frame().OnCommand(57600));
    EXPECT_EQ(Error(), 45);
    EXPECT_EQ(CTraceHandle().GetNumPoints(0), 50);
    EXPECT_EQ(CTraceHandle().GetNumPoints(savetest::kSlot), 200);
    EXPECT_EQ(clock.TotalPaused() - before, 50ms * loaded);  // refused once for each loaded slot
    params.StopMeasurement();

    EXPECT_TRUE(Frame().OnCommand(57600));
    for (int16_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(CTraceHandle().GetNumPoints(slot), 0) << slot;
    // Still measured from the first reading, so it includes the refused round: with two slots
    // loaded, 100 ms for the refusal and 100 ms for the closing make 200 ms.
    EXPECT_EQ(clock.TotalPaused() - before, 2 * 50ms * loaded);
    EXPECT_EQ(Name(savetest::kSlot), "UNNAMED.SOR");
}

// Whatever makes another slot current gives the working copy, which the bar
// shows and the next Run/Stop measures with, that slot's settings; an empty
// slot leaves it as it was. Before each step the working copy holds a
// setting of neither trace, as it does after a restart with a kept trace.
TEST_F(FilesTest, TheWorkingCopyTakesTheSettingsOfTheTraceThatBecomesCurrent)
{
    constexpr const char* kFile = "C:\\QM6203\\TRACES\\P100.SOR";
    // Indexed by slot, with no value repeated, so settings taken from the wrong slot can't pass
    // for the right ones.
    const uint16_t pulses[4] = {1000, 100, 300, 3000};
    const uint32_t spacing[4] = {5000000, 1000000, 2000000, 4000000};
    CMeasParameters params;
    CTraceHandle traces;
    CDataObject data;
    // Empties and renames all four slots first, so nothing of the previous case remains loaded,
    // then fills the wanted ones.
    const auto place = [&](const std::set<uint16_t>& loaded) {
        for (uint16_t slot = 0; slot < 4; ++slot) {
            traces.SetNumPoints(0, static_cast<int16_t>(slot));
            CDocumentary().SetFilename("UNNAMED.SOR", static_cast<int16_t>(slot));
        }
        for (uint16_t slot : loaded) {
            displaytest::PlaceTrace(slot, std::vector<uint16_t>(400, static_cast<uint16_t>(30000 - 1000 * slot)),
                                    spacing[slot], 0, pulses[slot]);
            // Reading the slot's settings first keeps the pulse width and range that PlaceTrace
            // gave it. The averaging time differs by slot too: slot 2 gets 12.
            MeasParameters_st own{};
            ASSERT_EQ(params.GetParameters(&own, static_cast<int16_t>(slot)), 0);
            own.autoMeasurement = AUTO_MEAS_MANUAL;
            own.optimization = OPT_STANDARD;
            own.averagingTime = static_cast<uint16_t>(10 + slot);
            ASSERT_EQ(params.SetParameters(&own, static_cast<int16_t>(slot)), 0);
            CDocumentary().SetFilename(("SLOT" + std::to_string(slot) + ".SOR").c_str(),
                                       static_cast<int16_t>(slot));
        }
    };
    // The id is captured by value because the returned step runs after this call's parameter is
    // gone.
    const auto command = [&](uint32_t id) { return [&, id] { Frame().OnCommand(id); }; };
    // Runs the whole dialog as a user would and then checks that the file is gone, so a later case
    // that needs it has to have it written again.
    const auto deleteFile = [&] {
        ASSERT_TRUE(Frame().OnCommand(32770));
        auto* list = dynamic_cast<CDirListDia*>(app->m_pCurrentDialog);
        ASSERT_NE(list, nullptr);
        int row = -1;
        for (int r = 0; r < list->GetRowCount(); ++r)
            if (list->GetRowText(r) == "P100.SOR")
                row = r;
        ASSERT_GE(row, 0);
        app->m_pCurrentRPGHandler->Turn(static_cast<int16_t>(-row));
        app->m_pCurrentRPGHandler->Push();   // the question
        app->m_pCurrentRPGHandler->Turn(1);  // to its yes
        app->m_pCurrentRPGHandler->Push();
        ASSERT_FALSE(fs::exists(*os::MapPath(kFile)));
    };

    // What the working copy holds of slot `from` afterwards: all its
    // settings; its range only (an empty slot shows the range of the trace
    // shown last, and keeps the rest); nothing (it stays as it was).
    enum class Holds { All, Range, Nothing };
    struct Case {
        const char* what;
        std::set<uint16_t> loaded;
        uint16_t current;  // before the step
        std::function<void()> step;
        uint16_t after;    // current after it
        uint16_t from;     // whose settings the working copy holds
        Holds holds;
    };
    const Case cases[] = {
        {"select slot 1", {0, 1}, 0, command(32852), 1, 1, Holds::All},
        {"select the empty slot 3", {0, 1}, 1, command(32854), 3, 1, Holds::Range},
        {"close the current slot 1, slot 0 remains", {0, 1}, 1, command(32860), 0, 0, Holds::All},
        {"close slot 1 behind the current slot 0", {0, 1}, 0, command(32860), 0, 0, Holds::All},
        {"close the current slot 0, slot 2 remains", {0, 2}, 0, command(32859), 2, 2, Holds::All},
        {"close slot 0 behind the current slot 3", {0, 3}, 3, command(32859), 3, 3, Holds::All},
        {"close the only trace", {1}, 1, command(32860), 0, 1, Holds::Range},
        {"close all: slot 2 is chosen before it closes", {0, 1, 2}, 2, command(57600), 0, 2, Holds::All},
        {"delete the current trace's file", {0, 1}, 1, deleteFile, 1, 1, Holds::Nothing},
        {"load slot 1's file into the current slot 2", {0, 2}, 2, [&] { Frame().LoadTrace(kFile); }, 2, 2,
         Holds::All},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The delete case removes the file, and the load case after it needs it back. This has to
        // come before the case's own slots are placed, since it empties the others to save slot 1.
        if (!fs::exists(*os::MapPath(kFile))) {  // slot 1's trace, for the load and the delete
            place({1});
            ASSERT_EQ(data.SetCurrentTrace(1), 0);
            ASSERT_EQ(data.Save(kFile, 0), 0);
        }
        place(c.loaded);
        ASSERT_EQ(data.SetCurrentTrace(c.current), 0);
        // Without a slot argument, GetParameters and SetParameters act on the working copy; with
        // one, on that slot's own settings.
        MeasParameters_st apart{};
        ASSERT_EQ(params.GetParameters(&apart), 0);
        apart.pulseWidth = 10000;
        apart.stopValue = 80000000;
        apart.sectors[0].refractiveIndex = 146500;
        apart.averagingTime = 30;
        apart.autoMeasurement = AUTO_MEAS_FULL;
        apart.optimization = OPT_DYNAMIC;
        ASSERT_EQ(params.SetParameters(&apart), 0);
        // Events raised by the preparation are worked off first; otherwise they could change the
        // working copy during the step and be taken for its effect.
        ASSERT_TRUE(SettleDataEvents(*app));
        GenerateError(0);
        c.step();
        ASSERT_TRUE(SettleDataEvents(*app));
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(data.GetCurrentTrace(), c.after);
        // The expectation starts as the untouched copy and takes over as much as the case says.
        // Selecting empty slot 3 brings slot 1's start and stop, while the pulse width stays
        // 10000. Slot settings are read after the step, so they must outlive the closing of their
        // trace.
        MeasParameters_st expected = apart;
        if (c.holds == Holds::All) {
            ASSERT_EQ(params.GetParameters(&expected, static_cast<int16_t>(c.from)), 0);
        }
        if (c.holds == Holds::Range) {
            expected.startValue = params.GetStartValue(static_cast<int16_t>(c.from));
            expected.stopValue = params.GetStopValue(static_cast<int16_t>(c.from));
        }
        MeasParameters_st working{};
        ASSERT_EQ(params.GetParameters(&working), 0);
        EXPECT_EQ(Val(working.pulseWidth), Val(expected.pulseWidth));
        EXPECT_EQ(Val(working.stopValue), Val(expected.stopValue));
        EXPECT_EQ(std::memcmp(&working, &expected, sizeof working), 0);
        // The bar shows the working copy's pulse width.
        const uint16_t ns = expected.pulseWidth;
        // 300 gives "300 ns" and 3000 gives "3 µs". The division loses nothing, as the widths from
        // 1000 up used here are whole thousands. The micro sign is a Latin-1 byte, hence
        // fromLatin1.
        const QString pulse = ns < 1000 ? QString::number(ns) + QStringLiteral(" ns")
                                        : QString::number(ns / 1000) + QString::fromLatin1(" \xB5s");
        bool shown = false;
        // The text may stand in any of the six fields; a number without a field is skipped.
        for (int f = 1; f <= 6; ++f)
            if (CColorStatic* field = Frame().GetParamInfo()->Field(f))
                shown = shown || field->GetWindowText() == pulse;
        EXPECT_TRUE(shown) << pulse.toStdString();
    }
    for (int16_t slot = 0; slot < 4; ++slot)
        traces.SetNumPoints(0, slot);
}

// Each file command stores its own help topic, so that the help key after
// it opens its page and not the one of the command before; the trace
// information's inputs and the commands without a page store 0.
TEST_F(FilesTest, EachFileCommandStoresItsHelpTopic)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {57601, 1000000186}, {32851, 1000000091}, {32854, 1000000091}, {32770, 1000000187},
        {33009, 1000000187}, {32899, 1000000107}, {32898, 1000000107}, {33012, 0},
        {33077, 0},          {33078, 0},          {57600, 1000000103}, {32950, 1000000055},
        {33064, 0},          {33065, 0},          {33053, 0},          {33057, 0},
        {33050, 0},          {33049, 0},
    };
    for (const auto& [id, help] : cases) {
        SCOPED_TRACE(id);
        // No row expects 1, so a command that stores nothing fails even where 0 is expected.
        app->m_HelpContext = 1;
        ASSERT_TRUE(Frame().OnCommand(id));
        EXPECT_EQ(app->m_HelpContext, help);
        // Closes whatever the command opened, so that the next one starts from the root context.
        app->m_DialogStack.PopToRoot();
    }
}

// The two revision commands store the revision and leave a pending knob
// message to whatever acts on it; the other file commands acknowledge it.
TEST_F(FilesTest, TheRevisionCommandsLeaveTheKnobPending)
{
    // Both counters are added because the pending mark is set on the handler without a turn sent
    // through the driver; an acknowledgement counts in whichever it lands.
    const auto acks = [] {
        const torvik::DriverState s = torvik::GetState();
        return s.acknowledged + s.unmatched;
    };
    // Going 10, 11 and back to 10 proves that each command really stores: the first row alone
    // would also pass if 10 had been set beforehand.
    const struct {
        uint32_t id;
        int revision;   // stored after it; 0 for a command that stores none
        uint32_t acknowledged;
    } cases[] = {{33116, 10, 0}, {33117, 11, 0}, {33116, 10, 0}, {57600, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const uint32_t before = acks();
        app->m_pCurrentRPGHandler->SetPending();
        ASSERT_TRUE(Frame().OnCommand(c.id));
        EXPECT_EQ(acks(), before + c.acknowledged);
        EXPECT_EQ(app->m_pCurrentRPGHandler->IsPending(), c.acknowledged == 0);
        // The revision commands leave the mark set, so it is cleared here before the next row.
        app->m_pCurrentRPGHandler->ClearPending();
        if (c.revision != 0) {
            int revision = 0;
            CDevIniData().GetBellcoreRev(&revision);
            EXPECT_EQ(revision, c.revision);
        }
    }
}

TEST_F(FilesTest, TheFormatCallReportsWhatTheToolDid)
{
    fs::create_directories(*os::MapPath("A:\\"));
    struct Case {
        const char* what;
        ftspawn::Fault fault;
        int error;
    };
    const Case cases[] = {
        {"exit code 0", {}, 0},
        {"exit code 3", {ftspawn::Fault::ExitCode, 3}, 404},
        {"a tool that hangs", {ftspawn::Fault::Hang, 0}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the last row would pass on the 404 left by the row before it.
        GenerateError(0);
        ftspawn::SetFault(c.fault);
        // The timer moves the test clock on by 5 s every 5 ms, so a wait of a simulated minute
        // takes about 12 ticks. It can fire only while FormatFloppy processes events, and it lets
        // the hanging tool run into its time limit.
        QTimer drive;
        QObject::connect(&drive, &QTimer::timeout, [&] { clock.Advance(5s); });
        drive.start(5);
        app->FormatFloppy(1);
        drive.stop();
        EXPECT_EQ(Error(), c.error);
    }
    // Takes the last row's hang away again, so that it doesn't carry over to a later format.
    ftspawn::SetFault({});
}

}  // namespace
