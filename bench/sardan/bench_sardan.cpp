// What the simulated board spends per result, against the update interval it
// must keep (333 ms in real time, 1000 ms or more when averaging; never below 100 ms).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"
#include "platform/sardan/local_irq_sink.h"
#include "platform/sardan/sardan.h"
#include "platform/sardan/synth.h"

namespace {

using namespace sardan;

Link DefaultLink()
{
    Link link;
    std::string error;
    if (!LoadLinkFile(LinkPath(""), &link, &error))
        throw std::runtime_error(error);
    return link;
}

// A full trace memory: 16200 words at the base spacing, about 35 km.
Acquisition FullMemory()
{
    Acquisition a;
    a.command = kCmdRunMode;
    a.mode = 16;
    a.tauNs = 1000;
    a.index = 1.4711;
    a.sampleMm = 2264.4;
    a.periodMm = 9057.6;
    a.anchor = 515;
    a.words = 16200;
    a.channel = 1;
    a.wavelengthNm = 1550;
    a.bandwidthCode = 1;
    a.bandwidthKHz = 2700;
    a.shotsPerUpdate = 2000;
    a.clipLevel = 25536;   // the calibration word: linear up to 45,036
    return a;
}

// Every imperfection a receiver line can give, inside what real receivers show.
Link RealReceiverLink()
{
    Link link = DefaultLink();
    std::string error;
    Link line;
    if (!ParseLink("receiver drop=5 drop.at=2 land=5 tail=20 ripple=0.03 ripple.corr=3.5 floor.clamp=40 floor.corr=1.5 "
                   "floor.drift=1\nfibre length=1 att=0\n",
                   "receiver", &line, &error))
        throw std::runtime_error(error);
    link.receiver = line.receiver;
    return link;
}

// The work of one update: a shot of noise per sample, the mean, the log scale;
// the receiver's noise floor shaped (arg 1) or not.
void BM_Update(benchmark::State& state)
{
    const Acquisition acq = FullMemory();
    const TraceSynth synth(Resolve(state.range(0) ? RealReceiverLink() : DefaultLink(), acq.wavelengthNm), acq);
    NoiseSource noise(1);
    std::vector<double> sums(acq.words, 0.0);
    std::vector<uint16_t> out(acq.words);
    uint32_t updates = 0;
    for (auto _ : state) {
        noise.Accumulate(sums.data(), sums.size());
        synth.Render(sums.data(), ++updates, 2000, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * acq.words);
}
BENCHMARK(BM_Update)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Once per start: the noiseless trace of the whole link, with the receiver's
// imperfections (arg 1) or without.
void BM_Prepare(benchmark::State& state)
{
    const Acquisition acq = FullMemory();
    const ResolvedLink link = Resolve(state.range(0) ? RealReceiverLink() : DefaultLink(), acq.wavelengthNm);
    for (auto _ : state) {
        TraceSynth synth(link, acq);
        benchmark::DoNotOptimize(synth.Signal().data());
    }
}
BENCHMARK(BM_Prepare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A result as the host sees it through the library: the board runs flat out
// (its cadence scaled to nothing), the host waits for the interrupt and reads
// the result block and the whole trace.
void BM_ResultThroughLibrary(benchmark::State& state)
{
    LocalIrqSink sink;
    SetIrqSink(&sink);
    BoardOptions o;
    o.timeScale = 0.0001;
    SetBoardOptions(o);
    uint32_t info;
    uint8_t board;
    if (SetDspHardware(&info, &board) != kOk) {
        state.SkipWithError(LastError().c_str());
        return;
    }
    CrSetAreset(board, 1);
    CrSetCreset(board, 1);
    CrSetBr(board, 1);
    CrSetDreset(board, 1);
    SetMrIrq(board);
    uint8_t block[kParamBlockSize] = {};
    auto put = [&](int offset, int32_t v) { StoreI32(block + offset, v); };
    put(0, 180);      // 1 us
    put(8, 128);
    put(12, 129);
    put(24, 129);
    put(20, 2000);
    put(36, 16200);
    put(40, 1);
    put(52, 1);
    put(56, 0x0203);
    put(72, 100);
    put(76, 147110);
    put(116, 515);
    put(128, kCmdRunMode);
    put(132, 16);
    WriteBrdBlock(board, kParamBlock, block, kParamBlockSize);
    CrSetIrqa(board, 0);
    CrSetIrqa(board, 1);
    std::vector<uint8_t> result(kResultBlockSize), trace(2 * 16200);
    for (auto _ : state) {
        if (!sink.Wait(Irq::Result, std::chrono::seconds(5))) {
            state.SkipWithError("no result");
            break;
        }
        sink.Reset(Irq::Result);
        ReadBrdBlock(board, result.data(), kResultBlockSize, kResultBlock);
        ReadMeasData(board, trace.data(), static_cast<uint32_t>(trace.size()), kTraceMemory);
    }
    CrSetIrqc(board, 0);
    CrSetIrqc(board, 1);
    CloseBoard(board);
    SetIrqSink(nullptr);
    ClearBoardOptions();
}
BENCHMARK(BM_ResultThroughLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
