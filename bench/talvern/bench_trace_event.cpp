// One trace-data event of a 16,384-sample trace in the running program: the
// dispatch brings the trace window, the overview's miniature and the
// read-outs up to date, and they are painted (goal: under 16 ms, one frame of
// a 60 Hz screen). Its floor is the least such an event asks: the trace
// window's columns of the new samples, its render and its paint. The first
// trace of a measurement (which also stores the measurement's settings in
// LASTMEAS.SET and places the panes anew) is a figure of its own, on a quiet
// disk and while another program writes and flushes the same disk. The data
// folder is on the disk (not a memory file system) for that.
#include "bench/support/instrument.h"
#include "bench/talvern/bench_app.h"
#include "dravisk/model/measparameters.h"
#include "talvern/display/overview.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/shippeddata.h"
#include "tests/talvern/display/traceview_frame.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::unique_ptr<COtdrApp> g_app;

COtdrApp& App()
{
    return benchtalvern::StartedApp(g_app, "bench_talvern_trace_event", [] {
        traceviewtest::PlaceLinkTrace(0, 16384, 1000000);
        CMeasParameters().SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    });
}

void Paint(CMainFrame& frame)
{
    frame.GetTraceWnd()->repaint();
    frame.GetOverview()->repaint();
    frame.GetLossReadOut()->repaint();
    frame.GetABReadOut()->repaint();
}

// Writes and flushes a file in the data folder until stopped: a disk that
// is busy with another program's writes.
class DiskLoad {
public:
    DiskLoad()
        : m_writer([this] {
              const int fd = open("disk-load.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
              if (fd < 0)
                  return;
              const std::vector<char> chunk(256 * 1024, 'x');
              for (int n = 0; !m_stop; ++n) {
                  if (n % 64 == 0)
                      lseek(fd, 0, SEEK_SET);   // 16 MB at most
                  if (write(fd, chunk.data(), chunk.size()) < 0 || fdatasync(fd) != 0)
                      break;
              }
              close(fd);
              unlink("disk-load.bin");
          })
    {
    }
    ~DiskLoad()
    {
        m_stop = true;
        m_writer.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_writer;
};

// Args: the trace-data events of the measurement before this one (0: its
// first trace); 1 while the disk is busy.
void BM_TraceDataEvent(benchmark::State& state)
{
    COtdrApp& app = App();
    CMainFrame& frame = *app.GetMainFrame();
    const auto before = static_cast<uint16_t>(state.range(0));
    std::optional<DiskLoad> load;
    if (state.range(1))
        load.emplace();
    for (auto _ : state) {
        app.m_TraceDataCount = before;
        app.OnDataEvent(kWaitTraceData);
        Paint(frame);
    }
    state.SetLabel(std::string(before == 0 ? "first trace of a measurement" : "a trace of an averaging") +
                   (state.range(1) ? ", disk busy" : ""));
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_TraceDataEvent)->Args({5, 0})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

void BM_FloorColumnsRenderAndPaintOfTheTrace(benchmark::State& state)
{
    COtdrApp& app = App();
    CTraceWnd& wnd = *app.GetMainFrame()->GetTraceWnd();
    for (auto _ : state) {
        wnd.UpdateTrace(0);
        wnd.repaint();
    }
}
BENCHMARK(BM_FloorColumnsRenderAndPaintOfTheTrace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv, [] { g_app.reset(); });
}
