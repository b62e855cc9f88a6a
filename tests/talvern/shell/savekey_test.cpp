// The save key: automatic names, the floppy and its fallback, the revision
// setting, recording, and a save during an averaging measurement.
#include "boxes_fixture.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measparameters.h"
#include "falling_trace.h"
#include "platform/os/floppy.h"
#include "platform/os/macro_stream.h"
#include "platform/sysclock/sysclock.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace boxtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The using-declarations make these address getters public, so the tests can alter trace 0's
// header, samples, parameters and scan state in place.
class Probe : public CDataObject {
public:
    using CDataObject::GetMeasParamsAddr;
    using CDataObject::GetSamplesAddr;
    using CDataObject::GetScanTraceAddr;
    using CDataObject::GetTraceHeaderAddr;
};

// Starts each test with a falling trace in slot 0, the hard disk as current storage, empty stored
// paths and error number 0. A test presses the key through Save and then looks at the error
// number, the files on disk and the name stored in the documentary.
class SaveKey : public BoxTest {
protected:
    void SetUp() override
    {
        BoxTest::SetUp();
        ASSERT_EQ(shell.m_DevIniData.InitPath("C:\\QM6203"), 0);
        Probe p;
        ASSERT_EQ(p.SetCurrentTrace(0), 0);
        dialogtest::PlaceFallingTrace(p.GetTraceHeaderAddr(0), p.GetSamplesAddr(0), p.GetMeasParamsAddr(0));
        CioHandle io;
        io.SetCurrentStorage(STORAGE_HARDDISK);
        io.SetCurrentPath("", STORAGE_HARDDISK);
        io.SetCurrentPath("", STORAGE_FLOPPY);
        fs::create_directories(Local("C:\\QM6203\\TRACES\\"));
        fs::create_directories(Local("A:\\"));
        // The fixed day makes the automatic names predictable: month 12 and day 17 give T1217, the
        // stem that the expected names rely on.
        SetDay(12, 17);
        CDataObject().SetErrorNumber(0);
    }
    void TearDown() override
    {
        sysclock::SetOffset(0);
        BoxTest::TearDown();
    }
    // The path has to be one that MapPath can map, because its result is dereferenced at once.
    static std::string Local(const std::string& instrumentPath) { return *os::MapPath(instrumentPath); }
    // The instrument's clock on noon of that day of this year.
    static void SetDay(int month, int day)
    {
        std::tm t{};
        const time_t now = std::time(nullptr);
        localtime_r(&now, &t);
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 12;
        t.tm_min = t.tm_sec = 0;
        // With -1 mktime works out itself whether daylight saving holds on the target day. The
        // flag copied from today could move noon by an hour when the two dates lie in different
        // seasons.
        t.tm_isdst = -1;
        ASSERT_TRUE(sysclock::SetOffset(std::mktime(&t) - now));
    }
    static void Touch(const std::string& instrumentPath) { std::ofstream(Local(instrumentPath)) << "x"; }
    static bool Exists(const std::string& instrumentPath) { return fs::exists(Local(instrumentPath)); }
    static std::string FileName()
    {
        char name[64] = {};
        CDocumentary().GetFilename(name, -1);
        return name;
    }
    // A null name leaves the stored default name as it is, while "" stores an empty one, from
    // which the key builds the name of the day.
    void Save(const char* defaultName = nullptr)
    {
        if (defaultName)
            CDocumentary().SetDefaultFilename(defaultName, -1);
        // Cleared first, so that the number read afterwards comes from this save and not from an
        // earlier one.
        CDataObject().SetErrorNumber(0);
        shell.m_pCurrentHKeyHandler->OnSave();
    }
    static int Error() { return CDataObject().GetErrorNumber(); }
};

constexpr const char* kTraces = "C:\\QM6203\\TRACES\\";

TEST_F(SaveKey, TheNamesNumberOnFromTheDefaultName)
{
    struct Case {
        const char* what;
        const char* defaultName;
        std::vector<const char*> present;
        const char* saved;
    };
    // The two styles of numbering differ when a name is taken. ABC.007 counts on to ABC.008, but
    // FIBRE_03.SOR drops its suffix and searches from 01, so it becomes FIBRE_01.SOR and not
    // FIBRE_04.SOR.
    const Case cases[] = {
        {"the first of the day", "", {}, "T1217_01.SOR"},
        {"the next free number", "", {"T1217_01.SOR", "T1217_02.SOR"}, "T1217_03.SOR"},
        {"a numbered extension that is free", "ABC.007", {}, "ABC.007"},
        {"a numbered extension that is taken", "ABC.007", {"ABC.007"}, "ABC.008"},
        {"ABC.000 counts from 001", "ABC.000", {}, "ABC.001"},
        {"a suffixed name that is free", "FIBRE_03.SOR", {}, "FIBRE_03.SOR"},
        {"a suffixed name that is taken", "FIBRE_03.SOR", {"FIBRE_03.SOR"}, "FIBRE_01.SOR"},
        {"no extension", "LINK", {}, "LINK_01.SOR"},
        {"a default name with nothing before its dot", "..X.SOR", {}, "T1217_01.SOR"},
        {"a default name that is only an extension", ".SOR", {}, "T1217_01.SOR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files saved by an earlier case would count as taken numbers: the T1217_01.SOR of the
        // first case would turn a later expected 01 into 02.
        fs::remove_all(Local(kTraces));
        fs::create_directories(Local(kTraces));
        for (const char* name : c.present)
            Touch(std::string(kTraces) + name);
        Save(c.defaultName);
        EXPECT_EQ(Error(), 0);
        EXPECT_TRUE(Exists(std::string(kTraces) + c.saved));
        EXPECT_EQ(FileName(), c.saved);
    }
    // The first save stored the day's name as the default one.
    fs::remove_all(Local(kTraces));
    fs::create_directories(Local(kTraces));
    Save("");
    char name[64] = {};
    CDocumentary().GetDefaultFilename(name, -1);
    // The stored default has no counter, although the file written was T1217_01.SOR, so the next
    // save searches again from the same stem.
    EXPECT_STREQ(name, "T1217.SOR");
}

TEST_F(SaveKey, From100OnTheCounterHasThreeDigitsAndAfter999NoNameIsLeft)
{
    // FIBRE_01 to FIBRE_99 are taken. The third digit of 100 then replaces the underscore, which
    // keeps the stem at eight characters: FIBRE_99, then FIBRE100.
    for (int i = 1; i < 100; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "FIBRE_%02d.SOR", i);
        Touch(std::string(kTraces) + n);
    }
    Save("FIBRE.SOR");
    EXPECT_EQ(FileName(), "FIBRE100.SOR");

    for (int i = 1; i <= 999; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "ABC.%03d", i);
        Touch(std::string(kTraces) + n);
    }
    // This is still FIBRE100.SOR from the first half, so the comparison below shows that a save
    // that finds no number leaves the trace's name alone.
    const std::string before = FileName();
    Save("ABC.001");
    EXPECT_EQ(Error(), 131);
    EXPECT_EQ(FileName(), before);
}

TEST_F(SaveKey, AWriteProtectedFloppyGives116AndTheTraceGoesToTheHardDisk)
{
    CioHandle io;
    io.SetCurrentStorage(STORAGE_FLOPPY);
    ASSERT_TRUE(os::SetFloppyState(os::FloppyState::WriteProtected));
    Save("");
    // Here 116 reports the change of device and not a lost trace: the file is written, and the
    // hard disk stays the current storage.
    EXPECT_EQ(Error(), 116);
    EXPECT_EQ(io.GetCurrentStorage(), STORAGE_HARDDISK);
    EXPECT_TRUE(Exists(std::string(kTraces) + "T1217_01.SOR"));
    EXPECT_TRUE(fs::is_empty(Local("A:\\")));

    // With a writable disk the trace goes to the floppy, and the probe
    // leaves nothing behind.
    ASSERT_TRUE(os::SetFloppyState(os::FloppyState::Present));
    // The fallback above switched to the hard disk, so the floppy must be chosen again. Its
    // numbers are counted apart: T1217_01.SOR is free here although the hard disk already holds
    // one.
    io.SetCurrentStorage(STORAGE_FLOPPY);
    Save("");
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(Exists("A:\\T1217_01.SOR"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Local("A:\\")), fs::directory_iterator()), 1);
}

TEST_F(SaveKey, WhileRecordingOnlyTheMacroLineIsWritten)
{
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(getpid()));
    const std::string file = Local("C:\\REC.MAC");
    fs::create_directories(Local("C:\\"));
    auto macro = os::MacroStream::Open(file, os::MacroStream::Mode::Create);
    ASSERT_TRUE(macro);
    CDataObject().SetMacroFilePtr(&*macro);
    Save("");
    // The pointer leads to a local object, so it is withdrawn before that object goes out of
    // scope. The flush after it brings the line into the file before it is read.
    CDataObject().SetMacroFilePtr(nullptr);
    macro->Flush();
    EXPECT_EQ(ReadText(file), "Save\r\n");
    EXPECT_TRUE(fs::is_empty(Local(kTraces)));
}

TEST_F(SaveKey, AnyRevisionSettingButElevenWritesTheOlderLayout)
{
    struct Case {
        int revision;
        bool blockIds;
    };
    // 12 stands beside 10 to show that the setting is tested for being equal to 11, not for being
    // at least 11.
    for (const Case c : {Case{11, true}, Case{10, false}, Case{12, false}, Case{0, false}}) {
        SCOPED_TRACE(c.revision);
        fs::remove_all(Local(kTraces));
        fs::create_directories(Local(kTraces));
        shell.m_DevIniData.StoreBellcoreRev(c.revision);
        Save("R.SOR");
        ASSERT_EQ(Error(), 0);
        std::ifstream in(Local(std::string(kTraces) + "R_01.SOR"), std::ios::binary);
        char head[4] = {};
        in.read(head, 4);
        ASSERT_TRUE(in);
        // The length of 4 keeps the zero byte in the expected string. Without it the string would
        // end after "Map" and could not equal the four bytes read.
        EXPECT_EQ(std::string(head, 4) == std::string("Map\0", 4), c.blockIds);
    }
}

TEST_F(SaveKey, AFailedSaveKeepsTheTracesName)
{
    CDocumentary().SetFilename("OLD.SOR", -1);
    fs::remove_all(Local(kTraces));
    // A plain file now has the folder's name, so the folder cannot be created, whatever rights the
    // test runs with.
    std::ofstream(Local("C:\\QM6203\\TRACES")) << "not a folder";
    Save("");
    // The folder that cannot be made is the one message.
    EXPECT_EQ(Error(), 309);
    EXPECT_EQ(FileName(), "OLD.SOR");
}

TEST_F(SaveKey, TheTraceFindsItsFolderWhateverWasRemovedOrLeftInThePath)
{
    struct Case {
        const char* what;
        storage_devices device;
        const char* storedPath;      // of that device
        const char* removed;
        const char* saved;
    };
    const Case cases[] = {
        {"the traces folder removed", STORAGE_HARDDISK, "", kTraces, "C:\\QM6203\\TRACES\\T1217_01.SOR"},
        // The assign dialog leaves the macros' folder as the shared path.
        {"another category's path", STORAGE_HARDDISK, "MACROS", nullptr, "C:\\QM6203\\TRACES\\T1217_01.SOR"},
        {"a sub-folder removed", STORAGE_HARDDISK, "ROUTE7", nullptr, "C:\\QM6203\\TRACES\\T1217_01.SOR"},
        {"the floppy's root removed with a disk in", STORAGE_FLOPPY, "", "A:\\", "A:\\T1217_01.SOR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Local(kTraces));
        fs::create_directories(Local(kTraces));
        // This folder exists beside TRACES, yet the stored path "MACROS" must not lead there:
        // stored paths count from the traces folder, and TRACES\MACROS does not exist.
        fs::create_directories(Local("C:\\QM6203\\MACROS\\"));
        if (c.removed)
            fs::remove_all(Local(c.removed));
        CioHandle io;
        io.SetCurrentStorage(c.device);
        io.SetCurrentPath(c.storedPath, c.device);
        Save("");
        EXPECT_EQ(Error(), 0);
        // A missing folder must not be taken for a missing disk: the floppy's root is made again,
        // and the storage does not fall back to the hard disk.
        EXPECT_EQ(io.GetCurrentStorage(), c.device);
        EXPECT_TRUE(Exists(c.saved));
    }
    // A path that is a folder there is kept.
    fs::create_directories(Local("C:\\QM6203\\TRACES\\ROUTE7\\"));
    // The last case left the floppy as current storage. The path is the one of the third case, but
    // this time its folder exists.
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
    CioHandle().SetCurrentPath("ROUTE7", STORAGE_HARDDISK);
    Save("");
    EXPECT_TRUE(Exists("C:\\QM6203\\TRACES\\ROUTE7\\T1217_01.SOR"));
}

TEST_F(SaveKey, NoTraceAndRunningMeasurementsAreRefused)
{
    CMeasParameters params;
    params.SetMeasurementState(MEAS_STATE_REFRESH, -1);
    params.StartMeasurement();
    Save("");
    EXPECT_EQ(Error(), 45);
    // Stopped before the second half, so that 46 comes from the trace without points and not from
    // a running measurement.
    params.StopMeasurement();

    Probe().GetTraceHeaderAddr(0)->numPoints = 0;
    Save("");
    EXPECT_EQ(Error(), 46);
}

TEST_F(SaveKey, DuringAveragingTheMeasurementStopsForTheSaveAndGoesOn)
{
    CMeasParameters params;
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    params.StartMeasurement();
    // Cleared after the start, so the log holds just what the key itself causes.
    shell.log.clear();
    Save("");
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(Exists(std::string(kTraces) + "T1217_01.SOR"));
    EXPECT_TRUE(params.MeasurementStarted());
    EXPECT_EQ(params.GetContinueMeasurement(), 0);
    EXPECT_EQ(shell.log, (Log{"reset 3", "reset 4", "reset 5"}));
    params.StopMeasurement();

    // A scan worker that never finishes ends the wait after 10 s (the wait
    // has no end of its own): nothing is saved, and the averaging the key
    // stopped goes on as a continued measurement.
    params.StartMeasurement();
    // No worker runs here that could set this back to 0, so the wait can end only by its time
    // limit.
    Probe().GetScanTraceAddr(0)->running = 1;
    const auto before = clock.Now();
    shell.log.clear();
    Save("");
    EXPECT_EQ(Error(), 326);
    EXPECT_EQ(clock.Now() - before, 10000ms + 1000ms) << "the wait, then the pause after the restart";
    // The first half saved T1217_01.SOR, so 02 is the name this save would have used.
    EXPECT_FALSE(Exists(std::string(kTraces) + "T1217_02.SOR"));
    EXPECT_TRUE(params.MeasurementStarted());
    EXPECT_EQ(params.GetContinueMeasurement(), 0);
    EXPECT_EQ(shell.log, (Log{"reset 3", "reset 4", "reset 5"}));
    params.StopMeasurement();
    // Set back by hand, so that trace 0 does not go on looking like a scan in progress.
    Probe().GetScanTraceAddr(0)->running = 0;
}

}  // namespace
