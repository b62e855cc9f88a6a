// The detection accuracy report: random links measured through the simulated
// board and scanned by the instrument's own detection, scored against the
// links' truth.
//
//   bench_accuracy [--links N] [--seed S] [--first I] [--details] [--dump FOLDER]
//
// --dump writes each link's file, its event table and its samples to
// FOLDER/link-I.txt, for a closer look at one link.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/accuracy/instrument.h"
#include "bench/accuracy/links.h"
#include "bench/accuracy/score.h"
#include "bench/support/instrument.h"

namespace {

void Dump(const std::string& folder, const accuracy::RandomLink& link, const accuracy::Measured& m)
{
    std::ofstream f(folder + "/link-" + std::to_string(link.index) + ".txt");
    f << link.text << "# pulse " << link.pulseNs << " ns, " << link.wavelengthNm << " nm, stop " << link.stopMm
      << " mm, sample " << m.sampleM << " m, w " << m.pulseM << " m, noise floor " << m.noiseFloor
      << ", front connector " << m.frontConnector << (m.error.empty() ? "" : ", " + m.error) << "\n";
    f << "# events: index position type loss returnLoss cumulative attenuation flags before(28,30) after(32,34) peak\n";
    for (const EventDesc_st& e : m.events)
        f << "# " << e.index << " " << int32_t{e.position} << " " << static_cast<int>(e.type) << " "
          << int16_t{e.spliceLoss} << " " << int32_t{e.returnLoss} << " " << int32_t{e.cumulativeLoss} << " "
          << int16_t{e.attenuation} << " " << uint32_t{e.flags} << " " << e.splice.beforeStart << " "
          << e.splice.beforeEnd << " " << e.splice.afterStart << " " << e.splice.afterEnd << " " << e.reflex.peak
          << "\n";
    for (size_t i = 0; i < m.trace.size(); ++i)
        f << i << " " << m.trace[i] << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    int links = 200, first = 0;
    uint64_t seed = 1;
    bool details = false;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--links")
            links = std::atoi(value());
        else if (a == "--seed")
            seed = std::strtoull(value(), nullptr, 0);
        else if (a == "--first")
            first = std::atoi(value());
        else if (a == "--details")
            details = true;
        else if (a == "--dump")
            dump = std::filesystem::absolute(value()).string();
        else if (a.rfind("--benchmark", 0) == 0)
            continue;   // run among the benchmarks: their options are not ours
        else {
            std::fprintf(stderr, "usage: %s [--links N] [--seed S] [--first I] [--details] [--dump FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (links < 1 || first < 0) {
        std::fprintf(stderr, "--links must be 1 or more, --first 0 or more\n");
        return 2;
    }
    const benchsupport::Instrument folder;
    if (!folder.Ready()) {
        std::perror("data folder");
        return 1;
    }

    const auto started = std::chrono::steady_clock::now();
    accuracy::Report report;
    {
        accuracy::Instrument instrument;
        for (int i = first; i < first + links; ++i) {
            const accuracy::RandomLink link = accuracy::MakeLink(seed, i);
            const accuracy::Measured m = instrument.Measure(link, accuracy::NoiseSeed(seed, i));
            if (!dump.empty())
                Dump(dump, link, m);
            report.Add(accuracy::Score(link, m));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "seed " << seed << ", links " << first << ".." << first + links - 1 << ", 16 averaging updates each, "
              << seconds << " s\n\n";
    report.Print(std::cout, details);
    return 0;
}
