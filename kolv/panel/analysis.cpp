// The analysis buttons: each analyses one trace of the store, marks what it
// found on the graph and reports it in a pop-up. And the three converters
// between the wavelength, width and frequency controls.
#include "kolv/panel/panel.h"
#include "kolv/panel/popups.h"
#include "kolv/panel/uir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kOlive = MakeColor(128, 128, 0);
constexpr uint32_t kYellow = MakeColor(255, 255, 0);
// The wavelength and width controls hold nanometres while the trace functions take and give
// metres, so a control value is multiplied by this on the way in and a result divided by it for
// display: 1550 becomes 1.55e-6. The two GHz conversions are the exception, as they work on
// nanometres directly.
constexpr double nm = 1e-9;

// The 0 set beforehand is what the caller gets if the read stores nothing.
double Value(int panel, int control)
{
    double v = 0.0;
    GetCtrlVal(panel, control, &v);
    return v;
}

int Trace(int panel)
{
    int v = 0;
    GetCtrlVal(panel, PANEL_TRACE, &v);
    return v;
}

// An analysis reports on a trace a measurement or load put in the store,
// plotted or cleared from the graph: a row never filled holds nothing
// measured (its result would be the search's starting values), and a row
// filled with another point count than the store's now would be read over
// the wrong points.
bool Analysable(int t, const char* title)
{
    const KolvPanel& k = Kolv();
    int32_t points = 0;
    TOZGetNumPoints(t, &points);
    // The range test comes before the index, so a trace number outside the store reads -1 and gets
    // the same message as an unfilled row. The callbacks lean on this when they later index
    // rowPoints and XRow with the same number.
    const int32_t filled = t >= 0 && t < TOZ_MAX_CHANNELS ? k.rowPoints[t] : -1;
    // Equality alone would not do: an unfilled row beside an empty store would match at 0. With
    // 5001 points in the store, a row filled with 2001 fails here and gets the second message.
    if (filled > 0 && filled == points)
        return true;
    const std::string text = "Trace " + std::to_string(t) +
                             (filled < 1 ? " was not measured or loaded: measure or load it first."
                                         : " is not of the last measurement or load: measure or load it again.");
    MessagePopup(title, text.c_str());
    return false;
}

// The marks of the last analysis go before a new one draws.
void ClearMarkers(int panel)
{
    // The loop variable is a reference, so the 0 written back empties the slot itself; 0 stands
    // for no mark. The callbacks run this before Analysable, so a refused analysis also leaves the
    // graph without the old marks.
    for (int& h : Kolv().markers) {
        if (h != 0)
            DeleteGraphPlot(panel, PANEL_GRAPH, h, VAL_IMMEDIATE_DRAW);
        h = 0;
    }
}

// Slots count from 1. A vertical mark spans the trace's losses and 2 dB
// beyond.
void Vertical(int panel, int slot, double wavelength, double minLoss, double maxLoss, uint32_t colour = kOlive)
{
    // The new handle replaces whatever the slot held without deleting that line. A slot in use has
    // to be emptied first, or its old line stays on the graph with no handle left to remove it.
    Kolv().markers[slot - 1] =
        PlotLine(panel, PANEL_GRAPH, wavelength, minLoss - 2.0, wavelength, maxLoss + 2.0, colour);
}

void Horizontal(int panel, int slot, double loss, double from, double to)
{
    Kolv().markers[slot - 1] = PlotLine(panel, PANEL_GRAPH, from, loss, to, loss, kOlive);
}

// First and last wavelength of a plot copy.
void Span(int row, double* from, double* to)
{
    KolvPanel& k = Kolv();
    row = std::clamp(row, 0, TOZ_MAX_CHANNELS - 1);
    // A row without a count of its own falls back on the plotted count. With no points both ends
    // are 0. Otherwise they come in stored order, so from exceeds to when the wavelengths fall
    // along the row.
    const int n = std::clamp(k.rowPoints[row] > 0 ? k.rowPoints[row] : k.plottedPoints, 0, TOZ_MAX_POINTS);
    *from = n > 0 ? k.XRow(row)[0] : 0.0;
    *to = n > 0 ? k.XRow(row)[n - 1] : 0.0;
}

// The notch and pass band marks run across the first displayed trace, which need not be the trace
// analysed.
void FirstDisplayedSpan(double* from, double* to) { Span(Kolv().firstDisplayed, from, to); }

// Wavelengths are in metres and losses in dB, as the trace functions give them.
struct Extremes {
    double minWl = 0.0, minLoss = 0.0, maxWl = 0.0, maxLoss = 0.0;
};

Extremes WholeTrace(int t)
{
    Extremes e;
    TOZGetMinloss(t, &e.minWl, &e.minLoss);
    TOZGetMaxloss(t, &e.maxWl, &e.maxLoss);
    return e;
}

// GHz between two band edges; an edge not found reads 0 and gives none.
double GHzWidth(double high, double low)
{
    // The negated comparisons also refuse NaN, which a plain test for high <= 0 would let through.
    if (!(high > 0.0) || !(low > 0.0))
        return 0.0;
    double ghz = 0.0;
    TOZGetGHzFromNmDiff(high / nm, low / nm, 1.0, &ghz);
    return ghz;
}

}  // namespace

// Takes the extremes of the whole trace, then replaces them with those of a window if the
// wavelength lies strictly between start and stop and the width exceeds 0.001 nm. The notch test
// decides which one is reported and marked: the least loss of an ordinary trace or the greatest
// loss of a notch.
int cbCalcMinMax(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    ClearMarkers(panel);
    if (!Analysable(Trace(panel), "Min / Max"))
        return 0;
    const double start = Value(panel, PANEL_START), stop = Value(panel, PANEL_STOP);
    const int t = Trace(panel);
    const double wl = Value(panel, PANEL_WAVELENGTH), width = Value(panel, PANEL_WIDTH);
    Extremes e = WholeTrace(t);
    char text[160];
    if (start < wl && wl < stop && width > 0.001) {
        // The window is centred on the wavelength: 1550 nm with a width of 2 nm searches from 1549
        // nm to 1551 nm, both ends included.
        const double lower = wl * nm - width * nm / 2.0, upper = wl * nm + width * nm / 2.0;
        // A window between two points holds no extreme: the searches would
        // give their starting values.
        const double* x = Kolv().XRow(t);
        if (std::none_of(x, x + Kolv().rowPoints[t], [&](double w) { return w >= lower && w <= upper; })) {
            std::snprintf(text, sizeof text, "No point of the trace lies between %.4lfnm and %.4lfnm.", lower / nm,
                          upper / nm);
            MessagePopup("Min / Max", text);
            return 0;
        }
        // These overwrite the whole-trace values, so the mark drawn below spans the losses found
        // in the window.
        TOZGetLocalMin(t, lower, upper, &e.minWl, &e.minLoss);
        TOZGetLocalMax(t, lower, upper, &e.maxWl, &e.maxLoss);
    }
    if (!TOZIsThisANotchTrace(t)) {
        std::snprintf(text, sizeof text, "Minimum %.4lfnm, %.4lfdB\nPASS", e.minWl / nm, e.minLoss);
        Vertical(panel, 1, e.minWl, e.minLoss, e.maxLoss);
    } else {
        std::snprintf(text, sizeof text, "Maximum %.4lfnm, %.4lfdB\nNOTCH", e.maxWl / nm, e.maxLoss);
        Vertical(panel, 2, e.maxWl, e.minLoss, e.maxLoss);
    }
    MessagePopup("Min / Max", text);
    return 0;
}

int cbCalculate(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    ClearMarkers(panel);
    if (!Analysable(Trace(panel), "Loss"))
        return 0;
    const int t = Trace(panel);
    const double wl = Value(panel, PANEL_WAVELENGTH);
    double from = 0.0, to = 0.0;
    // The ends come in stored order, so the test below takes the lesser and the greater of them
    // instead of trusting from to be the lower.
    Span(t, &from, &to);
    // Beyond its ends the trace has no loss to read: the search would give
    // the end point's as the loss there.
    if (wl * nm < std::min(from, to) || wl * nm > std::max(from, to)) {
        char text[160];
        std::snprintf(text, sizeof text, "%.3fnm lies outside the trace, which runs from %.3fnm to %.3fnm.", wl,
                      from / nm, to / nm);
        MessagePopup("Loss", text);
        return 0;
    }
    const Extremes e = WholeTrace(t);
    double loss = 0.0;
    TOZGetLoss(t, wl * nm, &loss);
    Vertical(panel, 1, wl * nm, e.minLoss, e.maxLoss);
    // This mark spans the analysed trace itself, and crosses the vertical one at the loss that is
    // reported.
    Horizontal(panel, 2, loss, from, to);
    char text[120];
    std::snprintf(text, sizeof text, "Loss at %.3fnm is %.3fdB", wl, loss);
    MessagePopup("Loss", text);
    return 0;
}

// Picks an ITU wavelength as centre, has the library find the two edges at N dB around it within
// the width, and adds the greatest loss in that window as the bottom. The level, centre and
// reference marks are drawn before the edges are checked, so they remain as a guide when an edge
// is missing.
int notch(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    ClearMarkers(panel);
    if (!Analysable(Trace(panel), "Notchband"))
        return 0;
    const double start = Value(panel, PANEL_START), stop = Value(panel, PANEL_STOP);
    const double wl = Value(panel, PANEL_WAVELENGTH), width = Value(panel, PANEL_WIDTH) * nm;
    const double n = Value(panel, PANEL_NDB);
    const int t = Trace(panel);
    if (!TOZIsThisANotchTrace(t)) {
        MessagePopup("Passband", "This is not a Notchband");
        return 0;
    }
    const Extremes e = WholeTrace(t);
    double g = 0.0;
    int32_t channel = 0;
    // The wavelength control counts only if it lies within start and stop; otherwise the point of
    // greatest loss, the notch's own peak, picks the ITU channel. Both are passed in metres, and g
    // comes back in metres.
    TOZGetITUWavelength(start <= wl && wl <= stop ? wl * nm : e.maxWl, &g, &channel);

    // An edge not found stays NaN.
    double low = NAN, high = NAN, level = 0.0;
    TOZGetNotchband(t, g, width, n, &low, &high, &level);
    // With an edge missing, NaN carries into the width and the mean. Neither is used until both
    // edges have been found finite.
    const double bandWidth = high - low;
    const double mean = (low + high) / 2.0;
    const double a = g - width / 2.0, b = g + width / 2.0;
    double la = 0.0, lb = 0.0;
    TOZGetLoss(t, a, &la);
    TOZGetLoss(t, b, &lb);
    // The lower loss of the two window ends is drawn as mark 5 for comparison; it takes no part in
    // the reported figures.
    const double reference = std::min(la, lb);
    double bottomWl = 0.0, bottomLoss = 0.0;
    // In a notch the bottom is the point of greatest loss, hence a search for the maximum.
    TOZGetLocalMax(t, a, b, &bottomWl, &bottomLoss);

    double from = 0.0, to = 0.0;
    FirstDisplayedSpan(&from, &to);
    Horizontal(panel, 1, level, from, to);
    Vertical(panel, 4, g, e.minLoss, e.maxLoss, kYellow);
    Horizontal(panel, 5, reference, from, to);
    char text[400];
    if (!std::isfinite(low) || !std::isfinite(high)) {
        std::snprintf(text, sizeof text, "The trace does not cross %.3lfdB on both sides of %.3lfnm within %.3lfnm.",
                      level, g / nm, width / nm);
        MessagePopup("Notchband", text);
        return 0;
    }
    Vertical(panel, 2, low, e.minLoss, e.maxLoss);
    Vertical(panel, 3, high, e.minLoss, e.maxLoss);
    Vertical(panel, 6, mean, e.minLoss, e.maxLoss);

    std::snprintf(text, sizeof text,
                  "\nFrom %.3lfnm to %.3lfnm,\nBW: %.3lfnm at -%0.2lfdB,\nITU: %.3lfnm, CH %d,\nMean: %.3lfnm, Bottom: "
                  "%.3lfnm, Loss: %0.3lfdB ",
                  low / nm, high / nm, bandWidth / nm, n, g / nm, channel, mean / nm, bottomWl / nm, bottomLoss);
    MessagePopup("Notchband", text);
    return 0;
}

// Without a usable wavelength the edges are sought from the trace's own extreme; with one, within
// the width around that wavelength and relative to the loss there. The mean of the edges then
// gives the ITU channel shown in the report.
int cbCalculatePB(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    ClearMarkers(panel);
    if (!Analysable(Trace(panel), "Passband"))
        return 0;
    const int t = Trace(panel);
    const double n = Value(panel, PANEL_NDB);
    const double wl = Value(panel, PANEL_WAVELENGTH), width = Value(panel, PANEL_WIDTH) * nm;
    const double start = Value(panel, PANEL_START), stop = Value(panel, PANEL_STOP);

    const Extremes e = WholeTrace(t);
    double from = 0.0, to = 0.0;
    FirstDisplayedSpan(&from, &to);
    double centre = 0.0, search = 0.0, markerLevel = 0.0;
    // A pass band's edges lie where the loss has risen by N, a notch's
    // where it has fallen by N from the peak.
    if (!TOZIsThisANotchTrace(t)) {
        centre = e.minWl;
        // The sign tells the search which way to go from the centre, and the level drawn is the
        // centre's loss minus it. With N = 3, a pass band of 0.5 dB least loss is marked at 3.5 dB
        // and a notch peaking at 30 dB at 27 dB.
        search = -n;
        Horizontal(panel, 1, e.minLoss, from, to);
        markerLevel = e.minLoss + n;
    } else {
        centre = e.maxWl;
        search = n;
        Horizontal(panel, 1, e.maxLoss, from, to);
        markerLevel = e.maxLoss - n;
    }

    // An edge not found stays NaN.
    double low = NAN, high = NAN, mean = NAN;
    // A wavelength equal to start or stop still counts as inside, unlike in the min / max
    // analysis.
    const bool windowed = !(wl < start || wl > stop);
    if (!windowed) {
        TOZGetMinusNdB(t, centre, search, &low, &high, &mean);
    } else {
        centre = wl * nm;
        TOZGetMinusNdBRange(t, centre, width, search, &low, &high, &mean);
        // Slot 1 already holds the line at the trace's extreme. It has to go before Horizontal
        // stores a new handle there, or ClearMarkers could no longer remove it.
        int& slot1 = Kolv().markers[0];
        if (slot1 != 0)
            DeleteGraphPlot(panel, PANEL_GRAPH, slot1, VAL_IMMEDIATE_DRAW);
        slot1 = 0;
        double atCentre = 0.0;
        TOZGetLoss(t, centre, &atCentre);
        Horizontal(panel, 1, atCentre, from, to);
        // The level now follows the loss at the chosen centre: 0.8 dB there with N = 3 on a pass
        // band gives 0.8 - (-3) = 3.8 dB.
        markerLevel = atCentre - search;
    }

    Horizontal(panel, 5, markerLevel, from, to);
    char text[400];
    if (!std::isfinite(low) || !std::isfinite(high)) {
        if (windowed)
            std::snprintf(text, sizeof text,
                          "The trace does not cross %.3lfdB on both sides of %.3lfnm within %.3lfnm.", markerLevel,
                          centre / nm, width / nm);
        else
            std::snprintf(text, sizeof text, "The trace does not cross %.3lfdB on both sides of %.3lfnm.",
                          markerLevel, centre / nm);
        MessagePopup("Passband", text);
        return 0;
    }
    Vertical(panel, 2, low, e.minLoss, e.maxLoss);
    Vertical(panel, 3, high, e.minLoss, e.maxLoss);
    Vertical(panel, 4, mean, e.minLoss, e.maxLoss);
    double g = 0.0;
    int32_t channel = 0;
    // This needs a finite mean, which is why it waits until the missing-edge case has returned.
    TOZGetITUWavelength(mean, &g, &channel);
    Vertical(panel, 6, g, e.minLoss, e.maxLoss, kYellow);

    std::snprintf(text, sizeof text,
                  "From %.3lfnm to %.3lfnm\nBW: %.3lfnm , %.3lfGHz at -%0.2lfdB  \nMean: %.3lfnm (ITU: %.3lfnm, CH%d)",
                  low / nm, high / nm, (high - low) / nm, GHzWidth(high, low), n, mean / nm, g / nm, channel);
    MessagePopup("Passband", text);
    return 0;
}

// Centres on an ITU wavelength, turns the channel spacing from GHz into a wavelength step there,
// and lets the library fill two parallel arrays with wavelengths and crosstalk. The entries within
// range are listed, and the first seven of them are marked.
int cbCrosstalk(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    ClearMarkers(panel);
    if (!Analysable(Trace(panel), "Crosstalk"))
        return 0;
    const int t = Trace(panel);
    const double spacingGHz = Value(panel, PANEL_SPACING);
    const double wl = Value(panel, PANEL_WAVELENGTH);
    const double start = Value(panel, PANEL_START), stop = Value(panel, PANEL_STOP);
    const double width = Value(panel, PANEL_WIDTH) * nm;

    // Zeroed so that entries the library leaves alone read 0 and drop out of the list below.
    double wavelengths[100] = {}, crosstalk[100] = {};
    const Extremes e = WholeTrace(t);
    if (TOZIsThisANotchTrace(t)) {
        MessagePopup("Notch band", "Cannot calculate Crosstalk on a notch band!");
        return 0;
    }
    // A wavelength outside start and stop gives way to the point of least loss.
    const double centre = wl < start || wl > stop ? e.minWl : wl * nm;
    double g = 0.0;
    int32_t channel = 0;
    TOZGetITUWavelength(centre, &g, &channel);
    double spacingNm = 0.0;
    // The same spacing in GHz is a wider step at longer wavelengths, so it is converted at the
    // centre: 100 GHz near 1550 nm is about 0.8 nm.
    TOZGetNmFromGHzDiff(g / nm, spacingGHz, 1.0, &spacingNm);
    Vertical(panel, 1, g, e.minLoss, e.maxLoss, kYellow);

    // The library works in metres, as the width does.
    TOZGetCrosstalk(t, spacingNm * nm, width, g, 1, 99, wavelengths, crosstalk);

    std::string text = "Channel:     Crosstalk:\n--------------------------\n";
    int listed = 0;
    for (int i = 0; i < 100; ++i) {
        // Values of 0 or less, of 60 dB or more, and NaN are left out.
        if (!(crosstalk[i] > 0.0 && crosstalk[i] < 60.0))
            continue;
        char line[64];
        std::snprintf(line, sizeof line, "%.3lfnm %.3lfdB\n", wavelengths[i] / nm, crosstalk[i]);
        text += line;
        // Slot 1 holds the ITU mark, so the listed channels take slots 2 to 8; later ones appear
        // in the text alone.
        if (listed < 7)
            Vertical(panel, 2 + listed, wavelengths[i], e.minLoss, e.maxLoss);
        ++listed;
    }
    MessagePopup("Crosstalk", text.c_str());
    return 0;
}

int cb_ConvITU(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const double wl = Value(panel, PANEL_WAVELENGTH);
    // Outside this band the control keeps its value, so a stray entry is not replaced by a
    // channel.
    if (1400.0 < wl && wl < 1700.0) {
        double g = 0.0;
        int32_t channel = 0;
        TOZGetITUWavelength(wl * nm, &g, &channel);
        SetCtrlVal(panel, PANEL_WAVELENGTH, g / nm);
    }
    return 0;
}

int cbConvertToGhz(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const double wl = Value(panel, PANEL_WAVELENGTH);
    // Below 850 nm nothing is converted and the GHz control keeps its old value, so an empty or
    // zero wavelength does not reach the conversion.
    if (wl >= 850.0) {
        double ghz = 0.0;
        // The width is laid off below the wavelength, not centred on it: 1550 nm with 0.8 nm
        // compares 1550 with 1549.2, close to 100 GHz.
        TOZGetGHzFromNmDiff(wl, wl - Value(panel, PANEL_WIDTH), 1.0, &ghz);
        SetCtrlVal(panel, PANEL_GHZ_WIDTH, ghz);
    }
    return 0;
}

int cbConvertToNm(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const double wl = Value(panel, PANEL_WAVELENGTH);
    if (wl >= 850.0) {
        double width = 0.0;
        // Both controls feed the conversion in their own units, and the result goes back in
        // nanometres without scaling.
        TOZGetNmFromGHzDiff(wl, Value(panel, PANEL_GHZ_WIDTH), 1.0, &width);
        SetCtrlVal(panel, PANEL_WIDTH, width);
    }
    return 0;
}
