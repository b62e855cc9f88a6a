#pragma once
// The simulated board as the instrument tests run it: the hardware
// environment, whatever the caller's shell holds, and the self-test result
// the measurement process writes.
#include "platform/os/paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The link, ports, faults, self-test status and module of the shell go; the
// board runs `timeScale` times real time with noise of `seed`; a message box
// never waits for a click.
inline void SimulatedBoardEnvironment(const char* timeScale, const char* seed)
{
    for (const char* v : {"OTDR_LINK", "OTDR_PORTS", "OTDR_PORTS_FILE", "OTDR_SARDAN_FAULTS", "OTDR_SARDAN_SELFTEST",
                          "OTDR_SARDAN_MODULE"})
        unsetenv(v);
    setenv("OTDR_SARDAN_TIME_SCALE", timeScale, 1);
    setenv("OTDR_SARDAN_SEED", seed, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The result line of the self-test file at the instrument path, or "" while
// there is none (or the file is still being written).
inline std::string SelftestResult(const char* instrumentPath)
{
    const auto path = os::MapPath(instrumentPath);
    if (!path)
        return "";
    std::ifstream in(*path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    const auto at = text.find("Result: ");
    if (at == std::string::npos || text.back() != '\n')
        return "";
    return text.substr(at + 8, text.size() - at - 9);
}

}  // namespace testsupport
