// The detection accuracy report: random links measured through the simulated
// board and scanned by the instrument's own detection, scored against the
// links' truth.
//
//   bench_accuracy [--links N] [--seed S]... [--seeds A-B] [--first I] [--ideal] [--details] [--dump FOLDER]
//
// Several seeds give one report over all their links, and the goals met or
// missed per seed beside it. --ideal measures the same fibres with a receiver
// without a real one's imperfections, as the board had before it had them.
// --dump writes each link's file, its event table and its samples to
// FOLDER/link-S-I.txt (seed, index), for a closer look at one link.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/accuracy/instrument.h"
#include "bench/accuracy/links.h"
#include "bench/accuracy/score.h"
#include "bench/support/instrument.h"

namespace {

void Dump(const std::string& folder, const accuracy::RandomLink& link, const accuracy::Measured& m)
{
    std::ofstream f(folder + "/link-" + std::to_string(link.seed) + "-" + std::to_string(link.index) + ".txt");
    f << link.text << "# pulse " << link.pulseNs << " ns, " << link.wavelengthNm << " nm, stop " << link.stopMm
      << " mm, sample " << m.sampleM << " m, w " << m.pulseM << " m, noise floor " << m.noiseFloor << ", noise level " << m.noiseLevel
      << ", front connector " << m.frontConnector << (m.error.empty() ? "" : ", " + m.error) << "\n";
    f << "# events: index position type loss returnLoss cumulative attenuation flags before(28,30) after(32,34) peak\n";
    for (const EventDesc_st& e : m.events)
        f << "# " << e.index << " " << int32_t{e.position} << " " << static_cast<int>(e.type) << " "
          << int16_t{e.spliceLoss} << " " << int32_t{e.returnLoss} << " " << int32_t{e.cumulativeLoss} << " "
          << int16_t{e.attenuation} << " " << uint32_t{e.flags} << " " << e.splice.beforeStart << " "
          << e.splice.beforeEnd << " " << e.splice.afterStart << " " << e.splice.afterEnd << " " << e.reflex.peak
          << "\n";
    const ScanParams_st& p = m.params;
    f << "# params " << p.numSamples << " " << p.noiseLevel << " " << p.pulseWidth << " " << p.startPosition << " "
      << p.sampleDistance << " " << p.receiverBandwidth << " " << p.filter << " " << p.refractiveIndex << " "
      << p.scatterCoefficient << " " << p.fiberAttenuation << " " << p.fiberRipple << " " << p.nonReflThreshold << " "
      << p.reflThreshold << " " << p.endThreshold << "\n";
    f << "# raw: kind sub start end\n";
    for (const RawEvent_st& r : m.raw)
        f << "# raw " << int{r.kind} << " " << int{r.subCode} << " " << r.start << " " << r.end << "\n";
    for (size_t i = 0; i < m.trace.size(); ++i)
        f << i << " " << m.trace[i] << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    int links = 200, first = 0;
    std::vector<uint64_t> seeds;
    bool details = false, ideal = false;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--links")
            links = std::atoi(value());
        else if (a == "--seed")
            seeds.push_back(std::strtoull(value(), nullptr, 0));
        else if (a == "--seeds") {
            char* rest = nullptr;
            const uint64_t from = std::strtoull(value(), &rest, 0);
            const uint64_t to = rest && *rest == '-' ? std::strtoull(rest + 1, nullptr, 0) : from;
            for (uint64_t s = from; s <= to && s - from < 1000; ++s)
                seeds.push_back(s);
        }
        else if (a == "--first")
            first = std::atoi(value());
        else if (a == "--details")
            details = true;
        else if (a == "--ideal")
            ideal = true;
        else if (a == "--dump")
            dump = std::filesystem::absolute(value()).string();
        else if (a.rfind("--benchmark", 0) == 0)
            continue;   // run among the benchmarks: their options are not ours
        else {
            std::fprintf(stderr, "usage: %s [--links N] [--seed S]... [--seeds A-B] [--first I] [--ideal] [--details] [--dump FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (seeds.empty())
        seeds.push_back(1);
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
        for (uint64_t seed : seeds)
            for (int i = first; i < first + links; ++i) {
                const accuracy::RandomLink link = accuracy::MakeLink(seed, i, ideal);
                const accuracy::Measured m = instrument.Measure(link, accuracy::NoiseSeed(seed, i));
                if (!dump.empty())
                    Dump(dump, link, m);
                report.Add(accuracy::Score(link, m));
            }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "seed";
    for (uint64_t seed : seeds)
        std::cout << " " << seed;
    std::cout << ", links " << first << ".." << first + links - 1 << ", 16 averaging updates each, " << seconds
              << " s, " << (ideal ? "ideal receiver" : "receivers with a real one's imperfections") << "\n\n";
    report.Print(std::cout, details);
    if (seeds.size() > 1)
        report.PrintGoals(std::cout, seeds);
    return 0;
}
