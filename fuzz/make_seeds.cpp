// Writes the seed corpus of every fuzz target into a folder of its name
// below the folder given: files the project ships (data/) and files its own
// writers make (trace files, a recorded macro, DEVICE.INI, settings and
// landmark files, the test tool's files). Runs in a data folder and an
// instance of its own below those it is given, as the targets do
// (fuzz_support.h), and removes both when it ends.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/macrolines.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/tracefile/bellcore.h"
#include "fuzz/fuzz_support.h"
#include "kolv/toz/toz.h"
#include "kolv/toz/toz_state.h"
#include "platform/os/macro_stream.h"
#include "platform/os/paths.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"
#include "tests/dravisk/tracefile/load/own_trace.h"

using namespace loadtest;
namespace fs = std::filesystem;

namespace {

// Absolute path of the corpus folder. main sets it before the current folder changes, so that
// Target still finds it afterwards.
std::string g_folder;

// An existing folder is no error here, so each Put can ask for its target's folder again. A folder
// that cannot be made throws, and main ends the run.
std::string Target(const std::string& name)
{
    const std::string folder = g_folder + "/" + name;
    fs::create_directories(folder);
    return folder;
}

// Throws where fuzz::ReadFile would return an empty string, so that a missing source ends the run
// instead of becoming an empty seed.
std::string Text(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces a seed of the same name and leaves other files in the folder alone. The stream is a
// temporary, so the file is closed by the end of the statement.
void Put(const std::string& target, const std::string& name, const std::string& bytes)
{
    std::ofstream(Target(target) + "/" + name, std::ios::binary) << bytes;
}

// A relative source is looked up in the job's folder, while the seed goes below the absolute
// corpus folder.
void CopyInto(const std::string& target, const std::string& name, const std::string& from)
{
    Put(target, name, Text(from));
}

// The source folder is fixed at compile time, so shipped files are found whatever the current
// folder is.
std::string Data(const std::string& name)
{
    return std::string(OTDR_SOURCE_DIR) + "/data/" + name;
}

// --- trace files ----------------------------------------------------------

void Save(const std::string& name, int oldLayout)
{
    // Saves whatever trace PutOwnTrace last left in the record. The name is relative, and the seed
    // is the file read back under that same name.
    if (CDataObject().Save(name.c_str(), oldLayout) != 0)
        throw std::runtime_error("cannot save " + name);
    CopyInto("fuzz_load", name, name);
}

// A small trace described by hand, from which TraceFiles builds files block by block without going
// through the program's own Save.
ForeignTrace Foreign()
{
    ForeignTrace t;
    // The samples are stored inverted, as 65535 minus a level that falls by 11 a step: level 40000
    // gives 25535 and the last one, 37811, gives 27724. All 200 fit in 16 bits.
    for (int i = 0; i < 200; ++i)
        t.samples.push_back(static_cast<uint16_t>(65535 - (40000 - 11 * i)));
    t.acquisitionOffset = 40;
    // Derived from the number of samples, so it has to follow the loop that fills them.
    t.acquisitionRange = static_cast<uint32_t>(t.samples.size() * t.dataSpacing / 10000);
    t.events = {{3000, 250, -42000, "1F9999"}, {20000, 90, 0, "0A9999"}, {38000, 0, -14500, "1E9999"}};
    return t;
}

// Fills a file of the older kind by byte offset. Nothing here checks for overlap, so a longer
// sample list or text needs its end compared with the next offset in use.
LegacyFile Legacy()
{
    LegacyFile f;
    for (int w = 0; w < 2; ++w)
        f.Word(2 + 2 * w, 0x8002);
    // Two bytes a sample from offset 6 on, so 300 samples reach up to offset 605. The values run
    // from 38000 - 32768 = 5232 down to 2541 and never go below zero, which keeps the cast to 16
    // bits exact.
    for (int i = 0; i < 300; ++i)
        f.Word(6 + 2 * i, static_cast<uint16_t>(38000 - 9 * i - 32768));
    f.Word(9772, 301);
    f.Long(9734, 600000);
    f.Word(9738, 100);
    f.Word(9740, 1310);
    f.Long(9742, 1468000);
    f.Long(9778, 600000);
    f.Long(9790, 512);
    f.Text(9979, "03/09/96 10:11:12");
    f.Text(10075, "Seed comment");
    // The numbers given for the four events stay below 300, the count of samples written above.
    // Changing that count means going over these lines too.
    f.Event(0, 4, 40, 20, 38, 42, 60, 36, 44);
    f.Event(1, 3, 150, 130, 148, 152, 180, 0, 0);
    f.Event(2, 6, 200, 0, 0, 0, 0, 0, 0);
    f.Text(8194, "Landmark");
    f.Event(3, 2, 280, 270, 278, 282, 290, 276, 284);
    return f;
}

// Two sources of seeds: traces put into the record and saved by the program, and byte images built
// by the test fixtures, which touch no record.
void TraceFiles()
{
    // One trace gives both files, so OWN110.SOR and OWN101.SOR differ by the layout asked of Save
    // and not by their content. The next PutOwnTrace must stay after both calls.
    PutOwnTrace(ANALYSIS_SPLICE);
    Save("OWN110.SOR", 0);
    Save("OWN101.SOR", 1);
    PutOwnTrace(ANALYSIS_REFLEX, 40);
    Save("MANY.SOR", 0);

    const ForeignTrace t = Foreign();
    // The revision is passed to each block and again to BuildSor, and the numbers have to agree
    // for the file to be consistent. The two builds also differ in the flag before it, so both of
    // its values are covered.
    const auto plain100 = BuildSor(
        {GenParams(t, 100), SupParams(t, 100), FxdParams(t, 100), DataPts(t, 100), KeyEvents(t, 100)}, false, 100);
    const auto plain110 = BuildSor(
        {GenParams(t, 110), SupParams(t, 110), FxdParams(t, 110), DataPts(t, 110), KeyEvents(t, 110)}, true, 110);
    const auto legacy = Legacy().Bytes();
    Put("fuzz_load", "PLAIN100.SOR", std::string(plain100.begin(), plain100.end()));
    Put("fuzz_load", "PLAIN110.SOR", std::string(plain110.begin(), plain110.end()));
    Put("fuzz_load", "OLD6190.DAT", std::string(legacy.begin(), legacy.end()));
}

// --- macros ---------------------------------------------------------------

// Every line a recording can hold, as the recorder writes it.
std::string Recorded()
{
    // A scratch file in the job's folder. Its text is returned, so it is not needed after the
    // call.
    const std::string path = "RECORDED.MAC";
    {
        // The block ends the stream's life before the file is read back below; reading earlier
        // could miss lines still held in a buffer.
        auto file = os::MacroStream::Open(path, os::MacroStream::Mode::Create);
        if (!file)
            throw std::runtime_error("cannot make a macro file");
        // Takes the values as a list because lines differ in their number of arguments, from none
        // to five, and in kind: most are numbers, the save and load lines carry a path.
        auto line = [&](MacroLineId id, std::initializer_list<MacroArg> values) { RecordMacroLine(*file, id, values); };
        line(ML_SET_CURRENT_TRACE, {0});
        line(ML_SET_START_VALUE, {0, -1});
        line(ML_SET_STOP_VALUE, {20000000, -1});
        line(ML_SET_PULSE_WIDTH, {300, -1});
        line(ML_SET_WAVELENGTH, {1550, -1});
        line(ML_SET_AVERAGING_TIME, {10});
        line(ML_SET_AUTO_MEASUREMENT, {1, -1});
        line(ML_SET_OPTIMIZATION, {2, -1});
        line(ML_SET_MEASUREMENT_STATE, {11, -1});
        // Repeats what the lines above set one by one: start 0, stop 20000000, pulse width 300,
        // wavelength 1550 and averaging time 10. Keep them in step so that the macro stays
        // coherent.
        line(ML_START_MEASUREMENT, {0, 20000000, 300, 1550, 10});
        line(ML_WAIT_FOR_STOP_MEASUREMENT, {});
        line(ML_START_SCAN, {});
        line(ML_SET_XSCALE_MODE, {4});
        line(ML_SET_ZOOMING, {5000000, 20000, 100, 100});
        line(ML_SET_ZOOM_A, {1000000, 20000, 10, 10, -1});
        line(ML_SET_POS_MARKER, {120, 0});
        line(ML_SET_POS_MARKER, {800, 1});
        line(ML_SET_ACTIVE_MARKER, {2});
        line(ML_SET_SPLICE_MARKER, {100, 110, 130, 140, -1});
        line(ML_SET_REFLEX_MARKER, {200, 210, 230, -1});
        line(ML_SET_AB_READOUT, {1});
        line(ML_SET_ANALYSIS_MODE, {1});
        line(ML_SET_TRACE_COLOR, {3, 0});
        line(ML_SET_DOTTED_LINES, {1, 1});
        line(ML_SET_AUTO_OFFSET, {1});
        line(ML_SET_EVENT_BAR, {1});
        line(ML_SET_GRID, {0});
        line(ML_SET_LENGTH_UNIT, {1});
        line(ML_SET_MEASUREMENT_MODE, {16, -1});
        line(ML_SET_REFL_EVENT_THRESHOLD, {45000, -1});
        line(ML_SET_NON_REFL_EVENT_THRESHOLD, {200, -1});
        line(ML_SAVE, {});
        line(ML_SAVE_AS, {"C:\\QM6203\\TRACES\\REC.SOR"});
        line(ML_LOAD, {"C:\\QM6203\\TRACES\\SEED.SOR"});
        line(ML_PRINT_CURRENT, {});
        line(ML_STOP_SCAN, {});
        line(ML_END, {});
        file->Close();
    }
    return Text(path);
}

// The commands only a hand-written macro holds.
const char* const kHandWritten =
    "REM a macro written by hand\r\n"
    "TRON\r\n"
    "SETMACRODELAY 100\r\n"
    "SETDEFAULTFILENAME C:\\QM6203\\TRACES\\SUB\\NAME.SOR -1\r\n"
    "LOOPSTART\r\n"
    "SETCOMMENT \"Run %% of three\" 0\r\n"
    "SETCOMMENTLABEL \"Operator\" 4\r\n"
    "SAVEAS TRACE%%.SOR\r\n"
    "LOOPENDCOUNT 3\r\n"
    "SETPOSMARKER_M 20 0\r\n"
    "SETMARKER_AB 10 50\r\n"
    "WARN_2PTLOSS 500\r\n"
    "IF_2PTATT_GOTO 400 1\r\n"
    "SETENDOFFIBERTHRESHOLD 3000 -1\r\n"
    "LOCKTABLE 1\r\n"
    "SETAUXILIARYWINDOWS\r\n"
    "LABEL 1\r\n"
    "MESSAGE \"Connect the next fibre\" \"Macro\"\r\n"
    "SEND_TO_COM1 \"MEAS:START \\\"A\\\"\"\r\n"
    "SEND_TO_QMIB 5 \"VOLT 1.5\"\r\n"
    "SLEEP 1\r\n"
    "KEY_SIMULATION 11\r\n"
    "SETTHREADPRIORITY 3\r\n"
    "HALTMACRO\r\n"
    "STOPMEASUREMENT\r\n"
    "TROFF\r\n"
    "GOTO 2\r\n"
    "LABEL 2\r\n"
    "PRINTALL\r\n"
    "END";

// Output to other instruments, keys and the flow, before anything that
// could end the macro early.
const char* const kOutput =
    "TRON\r\n"
    "SEND_TO_COM1 \"*RST\"\r\n"
    "SEND_TO_QMIB 5 \"VOLT 1.5\"\r\n"
    "SEND_TO_QMIB 9 \"MEAS?\"\r\n"
    "KEY_SIMULATION 4\r\n"
    "KEY_SIMULATION 12\r\n"
    "LABEL 3\r\n"
    "MESSAGE \"Next\" \"Macro\"\r\n"
    "SETCURRENTTRACE 1\r\n"
    "LOAD C:\\QM6203\\TRACES\\SEED.SOR\r\n"
    "SETSPLICEMARKER 10 20 30 40 -1\r\n"
    "WARN_LSAATT 0\r\n"
    "IF_LSAATT_GOTO 1000000 3\r\n"
    "STARTMEASUREMENT\r\n"
    "WAITFORSTOPMEASUREMENT\r\n"
    "STARTSCAN\r\n"
    "PRINTCURRENT\r\n"
    "END";

// Both macro targets start from the same four files. The recording is made once and its text
// written twice.
void Macros()
{
    const std::string recorded = Recorded();
    for (const char* target : {"fuzz_macro", "fuzz_macro_play"}) {
        Put(target, "recorded.mac", recorded);
        Put(target, "handwritten.mac", kHandWritten);
        // The same command in capitals and in small letters inside a loop of two rounds, with no
        // line break after the last word.
        Put(target, "loop.mac", "LOOPSTART\r\nSETGRID 1\r\nsetgrid 0\r\nLOOPENDCOUNT 2\r\nEND");
        Put(target, "output.mac", kOutput);
    }
}

// --- settings files -------------------------------------------------------

void DeviceIni()
{
    // The folder that C:\QM6203 stands for below the job's root. It is made first so that the
    // stores have a place to write DEVICE.INI.
    fs::create_directories(os::RootFolder() + "/C/QM6203");
    CDevIniData ini;
    ini.InitPath("C:\\QM6203");
    ini.StoreEventBarState(1);
    ini.StoreEventsBeforeOffset(0);
    ini.StoreUserDefinedRPGDirection(0);
    ini.StoreUserDefinedLanguage(LANG_GERMAN);
    ini.StoreLengthUnit(LU_KFT);
    ini.StoreUserDefinedPowerOnSetting("DEFAULT.SET");
    ini.StoreQMIBAddress(7);
    // The two ports get different values in every field, for example 115200 with 8 against 9600
    // with 7, so that the seed shows a mutator two distinct settings.
    ini.StoreSerialInterfaceConfig(rs232_st{115200, stop_bits{1}, 8, parity_check{1}, flow_control{3}}, 0);
    ini.StoreSerialInterfaceConfig(rs232_st{9600, stop_bits{3}, 7, parity_check{3}, flow_control{2}}, 1);
    ini.StoreRemoteControlInterface(netw_state{3});
    ini.StoreColors();
    ini.StorePrinterSettings("QM", "QM InkRova 500");
    ini.StoreFileInfoLabel("Cable ID", 0);
    ini.StoreFileInfoLabel("Operator", 4);
    ini.StoreFrontConnectorThreshold(30000);
    // One entry names a settings file and the other a macro, so both kinds of name are in the
    // seed.
    ini.SetEasyModeFileName("USER1.SET", 0);
    ini.SetEasyModeFileName("USER2.MAC", 1);
    ini.StoreEasyModeState(1);
    ini.StoreLoadZoom(1);
    ini.StoreBellcoreRev(11);
    // Read only after the last store, since each one may still change the file. The path is given
    // in the instrument's form and mapped to the host's.
    const std::string file = Text(*os::MapPath("C:\\QM6203\\DEVICE.INI"));
    Put("fuzz_devini", "DEVICE.INI", file);
    Put("fuzz_ini", "DEVICE.INI", file);
    // A length unit that is none of the three reads as kilometres.
    Put("fuzz_devini", "NOUNIT.INI", "[Language ]\r\nLanguage=2\r\nLength Unit=14\r\n");
    // A stored 49664 on port B reads as 115200, as on port A.
    Put("fuzz_devini", "PORTB115200.INI", "[PowerOnSetting ]\r\nSerial B Baud Rate=49664\r\n");
}

// Stores a setting and landmarks through the program's own writer, then adds a shipped file and
// texts written by hand. The calibration and the trace have to be in the record before the first
// store.
void SettingsFiles()
{
    fs::create_directories(os::RootFolder() + "/C/QM6203/CONFIG");
    CMeasIniData ini;
    ini.InitPath("C:\\QM6203\\CONFIG\\");
    CHwData hw;
    Calibration_st cal{};
    // Reads the present calibration first, so that the fields not set below go back as they were.
    hw.GetCalibration(&cal);
    // The same wavelengths and pulse widths as the settings target's SetUp gives its module, so
    // that the stored seed suits the module it is recalled on.
    cal.channel[0].wavelength = 1312;
    cal.channel[1].wavelength = 1548;
    const int32_t widths[] = {10, 30, 100, 300, 1000, 3000, 10000, 20000};
    // Has to match the length of widths and the bound of the loop.
    cal.numPulseWidths = 8;
    for (int i = 0; i < 8; ++i)
        cal.pulseWidths[i] = widths[i];
    hw.SetCalibration(&cal);
    PutOwnTrace(ANALYSIS_SPLICE);
    // The order counts: the setting goes into STORED.SET first and the landmarks are stored under
    // the same name afterwards. The first store that fails skips the rest.
    if (ini.Store("STORED.SET") != 0 || ini.StoreLandmarks("STORED.LMK") != 0 ||
        ini.StoreLandmarks("STORED.SET") != 0)
        throw std::runtime_error("cannot store the settings seeds");
    const auto config = [](const char* name) { return Text(*os::MapPath(std::string("C:\\QM6203\\CONFIG\\") + name)); };
    Put("fuzz_settings", "STORED.SET", config("STORED.SET"));
    Put("fuzz_settings", "DEFAULT.SET", Text(Data("DEFAULT.SET")));
    // The older form, one list of sectors in the settings' own section.
    Put("fuzz_settings", "OLDER.SET",
        "[Setting]\r\nStart_value=0\r\nStop_value=20000000\r\nPulse_width=300\r\nWave_length=1550\r\n"
        "Averaging_period=60\r\nMeasurement_state=refresh\r\nAuto_measurement=manual\r\nOptimization=dynamic\r\n"
        "Refractive_info0_Start_index=0\r\nRefractive_info0_Start_position=0\r\n"
        "Refractive_info0_Refractive_index=146800\r\nRefractive_info0_Scatter_coefficient=48400\r\n"
        "Refractive_info0_Sample_distance=1000000\r\nRefractive_info1_Start_index=8000\r\n"
        "Refractive_info1_Start_position=8000000\r\nRefractive_info1_Refractive_index=146500\r\n"
        "Refractive_info1_Scatter_coefficient=50000\r\nRefractive_info1_Sample_distance=1000000\r\n");
    // A period beyond 16 bits is cut to the longest one, and the user told.
    Put("fuzz_settings", "CUT.SET", "[Setting]\r\nStart_value=0\r\nStop_value=40000000\r\nAveraging_period=3063274\r\n");
    // The landmark target gets both files, one written by StoreLandmarks alone and one that Store
    // wrote first.
    Put("fuzz_landmarks", "STORED.LMK", config("STORED.LMK"));
    Put("fuzz_landmarks", "STORED.SET", config("STORED.SET"));
    Put("fuzz_ini", "STORED.SET", config("STORED.SET"));
}

// --- the test tool's files --------------------------------------------------

void KolvFiles()
{
    // The library's state is filled directly, so its writers can run without any measurement
    // having been made.
    toz::State& lib = toz::Lib();
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 41; ++i) {
            // 41 points from 1549.8 to 1550.2 nm, 0.01 nm apart, kept in metres.
            lib.store.wavelength[t][i] = (1549.8 + 0.01 * i) * 1e-9;
            // A gentle slope, shifted by 1 for each trace, with a step of 20 at points 16 to 24.
            // Trace 1 at point 20 has 3.5 + 0.4 + 1 + 20 = 24.9.
            lib.store.loss[t][i] = 3.5 + 0.02 * i + t + (i > 15 && i < 25 ? 20.0 : 0.0);
        }
    // These counts tell the writer how much of the store is filled, so they must follow the bounds
    // of the loops above.
    lib.store.points = 41;
    lib.store.tracesToSave = 3;
    lib.store.firstToSave = 0;
    if (TOZSaveFile("SEED.tra") != 0)
        throw std::runtime_error("cannot save the trace seed");
    Put("fuzz_kolv_tra", "three.tra", Text("SEED.tra"));
    // Written by hand with only two points and nothing after "TRACE=", a shape apart from the
    // three traces saved above.
    Put("fuzz_kolv_tra", "example.tra", "TRACE=\nDATA\n1550.000000 -3.500000\n1550.010000 -3.520000\n");

    lib.cal.start = 1550e-9;
    lib.cal.stop = 1550.2e-9;
    lib.cal.step = 0.1e-9;
    // Start, stop and step fix this number: 1550.0, 1550.1 and 1550.2 nm are three points.
    lib.cal.points = 3;
    lib.cal.covered = 0x3;
    // Each row gets its own level so that they can be told apart in the file: 1.20, 1.21, 1.22 in
    // the first and 0.95, 0.96, 0.97 in the second.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            lib.cal.referenceCopy[c][i] = 1.2 - 0.25 * c + 0.01 * i;
    if (TOZSaveCalibration("SEED.cal", 2) != 0)
        throw std::runtime_error("cannot save the calibration seed");
    Put("fuzz_kolv_cal", "two.cal", Text("SEED.cal"));
    // A hand-written case with a step of zero although start and stop differ, and with the PM3
    // part ahead of PM1.
    Put("fuzz_kolv_cal", "offsets.cal", "START = 1550.000000\nSTOP = 1555.000000\nSTEP = 0.000000\n"
                                        "0.001\n-0.002\nPM3\n1.5\n1.6\nPM1\n0.9\n");
}

// --- shipped files ----------------------------------------------------------

void Shipped()
{
    Put("fuzz_phrases", "phrasesc.lng", Text(Data("phrasesc.lng")));
    // The head of the file: its header and first entries, a small seed.
    const std::string phrases = Text(Data("phrasesc.lng"));
    // Becomes the position of the line break before the twelfth line that starts with a star, each
    // search beginning one past the last hit. With fewer such lines it ends as npos; the loop must
    // stop there, because npos + 1 wraps to 0 and would search from the top again.
    std::size_t cut = 0;
    for (int stars = 0; stars < 12 && cut != std::string::npos; ++stars)
        cut = phrases.find("\n*", cut + 1);
    // Keeps the line break, the star and one character after it, so the seed ends within the
    // twelfth entry's first line. A file with too few entries gives no head seed.
    if (cut != std::string::npos)
        Put("fuzz_phrases", "head.lng", phrases.substr(0, cut + 3));
    // Takes whatever the folder holds, so a link file added there becomes a seed without a change
    // here. The order of the entries does not matter, as each keeps its own name.
    for (const auto& entry : fs::directory_iterator(Data("links")))
        CopyInto("fuzz_link", entry.path().filename().string(), entry.path().string());
    // A short link measured through a receiver with every imperfection on.
    Put("fuzz_link", "receiver.link",
        "receiver drop=5 drop.at=2 land=5 tail=20 ripple=0.03 ripple.corr=3.5 floor.clamp=40 floor.corr=1.5 "
        "floor.drift=1\n"
        "connector loss=0.3 reflectance=-35\nfibre length=3000 att=0.2\nconnector loss=0.5 reflectance=-30\n"
        "fibre length=2000 att=0.2\nend reflectance=fresnel\n");
}

}  // namespace

// Returns 2 for a wrong call, before any folder is made, and 1 when a step throws. Seeds written
// before a failure stay in the corpus folder, while returning from main still runs the exit
// handler that removes the job's folders.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Must come before the next line, which changes the current folder and would give a relative
    // argument another meaning.
    g_folder = fs::absolute(argv[1]).string();
    fuzz::TakeAFolderOfOurOwn();
    try {
        // Made after the process has its own instance, and inside the try block, so that it is
        // destroyed before the exit handler removes the instance's folder.
        CDataObject base;
        TraceFiles();
        Macros();
        DeviceIni();
        SettingsFiles();
        KolvFiles();
        Shipped();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
