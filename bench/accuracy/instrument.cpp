/*
 * Takes one random link through the simulated board and the instrument's own detection, and hands
 * back what the scoring needs. Measure gives the board the link's text and noise seed, starts an
 * averaging acquisition with matching settings, waits on a named event until enough updates are
 * in, then copies the trace and scans it. The objects in Parts live across calls, while the board
 * is closed and set up afresh for each link. A failed step returns early with Measured::error set
 * and the later fields left at their defaults.
 */
#include "bench/accuracy/instrument.h"

#include <chrono>
#include <cmath>

#include "dravisk/analysis/detect.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "mensorix/board_control.h"
#include "mensorix/board_platform.h"
#include "mensorix/module_data.h"
#include "platform/os/event.h"
#include "platform/sardan/sardan.h"
#include "platform/sardan/synth.h"

namespace accuracy {

using namespace std::chrono_literals;

namespace {

// The board's own times shrink; the averaging does not (the board waits for
// its host between updates). The host's time-outs stay long enough for a
// loaded machine.
constexpr double kTimeScale = 0.001;
constexpr mensorix::BoardTiming kTiming{0.001, 0.02};

}  // namespace

// Members are destroyed in reverse order, so control, which is built over platform, goes first;
// keep platform declared before it.
struct Instrument::Parts {
    mensorix::SardanPlatform platform{kTiming};
    std::optional<mensorix::BoardControl> control;
    std::optional<os::Event> result;
    bool moduleRead = false;
    CHwData hw;
    CMeasParameters meas;
    CTraceHandle traces;
};

Instrument::Instrument(uint32_t updates) : parts_(std::make_unique<Parts>()), updates_(updates)
{
    CDeviceSettings device;
    device.SetUserMode(USER_MODE_EXPERT);
    parts_->control.emplace(parts_->platform);
}

Instrument::~Instrument()
{
    // The members are still alive here, as parts_ is released after this body.
    sardan::CloseBoard(0);
    sardan::ClearBoardOptions();
}

Measured Instrument::Measure(const RandomLink& link, uint64_t noiseSeed)
{
    Measured out;
    Parts& p = *parts_;
    sardan::CloseBoard(0);
    sardan::BoardOptions o;
    o.linkText = link.text;
    o.seed = noiseSeed;
    o.timeScale = kTimeScale;
    o.pacedByHost = true;
    sardan::SetBoardOptions(o);
    if (p.control->InitHardware() != 0) {
        out.error = "board: " + sardan::LastError();
        return out;
    }
    // The flag is set after the family is decided, so a failed read is tried again at the next
    // link.
    if (!p.moduleRead) {
        if (mensorix::ReadModuleData(*p.control, 1) != 0) {
            out.error = "module data unreadable";
            return out;
        }
        p.control->DecideModuleFamily();
        p.moduleRead = true;
    }
    if (!p.result)
        p.result = os::Event::OpenOrCreate("MRIRQ_Event0");
    if (!p.result) {
        out.error = "no result event";
        return out;
    }

    // The operator's settings: the fibre's index and scatter, one sector, the
    // range past the end, the link's pulse, averaging.
    CMeasParameters& meas = p.meas;
    meas.SetWavelength(static_cast<uint16_t>(link.wavelengthNm), -1);
    meas.SetRefrIndex(link.refractiveIndex, 0);
    meas.SetScatterCoeff(link.scatter, 0);
    meas.SetRefIndexStartIndex(kSectorEndMark, 1);
    meas.SetStartValue(0, -1);
    meas.SetStopValue(static_cast<int32_t>(link.stopMm), -1);
    meas.SetPulseWidth(link.pulseNs, -1);
    meas.SetOptimization(OPT_STANDARD, -1);
    meas.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    p.hw.SetMeasurementMode(MEAS_MODE_AVERAGING, -1);

    // Marked as this instrument's own measurement, as the start of one does.
    p.traces.SetTraceType(TRACE_TYPE_MEASURED);
    os::Event& result = *p.result;
    // The event is kept between links, so a signal left by the last one would end the first wait
    // at once.
    result.Reset();
    if (p.control->StartAcquisition(meas.GetParamsEventHandle(), &result) != 0) {
        out.error = "start refused";
        return out;
    }
    DSP_Result_st r{};
    bool done = false;
    for (int waits = 0; waits < 1000 && !done; ++waits) {
        if (result.Wait(10000ms) != os::WaitResult::Signalled)
            break;
        // Reset comes before the read, so that a signal arriving during the read still ends the
        // next wait.
        result.Reset();
        p.control->ReadMeasResult();
        p.hw.GetDSPResult(&r);
        done = static_cast<uint32_t>(int32_t{r.updateCount}) >= updates_;
    }
    // Stopped before done is checked, so a timed-out acquisition does not run on into the next
    // link.
    p.control->StopAcquisition(&result);
    if (!done) {
        out.error = "no results";
        return out;
    }
    out.updates = static_cast<uint32_t>(int32_t{r.updateCount});
    out.noiseFloor = p.hw.GetNoiseFloor(-1);
    out.frontConnector = p.hw.GetRLFrontConnector(-1);
    out.bandwidthKHz = sardan::BandwidthKHz(p.hw.GetReceiverBandwidth(-1));
    // A clip level of 0 becomes 65535, which no 16-bit sample can exceed, so nothing on such a
    // trace counts as clipped.
    out.clipLevel = p.hw.GetClipLevel(-1) ? sardan::ClipLevel(p.hw.GetClipLevel(-1), link.wavelengthNm) : 65535.0;
    const uint16_t n = p.traces.GetNumPoints(-1);
    const uint16_t* samples = p.traces.GetTracePointer(-1);
    out.trace.assign(samples, samples + n);
    out.sampleM = meas.GetSampleDistance(0, -1) / 1e6;

    CScanTrace scan;
    scan.SetReflEventThreshold(0, -1);
    scan.SetNonReflEventThreshold(0, -1);
    scan.SetEndThreshold(5000, -1);
    if (scan.ScanTrace(-1) != 0) {
        out.error = "scan refused";
        return out;
    }
    // These figures, the parameters and the raw list below are what the scan left behind, so they
    // are read after ScanTrace.
    out.pulseM = RunQuantities().w * out.sampleM;
    out.params = ScanParameters();
    out.params.samples = nullptr;
    // A full list has no end mark, hence the second bound.
    for (const RawEvent_st* r = GetRawEvents(); r < GetRawEvents() + kRawEventCount && r->kind != kRawListEnd; ++r)
        out.raw.push_back(*r);
    out.noiseLevel = scan.GetNoiseFloor();
    scan.CopyEvents(-1);
    CEventTable table;
    const EventDesc_st* e = table.GetFirstEvent(-1);
    out.events.assign(e, e + table.GetNumberOfEvents(-1));
    return out;
}

}  // namespace accuracy
