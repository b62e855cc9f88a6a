// Start-up, measurement, calibration, files, zoom, clear, quit and the
// graph's cursors and rubber-band zoom.
#include "kolv/panel/panel.h"

#include "kolv/panel/graph.h"
#include "kolv/panel/panel_window.h"
#include "kolv/panel/popups.h"
#include "kolv/panel/uir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

const uint32_t kColourTable[kPlotColours] = {
    MakeColor(255, 0, 0),   MakeColor(0, 128, 0),   MakeColor(0, 0, 255),   MakeColor(0, 128, 128),
    MakeColor(128, 0, 128), MakeColor(128, 0, 0),   MakeColor(0, 0, 128),   MakeColor(255, 0, 0),
    MakeColor(0, 128, 0),   MakeColor(0, 0, 255),   MakeColor(0, 128, 128), MakeColor(128, 0, 128),
    MakeColor(128, 0, 0),   MakeColor(0, 0, 128),   MakeColor(255, 0, 0),   MakeColor(0, 128, 0),
};

namespace {

constexpr double kMaxSteps = 3999.001;   // a measurement or calibration takes at most 3999 steps
constexpr double kMinSweepStep = 1e-13;  // m

std::unique_ptr<KolvPanel> g_kolv;

// Entries first..first+count-1 as bits of a calibration mask.
uint32_t Entries(int first, int count)
{
    uint32_t bits = 0;
    for (int c = std::max(first, 0); c < first + count && c < TOZ_MAX_CHANNELS; ++c)
        bits |= 1u << c;
    return bits;
}

double Nm(int panel, int control)
{
    double v = 0.0;
    GetCtrlVal(panel, control, &v);
    return v;
}

int Int(int panel, int control)
{
    int v = 0;
    GetCtrlVal(panel, control, &v);
    return v;
}

void InvalidParameters()
{
    MessagePopup("Invalid parameters", "The supplied parameter combination is invalid !");
}

// The full x range widened to a..b, with its margin.
void Widen(KolvPanel& k, double a, double b)
{
    k.xMin = std::min({k.xMin, a, b});
    k.xMax = std::max({k.xMax, a, b});
    k.margin = k.xMax - k.xMin <= 10e-9 ? 0.2e-9 : 2e-9;
}

void SetAxes(int panel, const KolvPanel& k)
{
    SetAxisScalingMode(panel, PANEL_GRAPH, VAL_XAXIS, VAL_MANUAL, k.xMin - k.margin, k.xMax + k.margin);
    SetAxisScalingMode(panel, PANEL_GRAPH, VAL_LEFT_YAXIS, VAL_MANUAL, k.yMin, k.yMax);
}

// Copies row c out of the store and plots it in the next colour.
void PlotRow(int panel, KolvPanel& k, int c, int style)
{
    int32_t points = 0;
    TOZGetNumPoints(c, &points);
    points = std::clamp(points, 0, TOZ_MAX_POINTS);
    TOZGetTrace(c, points, k.XRow(c), k.YRow(c));
    k.plottedPoints = points;
    k.rowPoints[c] = points;
    PlotXY(panel, PANEL_GRAPH, k.XRow(c), k.YRow(c), points, style, VAL_SIMPLE_DOT, VAL_SOLID, 1,
           kColourTable[k.nextColour]);
    k.nextColour = (k.nextColour + 1) % kPlotColours;
}

int PlotStyle(int selector)
{
    return selector == 1 ? kolvgraph::kScatter : selector == 2 ? kolvgraph::kConnectedPoints : kolvgraph::kThinLine;
}

struct Range {
    double start, stop, step;
    int first, count;
};

// The range and channels of a calibration: entries first..first+n-1, the
// ones a measurement with the same settings reads.
Range CalibrationRange(int panel)
{
    const KolvPanel& k = Kolv();
    Range r;
    r.start = NmToMetres(Nm(panel, PANEL_START));
    r.stop = NmToMetres(Nm(panel, PANEL_STOP));
    r.step = NmToMetres(Nm(panel, PANEL_STEP));
    r.first = std::max(0, Int(panel, PANEL_FIRST) - 1);
    r.count = Int(panel, PANEL_CHANNELS);
    if (r.count > k.totalChannels)
        r.count = k.totalChannels;
    if (r.first + r.count > k.totalChannels)
        r.count = k.totalChannels - r.first;
    return r;
}

bool CalibrationRangeValid(const Range& r)
{
    return r.stop > r.start && (r.stop - r.start) / r.step <= kMaxSteps;
}

// What a measurement with the panel's settings would take.
struct MeasureSettings {
    double start, stop, step;   // m
    bool swept;
    int first, count;           // entries
};

MeasureSettings ReadMeasureSettings(int panel)
{
    const KolvPanel& k = Kolv();
    MeasureSettings m;
    m.start = NmToMetres(Nm(panel, PANEL_START));
    m.stop = NmToMetres(Nm(panel, PANEL_STOP));
    m.step = NmToMetres(Nm(panel, PANEL_STEP));
    m.swept = Int(panel, PANEL_MODE) != 0;
    m.first = Int(panel, PANEL_FIRST) - 1;
    m.count = Int(panel, PANEL_CHANNELS);
    if (m.first + m.count > k.totalChannels)
        m.count = k.totalChannels - m.first;
    return m;
}

// Whether the calibration serves such a measurement: its range and step,
// and for each channel the calibration its mode needs (the swept loss
// subtracts each channel's reference, so those channels need one taken over
// this range; a stepped one reads raw powers).
uint32_t CalibrationMissing(const KolvPanel& k, const MeasureSettings& m)
{
    const uint32_t wanted = Entries(m.first, m.count);
    const uint32_t have = m.swept ? k.referenced : k.calibrated;
    return wanted & ~have;
}

bool RangeCalibrated(const KolvPanel& k, const MeasureSettings& m)
{
    return m.start >= k.calStart && m.stop <= k.calStop && m.step == k.calStep;
}

bool CalibrationCovers(const KolvPanel& k, const MeasureSettings& m)
{
    return RangeCalibrated(k, m) && CalibrationMissing(k, m) == 0;
}

std::string Nanometres(double metres)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", metres * 1e9);
    return text;
}

std::string Channels(int first, int count)
{
    return count == 1 ? "channel " + std::to_string(first + 1)
                      : "channels " + std::to_string(first + 1) + " to " + std::to_string(first + count);
}

// Entries as the user counts channels: "channel 3", "channels 1 and 2",
// "channels 1 to 4 and 6"; `plural` says which verb follows.
std::string ChannelList(uint32_t entries, bool* plural = nullptr)
{
    std::vector<std::string> parts;
    int count = 0;
    for (int c = 0; c < TOZ_MAX_CHANNELS; ++c) {
        if (!(entries & (1u << c)))
            continue;
        int last = c;
        while (last + 1 < TOZ_MAX_CHANNELS && (entries & (1u << (last + 1))))
            ++last;
        // Three or more in a row read as a range.
        if (last - c >= 2)
            parts.push_back(std::to_string(c + 1) + " to " + std::to_string(last + 1));
        else
            for (int e = c; e <= last; ++e)
                parts.push_back(std::to_string(e + 1));
        count += last - c + 1;
        c = last;
    }
    if (plural)
        *plural = count > 1;
    std::string text = count == 1 ? "channel " : "channels ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

// The names the file pop-ups offer.
constexpr const char* kCalibrationFile = "default.cal";
constexpr const char* kMeasurementFile = "default.tra";

// A message that names a file: the words around its path.
struct FileStatus {
    std::string before, after;
};

void SayOfFile(int panel, const std::string& before, const std::string& path, const std::string& after)
{
    SetPanelStatus(panel, before.c_str(), path.c_str(), after.c_str());
}

// What a calibration file loaded came to: the entries it held references
// for (`held`) and those of them the set-up has (`rows`).
FileStatus CalibrationLoaded(uint32_t held, uint32_t rows, bool instrument)
{
    // A file without a reference still sets the range: it is read, but
    // holds nothing to measure against. One whose references are for
    // channels the set-up lacks (or without an instrument, any) says what
    // it holds and what is missing.
    if (held == 0)
        return {"No power-meter reference was found in ", "."};
    if (!instrument)
        return {"", " holds a calibration of " + ChannelList(held) + ", but no instrument was found to use it."};
    if (rows == 0)
        return {"", " holds a calibration of " + ChannelList(held) + ", which the set-up does not have."};
    return {"Calibration of " + ChannelList(rows) + " loaded from ", "."};
}

// Why a measurement with these settings cannot be made; empty when it can.
std::string MeasureOffReason(const KolvPanel& k, const MeasureSettings& m)
{
    const std::string off = "Measure is off: ";
    if (!k.instrument)
        return off + "no instrument was found at start-up.";
    if (m.first < 0 || m.count < 1)
        return off + "the set-up has no channel " + std::to_string(m.first + 1) + ".";
    if (k.calibrated == 0)
        return off + "calibrate or load a calibration first.";
    // Short enough to share the line with the longest message beside it.
    if (!RangeCalibrated(k, m))
        return off + "calibrated " + Nanometres(k.calStart) + "-" + Nanometres(k.calStop) + " nm, " +
               Nanometres(k.calStep) + " nm steps.";
    if (const uint32_t missing = CalibrationMissing(k, m)) {
        bool plural = false;
        const std::string channels = ChannelList(missing, &plural);
        // A swept loss takes each channel's reference off; a stepped one
        // needs either calibration.
        return off + channels +
               (m.swept ? (plural ? " lack" : " lacks") + std::string(" a power-meter calibration.")
                        : (plural ? " are" : " is") + std::string(" not calibrated."));
    }
    return {};
}

// Measure is usable exactly when the calibration serves the settings shown;
// the note under the button says why when it is not.
void UpdateMeasureDimmed(int panel)
{
    const std::string reason = MeasureOffReason(Kolv(), ReadMeasureSettings(panel));
    SetCtrlAttribute(panel, PANEL_MEASURE, ATTR_DIMMED, reason.empty() ? 0 : 1);
    SetMeasureNote(panel, reason.c_str());
}

// The read-outs of where the cursors stand.
void ShowCursors(int panel)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    GetGraphCursor(panel, PANEL_GRAPH, 1, &x1, &y1);
    GetGraphCursor(panel, PANEL_GRAPH, 2, &x2, &y2);
    SetCtrlVal(panel, PANEL_CURSOR1_WL, x1 * 1e9);
    SetCtrlVal(panel, PANEL_CURSOR2_WL, x2 * 1e9);
    SetCtrlVal(panel, PANEL_CURSOR1_LOSS, y1);
    SetCtrlVal(panel, PANEL_CURSOR2_LOSS, y2);
    SetCtrlVal(panel, PANEL_DELTA_WL, (x2 - x1) * 1e9);
    SetCtrlVal(panel, PANEL_DELTA_LOSS, y2 - y1);
}

// After a measurement or a load: the cursors on the first trace shown, at
// the wavelengths they had when those lie on it, else at a third and two
// thirds of it, and their read-outs filled.
void PlaceCursors(int panel, KolvPanel& k, int row)
{
    int32_t n = 0;
    TOZGetNumPoints(row, &n);
    n = std::clamp(n, 0, TOZ_MAX_POINTS);
    if (n < 1)
        return;
    const double* x = k.XRow(row);
    const double* y = k.YRow(row);
    const auto nearest = [&](double wavelength) {
        return static_cast<int32_t>(std::min_element(x, x + n, [&](double a, double b) {
                                        return std::fabs(a - wavelength) < std::fabs(b - wavelength);
                                    }) - x);
    };
    const double lo = std::min(x[0], x[n - 1]), hi = std::max(x[0], x[n - 1]);
    for (int cursor = 1; cursor <= 2; ++cursor) {
        double cx = 0.0, cy = 0.0;
        GetGraphCursor(panel, PANEL_GRAPH, cursor, &cx, &cy);
        const int32_t i = cx >= lo && cx <= hi ? nearest(cx) : std::min<int32_t>(n - 1, cursor * n / 3);
        SetGraphCursor(panel, PANEL_GRAPH, cursor, x[i], y[i]);
    }
    ShowCursors(panel);
}

// A calibration over another range than the panel's copies: whatever the
// copies covered belongs to the old range (the library drops it too).
void TakeRange(KolvPanel& k, const Range& r)
{
    if (r.start != k.calStart || r.stop != k.calStop || r.step != k.calStep) {
        k.calibrated = 0;
        k.referenced = 0;
    }
    k.calStart = r.start;
    k.calStop = r.stop;
    k.calStep = r.step;
}

}  // namespace

KolvPanel& Kolv()
{
    if (!g_kolv) {
        g_kolv = std::make_unique<KolvPanel>();
        g_kolv->x.assign(static_cast<std::size_t>(TOZ_MAX_CHANNELS) * TOZ_MAX_POINTS, 0.0);
        g_kolv->y.assign(static_cast<std::size_t>(TOZ_MAX_CHANNELS) * TOZ_MAX_POINTS, 0.0);
    }
    return *g_kolv;
}

double NmToMetres(double nm)
{
    return std::trunc(nm * 1000.0 + 0.5) * 1e-12;
}

double WholePicometres(double metres)
{
    return std::trunc(metres * 1e12 + 0.5) * 1e-12;
}

int KolvStartUp()
{
    g_kolv.reset();
    KolvPanel& k = Kolv();
    k.panel = KolvLoadPanel();
    if (k.panel < 0)
        return -1;
    if (TOZInitSession(&k.totalChannels, k.table) == -1) {
        const int answer = GenericMessagePopup("Instrument not found",
                                               "The first Orvan was not found.Please check the connections.",
                                               "Continue", "Quit", "", 1, 1, 3);
        if (answer != 1)
            return 1;
        k.instrument = false;
        k.totalChannels = 0;
    } else {
        k.instrument = true;
    }
    // The status line keeps whole a file's name as long as the pop-ups
    // offer, in the widest message that names one.
    if (KolvWindow* window = PanelWindow(k.panel)) {
        const FileStatus widest = CalibrationLoaded(Entries(0, TOZ_MAX_CHANNELS), 0, false);
        window->HoldInStatus(QString::fromStdString(widest.before), QString::fromUtf8(kCalibrationFile),
                             QString::fromStdString(widest.after));
    }
    // Nothing to measure against before a calibration is taken or loaded.
    UpdateMeasureDimmed(k.panel);
    ShowCursors(k.panel);
    k.xMin = 1e99;
    k.xMax = 0.0;
    DisplayPanel(k.panel);
    return 0;
}

void KolvShutDown()
{
    if (g_kolv && g_kolv->panel > 0)
        DiscardPanel(g_kolv->panel);
    g_kolv.reset();
}

int cb_Measure(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    KolvPanel& k = Kolv();
    const MeasureSettings m = ReadMeasureSettings(panel);
    const double start = m.start, stop = m.stop, step = m.step;
    const bool swept = m.swept;
    const int passes = Int(panel, PANEL_PASSES) + 1;
    const int n = m.count;
    const int style = PlotStyle(Int(panel, PANEL_PLOT_STYLE));
    const int f = m.first;
    k.channels = n;

    if (!CalibrationCovers(k, m)) {
        MessagePopup("Invalid calibration!", "You must calibrate the setup first!");
        UpdateMeasureDimmed(panel);
        return 0;
    }
    TOZSetCalScope(start, stop, n);
    if (!(stop > start) || (swept && step < kMinSweepStep) || (stop - start) / step > kMaxSteps || n < 1 || f < 0) {
        InvalidParameters();
        return 0;
    }

    if (!swept) {
        k.xMin = 1e99;
        k.xMax = 0.0;
    }
    Widen(k, start, stop);
    k.yMin = -5.0;
    k.yMax = 70.0;
    SetAxes(panel, k);

    SetWaitCursor(1);
    int32_t traces = 0;
    const int32_t rc = swept ? TOZKolv(0, start, stop, step, passes, n, f, &traces)
                             : TOZSteppedKolv(0, start, stop, step, passes, n, f, &traces);
    // A refused measurement leaves the store as it was: plotting it would
    // show old traces as new ones.
    if (rc == 0) {
        for (int c = f; c < f + n; ++c)
            PlotRow(panel, k, c, style);
        k.displayedTraces = n;
        k.firstDisplayed = f;
        PlaceCursors(panel, k, f);
        SetPanelStatus(panel, ("Measured " + Channels(f, n) + " from " + Nanometres(start) + " to " +
                               Nanometres(stop) + " nm.").c_str());
    } else {
        SetPanelStatus(panel, "The measurement failed: nothing was measured.");
    }
    SetWaitCursor(0);
    return 0;
}

int cb_Calibrate_ld(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    KolvPanel& k = Kolv();
    const Range r = CalibrationRange(panel);
    if (!CalibrationRangeValid(r) || (k.instrument && r.count < 1)) {
        InvalidParameters();
        return 0;
    }
    SetWaitCursor(1);
    const bool done = TOZCalibrateLambda(r.start, r.stop, r.step, -1) == 0;
    if (done) {
        TakeRange(k, r);
        k.calibrated |= Entries(r.first, r.count);
        k.channels = r.count;
    }
    UpdateMeasureDimmed(panel);
    std::string status;
    if (done)
        status = "Wavelength calibration done from " + Nanometres(r.start) + " to " + Nanometres(r.stop) +
                 " nm in steps of " + Nanometres(r.step) + " nm.";
    else if (!k.instrument)
        status = "The wavelength calibration failed: no instrument was found.";
    else
        status = "The wavelength calibration failed.";
    SetPanelStatus(panel, status.c_str());
    SetWaitCursor(0);
    return 0;
}

int cb_Calibrate_pwm(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    KolvPanel& k = Kolv();
    const Range r = CalibrationRange(panel);
    if (!CalibrationRangeValid(r) || (k.instrument && r.count < 1)) {
        InvalidParameters();
        return 0;
    }
    SetWaitCursor(1);
    bool all = true, any = false;
    for (int c = r.first; c < r.first + r.count; ++c) {
        const TOZChannel& ch = k.table[c];
        char text[160];
        std::snprintf(text, sizeof text, "Please connect power meter in\nMainframe %d, slot %d, channel %d\nwith TLS!",
                      ch.mainframe, ch.slot, ch.head + 1);
        MessagePopup("Connect patchcord!", text);
        if (TOZCalibratePM(r.start, r.stop, r.step, c) == 0) {
            // The library took the range with the first channel it calibrated.
            if (!any)
                TakeRange(k, r);
            any = true;
            k.calibrated |= 1u << c;
            k.referenced |= 1u << c;
        } else {
            all = false;
        }
    }
    k.channels = r.count;
    UpdateMeasureDimmed(panel);
    // Done only when a channel was calibrated: without an instrument the
    // set-up has none, and nothing was done.
    const std::string range = " from " + Nanometres(r.start) + " to " + Nanometres(r.stop) + " nm.";
    std::string status;
    if (!k.instrument || r.count < 1)
        status = "The power-meter calibration failed: no instrument was found.";
    else if (any && all)
        status = "Power-meter calibration done for " + Channels(r.first, r.count) + range;
    else
        status = "The power-meter calibration failed for " + std::string(any ? "some of " : "") +
                 Channels(r.first, r.count) + ".";
    SetPanelStatus(panel, status.c_str());
    SetWaitCursor(0);
    return 0;
}

void cbLoadPMCal(int, int, void*, int panel)
{
    std::string path;
    if (FileSelectPopup("", kCalibrationFile, "*.cal", "Load calibration", VAL_LOAD_BUTTON, 0, 1, 1, 1, &path) <= 0)
        return;
    KolvPanel& k = Kolv();
    int32_t blocks = 0;
    if (TOZLoadCalibration(path.c_str(), &blocks) == 0) {
        double start = 0.0, stop = 0.0, step = 0.0;
        TOZGetParams(&start, &stop, &step);
        k.calStart = WholePicometres(start);
        k.calStop = WholePicometres(stop);
        k.calStep = WholePicometres(step);
        // The entries the file held references for: not every channel of
        // the set-up, nor always from entry 0.
        uint32_t held = 0;
        TOZGetCalRows(&held);
        const uint32_t rows = held & Entries(0, k.totalChannels);
        k.calibrated = rows;
        k.referenced = rows;
        k.channels = blocks;
        SetCtrlVal(panel, PANEL_START, k.calStart * 1e9);
        SetCtrlVal(panel, PANEL_STOP, k.calStop * 1e9);
        SetCtrlVal(panel, PANEL_STEP, k.calStep * 1e9);
        const FileStatus said = CalibrationLoaded(held, rows, k.instrument);
        SayOfFile(panel, said.before, path, said.after);
    } else {
        // A file that cannot be opened leaves the calibration as it was.
        SayOfFile(panel, "No calibration could be read from ", path, ".");
    }
    UpdateMeasureDimmed(panel);
}

void cbSavePMCal(int, int, void*, int panel)
{
    std::string path;
    if (FileSelectPopup("", kCalibrationFile, "*.cal", "Save calibration", VAL_SAVE_BUTTON, 0, 1, 1, 1, &path) <= 0)
        return;
    uint32_t rows = 0;
    TOZGetCalRows(&rows);
    rows &= Entries(0, Kolv().totalChannels);
    // The file holds the range even without a reference: say that it holds none.
    if (TOZSaveCalibration(path.c_str(), Kolv().totalChannels) != 0)
        SayOfFile(panel, "The calibration could not be saved to ", path, ".");
    else if (rows == 0)
        SayOfFile(panel, "Nothing was calibrated: ", path, " holds no calibration.");
    else
        SayOfFile(panel, "Calibration of " + ChannelList(rows) + " saved to ", path, ".");
}

void cb_Save(int, int, void*, int panel)
{
    std::string path;
    if (FileSelectPopup("", kMeasurementFile, "*.tra", "Save measurement", VAL_SAVE_BUTTON, 0, 1, 1, 1, &path) <= 0)
        return;
    // The file holds the last measurement's traces: none before one, however
    // many traces a load put on the graph.
    int32_t traces = 0;
    TOZGetTracesToSave(&traces);
    if (TOZSaveFile(path.c_str()) != 0)
        SayOfFile(panel, "The measurement could not be saved to ", path, ".");
    else if (traces == 0)
        SayOfFile(panel, "Nothing was measured: ", path, " holds no trace.");
    else
        SayOfFile(panel, "Saved " + std::to_string(traces) + (traces == 1 ? " trace" : " traces") + " to ", path, ".");
}

void cb_Load(int, int, void*, int panel)
{
    std::string path;
    if (FileSelectPopup("", kMeasurementFile, "*.tra", "Load measurement", VAL_LOAD_BUTTON, 0, 1, 1, 1, &path) <= 0)
        return;
    KolvPanel& k = Kolv();
    int32_t traces = 0;
    const bool opened = TOZLoadFile(path.c_str(), &traces) == 0;
    traces = std::clamp(traces, 0, TOZ_MAX_CHANNELS);
    if (traces == 0) {
        // Nothing read: the graph and the controls keep what they show.
        SayOfFile(panel, opened ? "No trace was found in " : "No measurement could be read from ", path, ".");
        return;
    }
    k.displayedTraces = traces;
    SayOfFile(panel, "Loaded " + std::to_string(traces) + (traces == 1 ? " trace" : " traces") + " from ", path, ".");
    const int style = PlotStyle(Int(panel, PANEL_PLOT_STYLE));
    for (int c = 0; c < traces; ++c)
        PlotRow(panel, k, c, style);
    k.firstDisplayed = 0;
    const int32_t n = k.plottedPoints;
    if (n < 1)
        return;
    const double first = k.XRow(0)[0], last = k.XRow(0)[n - 1];
    SetCtrlVal(panel, PANEL_START, std::round(first * 1e9));
    if (n > 1)
        SetCtrlVal(panel, PANEL_STEP, (last - first) / (n - 1) * 1e9);
    SetCtrlVal(panel, PANEL_STOP, std::round(last * 1e9));
    Widen(k, first, last);
    k.yMin = -5.0;
    k.yMax = 70.0;
    SetAxes(panel, k);
    PlaceCursors(panel, k, 0);
}

int cb_Zoomout(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const KolvPanel& k = Kolv();
    // Before anything was measured or loaded there is no full range: the
    // x axis stays where it is.
    if (k.xMin <= k.xMax)
        SetAxisScalingMode(panel, PANEL_GRAPH, VAL_XAXIS, VAL_MANUAL, k.xMin - k.margin, k.xMax + k.margin);
    SetAxisScalingMode(panel, PANEL_GRAPH, VAL_LEFT_YAXIS, VAL_MANUAL, k.yMin, k.yMax);
    return 0;
}

int cb_Settings(int panel, int, int event, void*, int, int)
{
    if (event == EVENT_VAL_CHANGED)
        UpdateMeasureDimmed(panel);
    return 0;
}

int cb_Clear(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    KolvPanel& k = Kolv();
    DeleteGraphPlot(panel, PANEL_GRAPH, -1, VAL_IMMEDIATE_DRAW);
    // The marks went with the plots; the store keeps the traces, and they
    // are still analysed.
    std::fill(std::begin(k.markers), std::end(k.markers), 0);
    // The losses the cursors stood on went too: they keep their wavelengths
    // for the next trace and rest at 0 dB, as before the first one.
    for (int cursor = 1; cursor <= 2; ++cursor) {
        double x = 0.0, y = 0.0;
        GetGraphCursor(panel, PANEL_GRAPH, cursor, &x, &y);
        SetGraphCursor(panel, PANEL_GRAPH, cursor, x, 0.0);
    }
    ShowCursors(panel);
    // The last action's words would describe traces no longer drawn; the
    // store keeps them, and a save still writes them.
    int32_t measured = 0;
    TOZGetTracesToSave(&measured);
    SetPanelStatus(panel, measured > 0 ? "The graph is cleared; the last measurement can still be saved."
                                       : "The graph is cleared.");
    k.nextColour = 0;
    k.xMin = 1e99;
    k.xMax = 0.0;
    return 0;
}

int cb_quit(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    QuitUserInterface(0);
    TOZExitSession();
    return 0;
}

void cb_Quit(int, int, void*, int)
{
    QuitUserInterface(0);
    TOZExitSession();
}

namespace {

// The rubber band of a right-button drag: from the press point, at least
// 10 x 10 pixels, to the right and downward.
struct RubberBand {
    int panel = 0;
    double xLo = 0, xHi = 0, yLo = 0, yHi = 0;
    int left = 0, top = 0, width = 1, height = 1;
    int px = 0, py = 0;
    int rectangle = 0;

    double X(int p) const { return xLo + (xHi - xLo) * (p - left) / width; }
    double Y(int p) const { return yLo + (yHi - yLo) * (p - top) / height; }
    static int Size(int d) { return d < 11 ? 10 : d; }

    void Draw(QPoint at)
    {
        if (rectangle > 0)
            DeleteGraphPlot(panel, PANEL_GRAPH, rectangle, VAL_IMMEDIATE_DRAW);
        const int w = Size(at.x() - px), h = Size(at.y() - py);
        rectangle = PlotRectangle(panel, PANEL_GRAPH, X(px), Y(py), X(px + w), Y(py + h), MakeColor(255, 0, 0),
                                  VAL_TRANSPARENT);
    }
};

}  // namespace

int cb_Graph(int panel, int control, int event, void*, int eventData1, int eventData2)
{
    if (event == EVENT_VAL_CHANGED) {
        ShowCursors(panel);
        return 0;
    }
    if (event != EVENT_RIGHT_CLICK || GetGraphPressModifiers(panel, control) != 0)
        return 0;
    KolvWindow* w = PanelWindow(panel);
    if (!w)
        return 0;
    SetMouseCursor(VAL_CROSS_HAIR_CURSOR);
    auto band = std::make_shared<RubberBand>();
    band->panel = panel;
    int mode = 0;
    GetAxisScalingMode(panel, control, VAL_XAXIS, &mode, &band->xLo, &band->xHi);
    GetAxisScalingMode(panel, control, VAL_LEFT_YAXIS, &mode, &band->yLo, &band->yHi);
    GetCtrlAttribute(panel, control, ATTR_PLOT_AREA_LEFT, &band->left);
    GetCtrlAttribute(panel, control, ATTR_PLOT_AREA_TOP, &band->top);
    GetCtrlAttribute(panel, control, ATTR_PLOT_AREA_WIDTH, &band->width);
    GetCtrlAttribute(panel, control, ATTR_PLOT_AREA_HEIGHT, &band->height);
    band->width = std::max(band->width, 1);
    band->height = std::max(band->height, 1);
    band->px = eventData2;
    band->py = eventData1;
    band->Draw(QPoint(band->px, band->py));
    w->Graph()->TrackRightDrag([band](QPoint at) { band->Draw(at); },
                               [band, control](QPoint at) {
                                   if (band->rectangle > 0)
                                       DeleteGraphPlot(band->panel, PANEL_GRAPH, band->rectangle, VAL_IMMEDIATE_DRAW);
                                   band->rectangle = 0;
                                   const int dx = at.x() - band->px, dy = at.y() - band->py;
                                   // A drag up or to the left never zooms.
                                   if (dx > 10 && dy > 10) {
                                       SetAxisScalingMode(band->panel, control, VAL_XAXIS, VAL_MANUAL,
                                                          band->X(band->px), band->X(at.x()));
                                       SetAxisScalingMode(band->panel, control, VAL_LEFT_YAXIS, VAL_MANUAL,
                                                          band->Y(band->py), band->Y(at.y()));
                                   }
                                   SetMouseCursor(VAL_DEFAULT_CURSOR);
                               });
    return 0;
}
