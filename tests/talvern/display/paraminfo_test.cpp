// The measurement-parameter bar: the texts of its fields in the three length
// units, the measurement states and modes, the write-if-changed rule, the
// highlight of the edited field, and the mode field putting an unknown
// optimisation or automatic-measurement value right.
#include "dravisk/model/communicate.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/macro_stream.h"
#include "platform/os/process.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

// The field's text as the instrument's code page has it.
std::string Bytes(const QString& s)
{
    // Latin-1 gives one byte per character, so the micro sign arrives as the single byte B5 and a
    // field's text can be compared with plain char literals.
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// The parameters and hardware data are reached through handle objects and their contents outlive a
// test, as does the length unit. SetUp therefore writes what the cases rely on anew instead of
// trusting defaults. A test may change these values freely as long as the next SetUp restores
// them.
class ParamBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        SetLengthUnitName(0);
        main.resize(640, 480);
        app.m_pMainWnd = &main;
        // The main window is handed over as the parent and owns the bar, so the raw pointer is not
        // deleted in TearDown.
        bar = new CParamInfoDia(&main);
        main.show();
        // A manual averaging measurement's working parameters, nothing running.
        params.StopMeasurement();
        // Index -1 addresses the working parameters, the set the bar corrects and the tests read
        // back with the same index.
        params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
        params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
        params.SetOptimization(OPT_STANDARD, -1);
        params.SetStartValue(0, -1);
        // Positions are in mm: 30000000 is 30 km. The sample distance in the section below is in
        // 1/1000 mm, so 2000000 there is 2 m.
        params.SetStopValue(30000000, -1);
        params.SetPulseWidth(1000, -1);
        params.SetWavelength(1550, -1);
        params.SetAveragingTime(180);
        RefIndex_st s{0, 0, 146800, 48400, 2000000};
        params.SetRefIndexesStruct(&s, 0, -1);
        RefIndex_st none{};
        // The end mark in slot 1 closes the list after section 0. Without it a second section
        // stored by another test could still count, and the bar would show the several-sections
        // phrase instead of 1.46800.
        none.startIndex = kSectorEndMark;
        params.SetRefIndexesStruct(&none, 1, -1);
    }
    void TearDown() override
    {
        // The unit is global to the process, so metres are put back for whatever test runs next.
        SetLengthUnitName(0);
        FreePhrases();
    }

    // Reads what the pane holds at this moment, so a test has to call the setter or refresh first.
    std::string Text(uint16_t id) const { return Bytes(bar->Item(id)->GetWindowText()); }
    static std::string Phrase(unsigned id) { return Bytes(GetPhrase(id)); }

    CShellApp app;
    QWidget main;
    CParamInfoDia* bar = nullptr;
    CMeasParameters params;
    CHwData hw;
};

// Feeds the field setters directly with values for each unit, then checks that a full refresh
// replaces them with the values of the working parameters.
TEST_F(ParamBarTest, RangeResolutionPulseAndWavelengthInEveryUnit)
{
    struct Case {
        unsigned unit;
        int32_t start;
        uint32_t stop;
        uint16_t sampleMm;
        const char *startText, *stopText, *resolution;
    };
    // The stop 30000000 mm is 98425 ft, shown as 98.4 kft, or 18.64 mi, shown as 18.6. A
    // resolution of 2000 mm is 6.56 ft or 78.7 in. In the last row 152400 mm is exactly 500 ft,
    // hence 0.5 kft. The start carries no unit and is padded to seven places, and a sample
    // distance of 0 still gives a number, not dashes.
    const Case cases[] = {
        {0, 0, 30000000, 2000, "    0.0", "30.0 km", "2.0 m"},
        {1, 0, 30000000, 2000, "    0.0", "98.4 kft", "6.6 ft"},
        {2, 0, 30000000, 2000, "    0.0", "18.6 mi", "78.7 in"},
        {0, 2500000, 500000000, 250, "    2.5", "500.0 km", "0.2 m"},
        {1, 152400, 152400000, 0, "    0.5", "500.0 kft", "0.0 ft"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopText);
        // The unit goes first because the setters format their text with the unit in force when
        // they are called.
        SetLengthUnitName(c.unit);
        bar->SetRangeFields(c.start, c.stop);
        bar->SetResolutionField(c.sampleMm);
        EXPECT_EQ(Text(CParamInfoDia::kLabelStart), c.startText);
        EXPECT_EQ(Text(CParamInfoDia::kLabelSeparator), "-");
        EXPECT_EQ(Text(CParamInfoDia::kLabelStop), c.stopText);
        EXPECT_EQ(Text(CParamInfoDia::kItemResolution), c.resolution);
    }

    struct Pulse {
        uint16_t ns;
        int chinese;
        const char* text;
    };
    // From 1000 ns on the field changes to whole microseconds and drops the rest, so 2500 ns reads
    // 2. The Chinese flag replaces the micro sign by a plain u and leaves the switch at 1000 as it
    // is.
    const Pulse pulses[] = {
        {3, 0, "3 ns"},         {999, 0, "999 ns"},     {1000, 0, "1 \xB5s"},
        {2500, 0, "2 \xB5s"},   {20000, 0, "20 \xB5s"}, {999, 1, "999 ns"},
        {1000, 1, "1 us"},      {2500, 1, "2 us"},
    };
    for (const Pulse& p : pulses) {
        SCOPED_TRACE(p.text);
        app.m_ChineseLanguageLoaded = p.chinese;
        bar->SetPulseWidthField(p.ns);
        EXPECT_EQ(Text(CParamInfoDia::kLabelPulseWidth), p.text);
    }
    // The last rows left the flag set, and the refresh below is expected to show the micro sign
    // again.
    app.m_ChineseLanguageLoaded = 0;
    bar->SetWavelengthField(1310);
    EXPECT_EQ(Text(CParamInfoDia::kLabelWavelength), "1310 nm");

    // A refresh takes the sample distance in 1/1000 mm from section 0.
    SetLengthUnitName(0);
    // The loops above left other texts in these fields (500.0 kft, 0.0 ft, 2 us, 1310 nm), so the
    // expected values can only come from the refresh. Its resolution is 2000000 / 1000 = 2000 mm,
    // or 2.0 m.
    bar->UpdateAll(0);
    EXPECT_EQ(Text(CParamInfoDia::kItemResolution), "2.0 m");
    EXPECT_EQ(Text(CParamInfoDia::kLabelStop), "30.0 km");
    EXPECT_EQ(Text(CParamInfoDia::kLabelPulseWidth), "1 \xB5s");
    EXPECT_EQ(Text(CParamInfoDia::kLabelWavelength), "1550 nm");
}

// The field joins two sources: the elapsed seconds from the hardware data and the total handed to
// the bar. In the other measurement states a phrase takes the place of the times and the label
// changes with it.
TEST_F(ParamBarTest, AveragingFieldByMeasurementState)
{
    struct Case {
        meas_state state;
        uint16_t elapsed, total;
        std::string value, label;
    };
    // Both times are minutes and seconds with the minutes padded to two places: 75 s is 1:15 and
    // 3599 s is 59:59. A total of 6000 s needs three digits for its 100 minutes and makes the text
    // one character longer.
    const Case cases[] = {
        {MEAS_STATE_AVERAGING, 75, 180, " 1:15  /   3:00", Phrase(198) + ":"},
        {MEAS_STATE_AVERAGING, 0, 0, " 0:00  /   0:00", Phrase(198) + ":"},
        {MEAS_STATE_AVERAGING, 3599, 6000, "59:59  /  100:00", Phrase(198) + ":"},
        {MEAS_STATE_REFRESH, 75, 180, Phrase(275), Phrase(396) + ":"},
        {MEAS_STATE_REFLECTANCE, 75, 180, Phrase(275), Phrase(396) + ":"},
        {MEAS_STATE_CW, 75, 180, Phrase(450), Phrase(396) + ":"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // State and elapsed count have to stand before SetAveragingTime, which builds value and
        // label from them at once.
        params.SetMeasurementState(c.state, -1);
        hw.SetAverageCnt(c.elapsed, -1);
        bar->SetAveragingTime(c.total);
        EXPECT_EQ(bar->GetTotalAveragingTime(), c.total);
        EXPECT_EQ(Text(CParamInfoDia::kLabelAveraging), c.value);
        EXPECT_EQ(Text(CParamInfoDia::kItemAveragingLabel), c.label);
    }
    // The elapsed count alone: the total stays.
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    // The last row was a CW one with a total of 180 s. The bar kept that total although it showed
    // a phrase, so the update gives 3:00 beside the new 61 s.
    hw.SetAverageCnt(61, -1);
    bar->UpdateAveragingTime();
    EXPECT_EQ(Text(CParamInfoDia::kLabelAveraging), " 1:01  /   3:00");
}

TEST_F(ParamBarTest, ModeFieldAndTheValuesItPutsRight)
{
    const std::string automatic = Phrase(186) + " ";
    struct Case {
        meas_state state;
        auto_measurement a;
        // A plain int lets the table hold 7, which is cast when it is stored.
        int o;
        std::string text;
        auto_measurement storedA;
        int storedO;
    };
    // Each row gives the state and the stored pair before the call, then the text and the pair
    // expected after it. An optimisation of 0 is valid in manual mode and has its own phrase, but
    // in automatic mode it is replaced by 1.
    const Case cases[] = {
        {MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 1, Phrase(101), AUTO_MEAS_MANUAL, 1},
        {MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 2, Phrase(53), AUTO_MEAS_MANUAL, 2},
        {MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 3, Phrase(52), AUTO_MEAS_MANUAL, 3},
        {MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 4, Phrase(64), AUTO_MEAS_MANUAL, 4},
        {MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 0, Phrase(415), AUTO_MEAS_MANUAL, 0},
        // A working optimisation of 7 in manual mode is reset to 1.
        {MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 7, automatic + Phrase(101), AUTO_MEAS_MANUAL, 1},
        {MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, 1, automatic + Phrase(101), AUTO_MEAS_FULL, 1},
        {MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, 3, automatic + Phrase(52), AUTO_MEAS_FULL, 3},
        {MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, 0, automatic + Phrase(101), AUTO_MEAS_FULL, 1},
        // A new record's 3 (pulse width chosen) becomes automatic with Standard.
        {MEAS_STATE_AVERAGING, AUTO_MEAS_PULSE, 4, automatic + Phrase(101), AUTO_MEAS_FULL, 1},
        // Reflectance shows as manual without optimisation, CW as manual Standard.
        {MEAS_STATE_REFLECTANCE, AUTO_MEAS_FULL, 3, Phrase(415), AUTO_MEAS_FULL, 3},
        {MEAS_STATE_CW, AUTO_MEAS_FULL, 3, Phrase(101), AUTO_MEAS_FULL, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        params.SetMeasurementState(c.state, -1);
        params.SetOptimization(static_cast<meas_optimization>(c.o), -1);
        params.SetAutoMeasurement(c.a, -1);
        // SetModeField gets the automatic-measurement value as its argument and takes state and
        // optimisation from the parameters, so all three are stored first.
        bar->SetModeField(params.GetAutoMeasurement(-1));
        EXPECT_EQ(Text(CParamInfoDia::kItemMode), c.text);
        EXPECT_EQ(Text(CParamInfoDia::kItemModeLabel), Phrase(189));
        // Reading back the working set shows whether a value was put right there and not just in
        // the text. The reflectance and CW rows must leave the pair untouched, since their state
        // alone decides the text.
        EXPECT_EQ(params.GetAutoMeasurement(-1), c.storedA);
        EXPECT_EQ(params.GetOptimization(-1), c.storedO);
    }
}

TEST_F(ParamBarTest, ANewRecordsValue3IsWrittenBackWithItsEventsAndMacroLines)
{
    // As a record of the data model's defaults holds it.
    params.SetOptimization(OPT_STANDARD, -1);
    params.SetAutoMeasurement(AUTO_MEAS_PULSE, -1);
    EventHandle paramsEvent = params.GetParamsEventHandle();
    EventHandle autoEvent = params.GetAutoEventHandle();
    // Clears anything the two setters above signalled, so that an event found set later comes from
    // the refresh.
    paramsEvent->Reset();
    autoEvent->Reset();
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(os::CurrentProcessId()));
    std::optional<os::MacroStream> macro = os::MacroStream::Open("REC.MAC", os::MacroStream::Mode::Create);
    ASSERT_TRUE(macro.has_value());
    // The data object gets a bare pointer to a local stream, so the pointer has to be taken back
    // before the stream goes out of scope.
    CDataObject().SetMacroFilePtr(&*macro);

    bar->UpdateAll(0);

    CDataObject().SetMacroFilePtr(nullptr);
    // The lines must have reached the file before it is opened a second time for reading.
    macro->Flush();
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_FULL);
    EXPECT_EQ(params.GetOptimization(-1), OPT_STANDARD);
    EXPECT_TRUE(paramsEvent->IsSet());
    EXPECT_TRUE(autoEvent->IsSet());
    std::ifstream recorded("REC.MAC");
    const std::string lines((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
    // The optimisation is written first and is recorded although it was 1 already. The 2 is the
    // value stored for AUTO_MEAS_FULL, and -1 is the index of the working set.
    EXPECT_EQ(lines, "SetOptimization 1 -1\r\nSetAutoMeasurement 2 -1\r\n");
    // The refresh those events bring leaves the values alone.
    paramsEvent->Reset();
    autoEvent->Reset();
    // If this refresh set the events again, refreshes driven by them would call each other up
    // without end.
    bar->UpdateAll(-1);
    EXPECT_FALSE(paramsEvent->IsSet());
    EXPECT_FALSE(autoEvent->IsSet());
}

TEST_F(ParamBarTest, RefractiveIndexWithOneOrSeveralSections)
{
    bar->UpdateAll(0);
    EXPECT_EQ(Text(CParamInfoDia::kLabelRefIndex), "1.46800");
    // An index of 0 asks for the several-sections phrase. Other values are divided by 100000, so
    // 146800 reads 1.46800.
    bar->SetRefIndexField(0);
    EXPECT_EQ(Text(CParamInfoDia::kLabelRefIndex), Phrase(273));

    // Overwrites the end mark that SetUp put in slot 1. The section begins at sample 1000, which
    // at 2 m per sample is 2000000 mm.
    RefIndex_st second{1000, 2000000, 147000, 48400, 2000000};
    params.SetRefIndexesStruct(&second, 1, -1);
    // Puts a number in place of the phrase, so that a refresh rewriting the field would be
    // noticed.
    bar->SetRefIndexField(146800);
    bar->UpdateAll(-1);   // keeps the text
    EXPECT_EQ(Text(CParamInfoDia::kLabelRefIndex), "1.46800");
    bar->UpdateAll(0);
    EXPECT_EQ(Text(CParamInfoDia::kLabelRefIndex), Phrase(273));
    bar->UpdateAll(1);    // the refractive-index editor's own: section 0
    EXPECT_EQ(Text(CParamInfoDia::kLabelRefIndex), "1.46800");
}

// The field of the refractive index is narrower than "per section" in the
// bar's font: the text is drawn whole, in a smaller font, and ends inside
// its field; a value that fits keeps the bar's own font.
TEST_F(ParamBarTest, APhraseLongerThanItsFieldIsDrawnWhole)
{
    CColorStatic* label = bar->Field(6);
    ASSERT_NE(label, nullptr);
    bar->SetRefIndexField(0);
    // Lets pending paint events run before the drawn font is asked for.
    QCoreApplication::processEvents();
    const QString text = label->GetWindowText();
    ASSERT_EQ(text, GetPhrase(273));
    // With a narrower font on the test machine the phrase might fit and the checks below would
    // prove nothing, so the test stops here instead.
    ASSERT_GT(QFontMetrics(label->font()).horizontalAdvance(text), label->width()) << "the case needs a long text";
    EXPECT_LE(QFontMetrics(label->DrawnFont()).horizontalAdvance(text), label->width());
    const QImage shot = label->grab().toImage();
    // The button colour is the field's background, so a pixel of another colour counts as ink.
    const QRgb face = main.palette().color(QPalette::Button).rgb();
    int inkInLastColumn = 0, ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        // Text cut off at the edge leaves ink in the last column. This checks the real drawing,
        // where the width above is a calculation from font metrics.
        inkInLastColumn += shot.pixel(shot.width() - 1, y) != face ? 1 : 0;
        for (int x = 0; x < shot.width(); ++x)
            ink += shot.pixel(x, y) != face ? 1 : 0;
    }
    // An empty picture would also have a clean last column, so some ink is demanded first.
    EXPECT_GT(ink, 20);
    EXPECT_EQ(inkInLastColumn, 0) << "the text runs out of its field";

    bar->SetRefIndexField(146800);
    // The smaller font must not stick: once a short value is set, the drawn font is the label's
    // own again.
    EXPECT_EQ(label->DrawnFont(), label->font());
}

// A translation's labels are longer than the English ones the bar's places
// were made for ("Mittelungszeit:" once read "Mittelungs"): each is drawn
// whole, in a smaller font, inside its place.
TEST_F(ParamBarTest, ATranslationsLongerLabelsAreDrawnWhole)
{
    // The space after each number keeps a heading such as #189 from matching a longer number that
    // begins with the same digits.
    const std::map<std::string, std::string> german = {
        {"#189 ", "Optimierungsart:"}, {"#194 ", "Messbereich:"}, {"#198 ", "Mittelungszeit"}, {"#396 ", "Messmodus"}};
    std::ifstream shipped(std::string(std::getenv("OTDR_SOURCE_DIR")) + "/data/phrasesc.lng");
    std::ofstream file("phrasesc.lng", std::ios::trunc);
    std::string pending;
    for (std::string line; std::getline(shipped, line);) {
        // The shipped line is copied first, so a German line lands directly after the English one
        // of its phrase. The pending text bridges any lines between heading and English line and
        // is cleared once used, so it goes in once.
        file << line << '\n';
        for (const auto& [heading, text] : german)
            if (line.rfind(heading, 0) == 0)
                pending = text;
        if (!pending.empty() && line.rfind("en ", 0) == 0) {
            file << "de " << pending << '\n';
            pending.clear();
        }
    }
    // Closing writes out the buffer, without which InitPhrases could read a cut-off file.
    file.close();
    ASSERT_EQ(InitPhrases("de", "TALVERN", "", "phrasesc.lng"), 1);
    // Makes sure the German text is in force before label widths are judged by it.
    ASSERT_EQ(GetPhrase(198), "Mittelungszeit");

    struct Case {
        meas_state state;
        uint16_t item;
        const char* text;
    };
    // Phrases 198 and 396 were put in the file without a colon, which the bar adds itself, while
    // 189 and 194 bring their own.
    const Case cases[] = {
        {MEAS_STATE_AVERAGING, CParamInfoDia::kItemRangeLabel, "Messbereich:"},
        {MEAS_STATE_AVERAGING, CParamInfoDia::kItemModeLabel, "Optimierungsart:"},
        {MEAS_STATE_AVERAGING, CParamInfoDia::kItemAveragingLabel, "Mittelungszeit:"},
        {MEAS_STATE_REFRESH, CParamInfoDia::kItemAveragingLabel, "Messmodus:"},
    };
    // These labels lie on the window colour, unlike the value field in the test before, which lies
    // on the button colour.
    const QRgb face = main.palette().color(QPalette::Window).rgb();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The state picks which phrase the averaging label shows, so it is set before the refresh
        // that writes the label.
        params.SetMeasurementState(c.state, -1);
        bar->UpdateAll(0);
        bar->SetRangeLabel(GetPhrase(194));  // as the language change sets it
        CStaticText* label = bar->Item(c.item);
        ASSERT_EQ(Text(c.item), c.text);
        ASSERT_GT(QFontMetrics(label->font()).horizontalAdvance(label->GetWindowText()), label->width())
            << "the case needs a label longer than its place";
        EXPECT_LE(QFontMetrics(label->DrawnFont()).horizontalAdvance(label->GetWindowText()), label->width());
        const QImage shot = label->grab().toImage();
        int ink = 0, inkInLastColumn = 0;
        for (int y = 0; y < shot.height(); ++y) {
            inkInLastColumn += shot.pixel(shot.width() - 1, y) != face ? 1 : 0;
            for (int x = 0; x < shot.width(); ++x)
                ink += shot.pixel(x, y) != face ? 1 : 0;
        }
        EXPECT_GT(ink, 20);
        EXPECT_EQ(inkInLastColumn, 0) << "the label runs out of its place";
        // Without the variable no picture is kept. The averaging rows share one file name, so the
        // last of them remains.
        if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"); dir && c.state == MEAS_STATE_AVERAGING)
            bar->grab().save(QDir(dir).filePath("parambar-translated.png"));
    }
}

TEST_F(ParamBarTest, WavelengthWhileAMeasurementRuns)
{
    bar->UpdateAll(0);
    ASSERT_EQ(Text(CParamInfoDia::kLabelWavelength), "1550 nm");
    // Reads the whole block and writes it back with one member changed, so the other hardware
    // values stay as they were.
    HwData_st h{};
    hw.GetHwData(&h, -1);
    h.laserWavelength = 1553;
    hw.SetHwData(&h, -1);
    // Nobody measures here: the flag alone makes the measurement run.
    ASSERT_EQ(params.StartMeasurement(), 0);
    // The cases depend on the bar seeing a running measurement, so there is no point in going on
    // without it.
    ASSERT_NE(params.MeasurementStarted(), 0);

    struct Case {
        meas_state state;
        uint16_t averages;
        const char* text;
    };
    const Case cases[] = {
        {MEAS_STATE_AVERAGING, 5, "1550 nm"},   // after the fifth average the text stays
        {MEAS_STATE_AVERAGING, 2, "1553 nm"},   // the laser in use while it can still change
        {MEAS_STATE_REFRESH, 5, "1553 nm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting each row from 1550 means a 1553 comes from this refresh and not from the row
        // before.
        bar->SetWavelengthField(1550);
        params.SetMeasurementState(c.state, -1);
        hw.SetAverageCnt(c.averages, -1);
        bar->UpdateAll(0);
        EXPECT_EQ(Text(CParamInfoDia::kLabelWavelength), c.text);
    }
    // The running flag is not tied to this test object, so it is taken back here.
    params.StopMeasurement();
}

// Counts the calls that set a text, since an unchanged field looks the same whether it was
// rewritten or not.
TEST_F(ParamBarTest, ASecondRefreshSetsNoComparedText)
{
    SetLengthUnitName(1);
    bar->UpdateAll(0);
    const uint16_t compared[] = {CParamInfoDia::kLabelStart, CParamInfoDia::kLabelStop, CParamInfoDia::kLabelPulseWidth,
                                 CParamInfoDia::kLabelWavelength, CParamInfoDia::kLabelRefIndex,
                                 CParamInfoDia::kItemResolution, CParamInfoDia::kItemMode,
                                 CParamInfoDia::kItemAveragingLabel};
    // The counts are taken after a first refresh, which may write fields that were still empty or
    // in another unit. From there on an unchanged value has to leave its count alone.
    std::map<uint16_t, uint32_t> before;
    for (uint16_t id : compared)
        before[id] = bar->Item(id)->GetSetTextCount();
    const uint32_t separator = bar->Item(CParamInfoDia::kLabelSeparator)->GetSetTextCount();
    const uint32_t value = bar->Item(CParamInfoDia::kLabelAveraging)->GetSetTextCount();

    bar->UpdateAll(0);
    for (uint16_t id : compared)
        EXPECT_EQ(bar->Item(id)->GetSetTextCount(), before[id]) << id;
    // The separator, the averaging value and the mode label are written always.
    EXPECT_EQ(bar->Item(CParamInfoDia::kLabelSeparator)->GetSetTextCount(), separator + 1);
    EXPECT_EQ(bar->Item(CParamInfoDia::kLabelAveraging)->GetSetTextCount(), value + 1);

    // A changed value writes its own field only.
    params.SetPulseWidth(100, -1);
    bar->UpdateAll(0);
    // The second refresh added nothing to this count, so the one extra write belongs to the change
    // from 1000 to 100 ns.
    EXPECT_EQ(bar->Item(CParamInfoDia::kLabelPulseWidth)->GetSetTextCount(),
              before[CParamInfoDia::kLabelPulseWidth] + 1);
    EXPECT_EQ(bar->Item(CParamInfoDia::kLabelStop)->GetSetTextCount(), before[CParamInfoDia::kLabelStop]);
}

TEST_F(ParamBarTest, OneFieldIsHighlightedAtATime)
{
    bar->SelectField(3);
    EXPECT_TRUE(bar->Field(3)->IsHighlighted());
    // Field 3 is not deselected first: selecting another field has to clear the old highlight by
    // itself, which the loop over all six fields checks.
    bar->SelectField(5);
    for (int f = 1; f <= 6; ++f)
        EXPECT_EQ(bar->Field(f)->IsHighlighted(), f == 5) << f;
    EXPECT_EQ(bar->GetSelectedField(), 5);
    // 0 and numbers outside 1..6 highlight nothing but are remembered.
    bar->SelectField(9);
    EXPECT_EQ(bar->GetSelectedField(), 9);
    for (int f = 1; f <= 6; ++f)
        EXPECT_FALSE(bar->Field(f)->IsHighlighted()) << f;
    bar->SelectField(6);
    // Deselecting also forgets the number, whereas selecting 9 cleared the highlight but kept it.
    bar->DeselectField();
    EXPECT_EQ(bar->GetSelectedField(), 0);
    EXPECT_FALSE(bar->Field(6)->IsHighlighted());
}

TEST_F(ParamBarTest, AColourLabelRepaintsAlsoForTheSameText)
{
    CColorStatic* label = bar->Field(1);
    // Works off the paints left over from showing the window, so they do not get into the count
    // below.
    QCoreApplication::processEvents();
    label->SetWindowText(QStringLiteral("  12.0"));
    const uint32_t paints = label->GetPaintCount();
    label->SetWindowText(QStringLiteral("  12.0"));
    // No events are processed in between, so the count can rise only if setting the text paints at
    // once.
    EXPECT_GT(label->GetPaintCount(), paints);
    EXPECT_EQ(label->GetWindowText(), QStringLiteral("  12.0"));
    // The label's own text stays empty: the kept copy is what is shown.
    EXPECT_TRUE(label->text().isEmpty());

    label->Highlight();
    const QImage on = label->grab().toImage();
    // Highlighted means white text on black. Only pure colours are counted, so blended pixels at
    // the letter edges fall out, which is why a few white ones suffice while black must fill over
    // half the field.
    int white = 0, black = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x) {
            white += on.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
            black += on.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
        }
    EXPECT_GT(white, 5);
    EXPECT_GT(black, on.width() * on.height() / 2);
    label->RemoveHighlight();
    const QImage off = label->grab().toImage();
    EXPECT_EQ(off.pixel(0, 0), main.palette().color(QPalette::Button).rgb());
}

TEST_F(ParamBarTest, ThePaneAndItsSymbols)
{
    // The left edge at 354 is where the A-B pane ends (180 + 174), and the bottom at 463 is level
    // with that of the loss-at-C pane (401 + 62).
    EXPECT_EQ(bar->geometry(), QRect(354, 346, 202, 117));
    for (uint16_t id : {CParamInfoDia::kItemPulseSymbol, CParamInfoDia::kItemResolutionSymbol,
                        CParamInfoDia::kItemWavelengthSymbol}) {
        // A missing symbol has to end the test here, as the next line follows the pointer.
        ASSERT_NE(bar->Symbol(id), nullptr) << id;
        EXPECT_FALSE(bar->Symbol(id)->pixmap().isNull()) << id;
    }
    // The range label's phrase from the language update.
    bar->SetRangeLabel(GetPhrase(194));
    EXPECT_EQ(bar->Item(CParamInfoDia::kItemRangeLabel)->GetWindowText(), GetPhrase(194));
}

}  // namespace
