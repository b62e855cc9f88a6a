// The analysis pop-ups on measured band-pass and notch filters: their
// texts, the values in them against the simulated filter, and their marks
// on the graph. And the three converters.
#include "panel_fixture.h"

#include <cmath>
#include <cstdio>
#include <sstream>

using namespace paneltest;

namespace {

const QColor kOlive(128, 128, 0), kYellow(255, 255, 0);

class PanelAnalysis : public Panel {
public:
    // The text of the one pop-up an analysis button gives, with its title.
    std::string Run(int button, const char* title)
    {
        popups.messages.clear();
        Click(button);
        EXPECT_EQ(popups.messages.size(), 1u);
        EXPECT_EQ(popups.Last().title, title);
        return popups.Last().text;
    }
    int MarkerCount() const
    {
        int n = 0;
        for (int h : Kolv().markers)
            n += h != 0;
        return n;
    }
    void ExpectVertical(int slot, double wavelength, double tolerance, QColor colour = kOlive)
    {
        SCOPED_TRACE(slot);
        const auto* m = Marker(slot);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, KolvGraph::Kind::Line);
        EXPECT_EQ(m->colour, colour);
        EXPECT_NEAR(m->x[0], wavelength, tolerance);
        EXPECT_EQ(m->x[0], m->x[1]);
    }
    double HorizontalLevel(int slot)
    {
        const auto* m = Marker(slot);
        EXPECT_NE(m, nullptr) << slot;
        if (!m)
            return NAN;
        EXPECT_EQ(m->y[0], m->y[1]) << slot;
        EXPECT_EQ(m->colour, kOlive);
        return m->y[0];
    }
};

// Reads a text by its format and prints the values back with it: equal only
// when the text has the format exactly.
template <typename... T>
bool Parse(const std::string& text, const char* format, T*... values)
{
    // The same format for reading, without the precisions: "%.3lf" reads as "%lf".
    std::string scan;
    for (const char* p = format; *p; ++p) {
        scan += *p;
        if (*p != '%')
            continue;
        const char* q = p + 1;
        while (*q == '.' || (*q >= '0' && *q <= '9'))
            ++q;
        if (*q == 'l')
            ++q;
        if (*q == 'f') {
            scan += "lf";
            p = q;
        }
    }
    if (std::sscanf(text.c_str(), scan.c_str(), values...) != static_cast<int>(sizeof...(T)))
        return false;
    char again[512];
    std::snprintf(again, sizeof again, format, *values...);
    return text == again;
}

TEST_F(PanelAnalysis, BandPassMinimumLossAndPassband)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01);
    const std::vector<double> traceX = Traces().at(0)->x;

    // Min / Max over the whole trace.
    Set(PANEL_WAVELENGTH, 1550.116);
    Set(PANEL_WIDTH, 0.001);
    double wl = 0, loss = 0;
    std::string text = Run(PANEL_MINMAX, "Min / Max");
    ASSERT_TRUE(Parse(text, "Minimum %.4lfnm, %.4lfdB\nPASS", &wl, &loss)) << text;
    EXPECT_NEAR(wl, 1550.116, 0.15);   // anywhere on the flat top
    EXPECT_NEAR(loss, 0.8, 0.02);
    EXPECT_EQ(MarkerCount(), 1);
    ExpectVertical(1, wl * nm, 1e-13);
    const auto* m = Marker(1);
    EXPECT_NEAR(m->y[0], loss - 2, 1e-4);
    EXPECT_NEAR(m->y[1], 40.8 + 2, 0.2);

    // Within a window of 0.002 nm only the point at 1552 nm counts.
    Set(PANEL_WAVELENGTH, 1552);
    Set(PANEL_WIDTH, 0.002);
    text = Run(PANEL_MINMAX, "Min / Max");
    ASSERT_TRUE(Parse(text, "Minimum %.4lfnm, %.4lfdB\nPASS", &wl, &loss)) << text;
    EXPECT_EQ(wl, 1552.0);
    EXPECT_NEAR(loss, 40.8, 0.2);

    // Loss at a wavelength.
    Set(PANEL_WAVELENGTH, 1550.116);
    text = Run(PANEL_LOSS, "Loss");
    ASSERT_TRUE(Parse(text, "Loss at %.3fnm is %.3fdB", &wl, &loss)) << text;
    EXPECT_EQ(wl, 1550.116);
    EXPECT_NEAR(loss, 0.8, 0.02);
    EXPECT_EQ(MarkerCount(), 2);   // the last analysis's marks are gone
    ExpectVertical(1, 1550.116 * nm, 1e-15);
    EXPECT_NEAR(HorizontalLevel(2), loss, 1e-3);
    EXPECT_EQ(Marker(2)->x[0], traceX.front());
    EXPECT_EQ(Marker(2)->x[1], traceX.back());

    // The -3 dB pass band around the minimum (wavelength outside the range).
    Set(PANEL_WAVELENGTH, 1500);
    Set(PANEL_NDB, 3);
    double low = 0, high = 0, bw = 0, ghz = 0, n = 0, mean = 0, itu = 0;
    int channel = 0;
    const char* format = "From %.3lfnm to %.3lfnm\nBW: %.3lfnm , %.3lfGHz at -%0.2lfdB  \nMean: %.3lfnm (ITU: %.3lfnm, CH%d)";
    text = Run(PANEL_PASSBAND, "Passband");
    ASSERT_TRUE(Parse(text, format, &low, &high, &bw, &ghz, &n, &mean, &itu, &channel)) << text;
    EXPECT_NEAR(low, 1550.116 - 0.25, 0.005);
    EXPECT_NEAR(high, 1550.116 + 0.25, 0.005);
    EXPECT_NEAR(bw, 0.5, 0.005);
    EXPECT_NEAR(ghz, 299792458.0 * 0.5 / (1550.116 * 1550.116), 0.5);
    EXPECT_EQ(n, 3.0);
    EXPECT_NEAR(mean, 1550.116, 0.005);
    EXPECT_EQ(itu, 1550.12);
    EXPECT_EQ(channel, 34);
    EXPECT_EQ(MarkerCount(), 6);
    const double minLoss = HorizontalLevel(1);
    EXPECT_NEAR(HorizontalLevel(5), minLoss + 3, 1e-9);
    ExpectVertical(2, low * nm, 1e-12);
    ExpectVertical(3, high * nm, 1e-12);
    ExpectVertical(4, mean * nm, 1e-12);
    ExpectVertical(6, 1550.12 * nm, 1e-14, kYellow);

    // Inside the range: the band around the wavelength, from its own loss.
    Set(PANEL_WAVELENGTH, 1550.116);
    Set(PANEL_WIDTH, 2);
    text = Run(PANEL_PASSBAND, "Passband");
    ASSERT_TRUE(Parse(text, format, &low, &high, &bw, &ghz, &n, &mean, &itu, &channel)) << text;
    EXPECT_NEAR(low, 1550.116 - 0.25, 0.005);
    EXPECT_NEAR(high, 1550.116 + 0.25, 0.005);
    EXPECT_NEAR(HorizontalLevel(5), HorizontalLevel(1) + 3, 1e-9);
    EXPECT_EQ(MarkerCount(), 6);
    EXPECT_EQ(Plots(KolvGraph::Kind::Line).size(), 6u);   // slot 1's first line went

    // It is not a notch.
    text = Run(PANEL_NOTCH, "Passband");
    EXPECT_EQ(text, "This is not a Notchband");
    EXPECT_EQ(MarkerCount(), 0);
}

TEST_F(PanelAnalysis, BandPassCrosstalkToTheNeighbouringChannels)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01);
    Set(PANEL_WAVELENGTH, 1500);   // outside the range: around the minimum
    Set(PANEL_SPACING, 100);
    Set(PANEL_WIDTH, 0);
    const std::string text = Run(PANEL_CROSSTALK, "Crosstalk");
    const std::string head = "Channel:     Crosstalk:\n--------------------------\n";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    std::istringstream lines(text.substr(head.size()));
    std::string line;
    std::vector<double> wavelengths;
    while (std::getline(lines, line)) {
        double wl = 0, xt = 0;
        ASSERT_TRUE(Parse(line + "\n", "%.3lfnm %.3lfdB\n", &wl, &xt)) << line;
        // The filter's own loss there, relative to its channel's.
        EXPECT_NEAR(xt, bench::ComponentLossDb(0, wl * nm) - bench::ComponentLossDb(0, 1550.12 * nm), 0.3) << line;
        EXPECT_GT(xt, 36.0) << line;
        EXPECT_NE(wl, 1550.12);
        wavelengths.push_back(wl);
    }
    // Grid channels 28 to 40 lie inside 1545..1555 nm; 34 is the filter's own.
    ASSERT_EQ(wavelengths.size(), 12u) << text;
    EXPECT_EQ(wavelengths.front(), 1545.32);
    EXPECT_EQ(wavelengths.back(), 1554.94);
    EXPECT_EQ(MarkerCount(), 8);
    ExpectVertical(1, 1550.12 * nm, 1e-14, kYellow);
    for (int slot = 2; slot <= 8; ++slot)
        ExpectVertical(slot, wavelengths[slot - 2] * nm, 1e-12);
}

TEST_F(PanelAnalysis, NotchMaximumBandAndRefusals)
{
    Start(Bench("notch:centre=1550,width=0.4,depth=30,loss=0.3,order=2"));
    CalibrateAndMeasure(1547, 1553, 0.01);

    double wl = 0, loss = 0;
    std::string text = Run(PANEL_MINMAX, "Min / Max");
    ASSERT_TRUE(Parse(text, "Maximum %.4lfnm, %.4lfdB\nNOTCH", &wl, &loss)) << text;
    EXPECT_NEAR(wl, 1550.0, 0.011);
    EXPECT_NEAR(loss, 30.3, 0.1);
    EXPECT_EQ(Marker(1), nullptr);
    ExpectVertical(2, wl * nm, 1e-13);

    // The notch band 3 dB above the lower end of a 2 nm window around the
    // grid channel nearest the wavelength.
    Set(PANEL_WAVELENGTH, 1550);
    Set(PANEL_WIDTH, 2);
    Set(PANEL_NDB, 3);
    double low = 0, high = 0, bw = 0, n = 0, itu = 0, mean = 0, bottom = 0, bottomLoss = 0;
    int channel = 0;
    text = Run(PANEL_NOTCH, "Notchband");
    ASSERT_TRUE(Parse(text,
                      "\nFrom %.3lfnm to %.3lfnm,\nBW: %.3lfnm at -%0.2lfdB,\nITU: %.3lfnm, CH %d,\nMean: %.3lfnm, "
                      "Bottom: %.3lfnm, Loss: %0.3lfdB ",
                      &low, &high, &bw, &n, &itu, &channel, &mean, &bottom, &bottomLoss))
        << text;
    EXPECT_EQ(itu, 1550.12);
    EXPECT_EQ(channel, 34);
    EXPECT_LT(low, 1550.0);
    EXPECT_GT(high, 1550.0);
    EXPECT_NEAR(bw, high - low, 0.0015);
    EXPECT_NEAR(mean, (low + high) / 2, 0.0015);
    EXPECT_NEAR(bottom, 1550.0, 0.011);
    EXPECT_NEAR(bottomLoss, 30.3, 0.1);
    const double reference = std::min(bench::ComponentLossDb(0, 1549.12 * nm), bench::ComponentLossDb(0, 1551.12 * nm));
    EXPECT_NEAR(HorizontalLevel(5), reference, 0.05);
    EXPECT_NEAR(HorizontalLevel(1), HorizontalLevel(5) + 3, 1e-9);
    ExpectVertical(4, 1550.12 * nm, 1e-14, kYellow);
    EXPECT_EQ(MarkerCount(), 6);

    // The -3 dB width of the notch, down from its peak.
    Set(PANEL_WAVELENGTH, 1500);
    double ghz = 0;
    text = Run(PANEL_PASSBAND, "Passband");
    ASSERT_TRUE(Parse(text,
                      "From %.3lfnm to %.3lfnm\nBW: %.3lfnm , %.3lfGHz at -%0.2lfdB  \nMean: %.3lfnm (ITU: %.3lfnm, CH%d)",
                      &low, &high, &bw, &ghz, &n, &mean, &itu, &channel))
        << text;
    EXPECT_NEAR(low, 1549.8, 0.005);
    EXPECT_NEAR(high, 1550.2, 0.005);
    EXPECT_NEAR(bw, 0.4, 0.005);
    EXPECT_NEAR(HorizontalLevel(5), HorizontalLevel(1) - 3, 1e-9);

    text = Run(PANEL_CROSSTALK, "Notch band");
    EXPECT_EQ(text, "Cannot calculate Crosstalk on a notch band!");
    EXPECT_EQ(MarkerCount(), 0);
}

// An analysis reports only on a trace a measurement or load put in the
// store with the store's points: a row never filled or one filled over
// another range gives a refusal, never the searches' starting values as a
// result. Clear takes the plots only: what the store still holds is
// analysed as before it, and the refusals stay.
TEST_F(PanelAnalysis, OnlyATraceOfTheStoreIsAnalysedAlsoAfterClear)
{
    Start();
    const struct {
        int button;
        const char* title;
    } buttons[] = {
        {PANEL_MINMAX, "Min / Max"}, {PANEL_LOSS, "Loss"},           {PANEL_NOTCH, "Notchband"},
        {PANEL_PASSBAND, "Passband"}, {PANEL_CROSSTALK, "Crosstalk"},
    };
    const auto refused = [&](int trace, const std::string& text) {
        Set(PANEL_TRACE, trace);
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.title);
            EXPECT_EQ(Run(b.button, b.title), text);
            EXPECT_EQ(MarkerCount(), 0);
            EXPECT_TRUE(Plots(KolvGraph::Kind::Line).empty());
        }
    };
    // Each analysis of a trace: its text and the marks it drew.
    struct Result {
        std::string text;
        std::vector<std::vector<double>> marks;
    };
    const auto results = [&](int trace) {
        Set(PANEL_TRACE, trace);
        std::vector<Result> all;
        for (const auto& b : buttons) {
            popups.messages.clear();
            Click(b.button);
            EXPECT_EQ(popups.messages.size(), 1u);
            Result r{popups.Last().title + ": " + popups.Last().text, {}};
            for (const auto* m : Plots(KolvGraph::Kind::Line)) {
                std::vector<double> corners = m->x;
                corners.insert(corners.end(), m->y.begin(), m->y.end());
                r.marks.push_back(corners);
            }
            all.push_back(r);
        }
        return all;
    };
    const std::string absent = " was not measured or loaded: measure or load it first.";
    refused(0, "Trace 0" + absent);

    CalibrateAndMeasure(1545, 1555, 0.01, 1, 2);
    refused(5, "Trace 5" + absent);
    Set(PANEL_TRACE, 1);
    EXPECT_EQ(Run(PANEL_MINMAX, "Min / Max").rfind("Minimum 1550.", 0), 0u);

    // Channel 1 again over a narrower range: the store holds fewer points
    // than trace 1 was measured with.
    Range(1548, 1552, 0.01, 1, 1);
    Click(PANEL_MEASURE);
    const std::string otherRange = "Trace 1 is not of the last measurement or load: measure or load it again.";
    refused(1, otherRange);
    Set(PANEL_WAVELENGTH, 1550.116);
    const std::vector<Result> before = results(0);
    EXPECT_EQ(before[0].text.rfind("Min / Max: Minimum 1550.", 0), 0u);

    Click(PANEL_CLEAR);
    ASSERT_TRUE(Traces().empty());
    const std::vector<Result> after = results(0);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(buttons[i].title);
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_EQ(after[i].marks, before[i].marks);
    }
    EXPECT_TRUE(Traces().empty());   // an analysis marks, it does not plot
    refused(1, otherRange);
    refused(5, "Trace 5" + absent);
}

// An edge or extreme that is not there is said to be missing, never given
// as the searches' starting values or 0 nm.
TEST_F(PanelAnalysis, AMissingEdgeOrAnEmptyWindowIsSaidSo)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01);
    double level = 0, centre = 0, width = 0;

    // 50 dB above the pass band's floor: the 40 dB isolation never gets there.
    Set(PANEL_WAVELENGTH, 1500);
    Set(PANEL_NDB, 50);
    std::string text = Run(PANEL_PASSBAND, "Passband");
    ASSERT_TRUE(Parse(text, "The trace does not cross %.3lfdB on both sides of %.3lfnm.", &level, &centre)) << text;
    EXPECT_NEAR(level, 50.8, 0.05);
    EXPECT_NEAR(centre, 1550.116, 0.15);
    // The levels looked at are drawn; no edge, mean or channel.
    EXPECT_NE(Marker(1), nullptr);
    EXPECT_NEAR(HorizontalLevel(5), level, 1e-3);
    for (int slot : {2, 3, 4, 6})
        EXPECT_EQ(Marker(slot), nullptr) << slot;

    // 3 dB inside a window narrower than the band.
    Set(PANEL_WAVELENGTH, 1550.116);
    Set(PANEL_WIDTH, 0.2);
    Set(PANEL_NDB, 3);
    text = Run(PANEL_PASSBAND, "Passband");
    ASSERT_TRUE(Parse(text, "The trace does not cross %.3lfdB on both sides of %.3lfnm within %.3lfnm.", &level,
                      &centre, &width))
        << text;
    EXPECT_EQ(centre, 1550.116);
    EXPECT_EQ(width, 0.2);

    // A loss beyond the trace's ends.
    double from = 0, to = 0;
    for (double outside : {1500.0, 1555.5}) {
        SCOPED_TRACE(outside);
        Set(PANEL_WAVELENGTH, outside);
        text = Run(PANEL_LOSS, "Loss");
        ASSERT_TRUE(Parse(text, "%.3fnm lies outside the trace, which runs from %.3fnm to %.3fnm.", &centre, &from, &to))
            << text;
        EXPECT_EQ(centre, outside);
        EXPECT_NEAR(from, 1545.0, 0.002);
        EXPECT_NEAR(to, 1554.99, 0.002);
        EXPECT_EQ(MarkerCount(), 0);
    }

    // A Min / Max window between two points of the trace.
    Set(PANEL_WAVELENGTH, 1550.005);
    Set(PANEL_WIDTH, 0.004);
    EXPECT_EQ(Run(PANEL_MINMAX, "Min / Max"), "No point of the trace lies between 1550.0030nm and 1550.0070nm.");
    EXPECT_EQ(MarkerCount(), 0);
}

TEST_F(PanelAnalysis, ANotchWithoutEdgesInItsWindowIsSaidSo)
{
    Start(Bench("notch:centre=1550,width=0.4,depth=30,loss=0.3,order=2"));
    CalibrateAndMeasure(1547, 1553, 0.01);
    Set(PANEL_WAVELENGTH, 1550);
    Set(PANEL_WIDTH, 2);
    Set(PANEL_NDB, 40);   // deeper than the notch
    double level = 0, centre = 0, width = 0;
    const std::string text = Run(PANEL_NOTCH, "Notchband");
    ASSERT_TRUE(Parse(text, "The trace does not cross %.3lfdB on both sides of %.3lfnm within %.3lfnm.", &level,
                      &centre, &width))
        << text;
    const double reference = std::min(bench::ComponentLossDb(0, 1549.12 * nm), bench::ComponentLossDb(0, 1551.12 * nm));
    EXPECT_NEAR(level, reference + 40, 0.05);
    EXPECT_NEAR(HorizontalLevel(1), level, 1e-3);
    EXPECT_EQ(centre, 1550.12);
    EXPECT_EQ(width, 2.0);
    EXPECT_NE(Marker(4), nullptr);
    for (int slot : {2, 3, 6})
        EXPECT_EQ(Marker(slot), nullptr) << slot;
}

TEST_F(PanelAnalysis, ConvertersBetweenWavelengthWidthAndFrequency)
{
    Start();
    struct ItuCase {
        double in, out;
    };
    const ItuCase itu[] = {{1400, 1400}, {1700, 1700}, {1550.00, 1550.12}, {1550.9, 1550.92}, {1600, 1565.5}};
    for (const auto& c : itu) {
        SCOPED_TRACE(c.in);
        Set(PANEL_WAVELENGTH, c.in);
        Click(PANEL_CONV_ITU);
        EXPECT_EQ(Get(PANEL_WAVELENGTH), c.out);
    }

    Set(PANEL_WAVELENGTH, 1550);
    Set(PANEL_WIDTH, 0.8);
    Click(PANEL_TO_GHZ);
    EXPECT_EQ(Get(PANEL_GHZ_WIDTH), 99.88);
    Set(PANEL_GHZ_WIDTH, 100);
    Click(PANEL_TO_NM);
    EXPECT_NEAR(Get(PANEL_WIDTH), 0.80, 0.005);

    // Below 850 nm neither converts.
    Set(PANEL_WAVELENGTH, 849.9);
    Set(PANEL_WIDTH, 0.5);
    Set(PANEL_GHZ_WIDTH, 10);
    Click(PANEL_TO_GHZ);
    Click(PANEL_TO_NM);
    EXPECT_EQ(Get(PANEL_GHZ_WIDTH), 10.0);
    EXPECT_EQ(Get(PANEL_WIDTH), 0.5);
}

}  // namespace
