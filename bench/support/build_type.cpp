// Every benchmark program states in its context which build it measured:
// the figures speak for the build the user runs (scripts/start.sh) only.
#include <benchmark/benchmark.h>

namespace {

const bool g_stated = [] {
    benchmark::AddCustomContext("otdr_build_type", OTDR_BUILD_TYPE);
    benchmark::AddCustomContext("otdr_compile_flags", OTDR_COMPILE_FLAGS);
    return true;
}();

}  // namespace
