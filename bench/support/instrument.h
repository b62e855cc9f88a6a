// A benchmark program runs as an instrument of its own: a fresh namespace of
// named objects and a data folder (the current folder and OTDR_ROOT), both
// removed when it ends. The namespace is named below the one it is given, if
// any: scripts/bench.sh gives its run's own, and so knows what is left as its
// own.
#pragma once

#include "platform/os/instance.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace benchsupport {

class Instrument {
public:
    Instrument()
    {
        const char* given = std::getenv("OTDR_INSTANCE");
        const std::string instance =
            (given && *given ? std::string(given) + "-" : std::string()) + "bench" + std::to_string(getpid());
        setenv("OTDR_INSTANCE", instance.c_str(), 1);
        std::string folder = (std::filesystem::temp_directory_path() / "otdr-bench-XXXXXX").string();
        if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0)
            return;
        setenv("OTDR_ROOT", folder.c_str(), 1);
        m_folder = folder;
    }
    ~Instrument()
    {
        if (m_folder.empty())
            return;
        std::error_code ec;
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(m_folder, ec);
        if (auto objects = os::InstanceFolder())
            std::filesystem::remove_all(*objects, ec);
    }
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    bool Ready() const { return !m_folder.empty(); }

private:
    std::string m_folder;
};

// The program's benchmarks, as its command line selects them, in an
// instrument of their own; `beforeEnd` runs while the instrument is still
// there. 2 when no instrument could be made.
inline int RunAsInstrument(int argc, char** argv, void (*beforeEnd)() = nullptr)
{
    const Instrument instrument;
    if (!instrument.Ready())
        return 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeEnd)
        beforeEnd();
    return 0;
}

}  // namespace benchsupport
