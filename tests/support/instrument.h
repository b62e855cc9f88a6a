#pragma once
// The instrument's real processes in a test (or a benchmark): the simulated
// hardware's environment, the starter's folder, and what a test polls for.
// Header only, without GoogleTest.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

#include "dravisk/model/measparameters.h"
#include "mensorix/module_data.h"
#include "platform/os/paths.h"
#include "tests/support/children.h"

namespace testsupport {

// True once `done` holds, false when `timeout` passed first.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// The result the measurement process's last self-test wrote, or "" while
// there is none.
inline std::string SelftestResult()
{
    std::ifstream in(*os::MapPath(mensorix::kSelftestFilePath));
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    const auto at = text.find("Result: ");
    if (at == std::string::npos || text.back() != '\n')
        return "";
    return text.substr(at + 8, text.size() - at - 9);
}

// The simulated hardware's environment, whatever the caller's shell holds:
// the shipped link, no faults, the given time scale and noise seed; a
// message box never waits for a click.
inline void SimulatedHardware(const char* timeScale, const char* seed)
{
    for (const char* v : {"OTDR_LINK", "OTDR_PORTS", "OTDR_PORTS_FILE", "OTDR_SARDAN_FAULTS", "OTDR_SARDAN_SELFTEST",
                          "OTDR_SARDAN_MODULE"})
        unsetenv(v);
    setenv("OTDR_SARDAN_TIME_SCALE", timeScale, 1);
    setenv("OTDR_SARDAN_SEED", seed, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The operator's parameters of an averaging measurement over the shipped
// link: 0..20 km at 100 ns, set by hand, with one fibre sector of the link's
// fibre at the module's first wavelength (1310 nm, as the default setting
// has it), as the user interface's power-on setting leaves it (a new
// record's kept sector tables are empty). Set after the measurement process
// took the module's wavelength, as the user interface does.
// `index` is the fibre's refractive index times 100,000.
inline void OperatorSetting(CMeasParameters& meas, uint32_t index = 147180)
{
    meas.SetRefrIndex(index, 0);
    meas.SetScatterCoeff(48400, 0);
    meas.SetRefIndexStartIndex(kSectorEndMark, 1);
    meas.SetStartValue(0, -1);
    meas.SetStopValue(20000000, -1);
    meas.SetPulseWidth(100, -1);
    meas.SetOptimization(OPT_STANDARD, -1);
    meas.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    meas.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
}

inline void OperatorParameters(CMeasParameters& meas, uint16_t averagingTime)
{
    OperatorSetting(meas);
    meas.SetAveragingTime(averagingTime);
}

// A folder of the test's own ($OTDR_ROOT/programs) with a copy of the
// starter, which starts what lies beside it: links to the build's real
// programs and, under the names of the others, to the stand-in mensorix_peer.
inline std::filesystem::path StarterFolder(std::initializer_list<const char*> real,
                                           std::initializer_list<const char*> standIns)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("OTDR_ROOT")) / "programs";
    fs::create_directories(folder);
    fs::copy_file(Children::BinPath("radixor"), folder / "radixor");
    fs::permissions(folder / "radixor", fs::perms::owner_all, fs::perm_options::add);
    for (const char* program : real)
        fs::create_symlink(Children::BinPath(program), folder / program);
    for (const char* standIn : standIns)
        fs::create_symlink(Children::BinPath("mensorix_peer"), folder / standIn);
    return folder;
}

}  // namespace testsupport
