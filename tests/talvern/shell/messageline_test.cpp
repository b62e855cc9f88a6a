// The message line: its stack of phrase ids, the free text of the message
// object, and the text helpers beside it.
#include "shell_fixture.h"
#include "talvern/phraseids.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/shelltext.h"
#include "talvern/shell/textfit.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <fstream>
#include <regex>
#include <string>

namespace {

class MessageLine : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        line = new CMessageLineDia(main.get());
    }
    // The next repaint: what it showed.
    QString Repaint()
    {
        last = line->grab().toImage();
        return line->GetShownText();
    }
    std::vector<uint16_t> Stack() const
    {
        std::vector<uint16_t> ids;
        for (int i = 1; i <= line->GetCount(); ++i)
            ids.push_back(line->GetEntry(i));
        return ids;
    }

    CMessageLineDia* line = nullptr;  // a child of the main window
    QImage last;
};

TEST_F(MessageLine, ShowsTheNewestPhraseAndUncoversTheOneBelow)
{
    EXPECT_EQ(line->geometry(), QRect(180, 463, 376, 15));
    EXPECT_EQ(Repaint(), "");
    line->AddMessage(467);
    line->AddMessage(468);
    line->AddMessage(467);  // already there: nothing changes
    EXPECT_EQ(Stack(), std::vector<uint16_t>({467, 468}));
    EXPECT_EQ(Repaint(), GetPhrase(468));
    // White text on a black box at the centre of the pane.
    int black = 0;
    int white = 0;
    for (int y = 0; y < last.height(); ++y) {
        for (int x = 0; x < last.width(); ++x) {
            black += last.pixel(x, y) == qRgb(0, 0, 0);
            white += last.pixel(x, y) == qRgb(255, 255, 255);
        }
    }
    EXPECT_GT(black, 100);
    EXPECT_GT(white, 20);
    EXPECT_EQ(last.pixelColor(1, 7), line->palette().color(QPalette::Button));

    line->RemoveMessage(468);
    EXPECT_EQ(Repaint(), GetPhrase(467));
    EXPECT_EQ(Stack(), std::vector<uint16_t>({467}));
    line->RemoveMessage(467);
    EXPECT_EQ(Repaint(), "");
    EXPECT_EQ(line->GetCount(), 0);
}

TEST_F(MessageLine, AFullStackReplacesItsNewestEntry)
{
    for (uint16_t id = 1; id <= 11; ++id)
        line->AddMessage(static_cast<uint16_t>(460 + id));
    EXPECT_EQ(Stack(), std::vector<uint16_t>({461, 462, 463, 464, 465, 466, 467, 468, 469, 471}));
}

TEST_F(MessageLine, AnIdThatIsNotThereChangesNothing)
{
    line->AddMessage(phrase::kMsgScanRunning);
    line->AddMessage(phrase::kMsgPrintRunning);
    line->RemoveMessage(phrase::kMsgHelpMode);
    EXPECT_EQ(Stack(), std::vector<uint16_t>({phrase::kMsgScanRunning, phrase::kMsgPrintRunning}));
    EXPECT_EQ(line->GetEntry(0), 0);
    EXPECT_EQ(Repaint(), GetPhrase(phrase::kMsgPrintRunning));
}

TEST_F(MessageLine, TheFreeTextIsShownOnceAndCutTo50Characters)
{
    const std::string text = "Measurement process: a free text that runs beyond fifty characters";
    CCommunicate().MessageLine(text.c_str());
    line->AddMessage(phrase::kMsgScanRunning);
    line->AddMessage(CMessageLineDia::kFreeText);
    EXPECT_EQ(Repaint(), QString::fromStdString(text.substr(0, 50)));
    EXPECT_EQ(line->GetEntry(0), 0);
    // The next repaint shows the stack again.
    EXPECT_EQ(Repaint(), GetPhrase(phrase::kMsgScanRunning));
}

// The columns and rows of a picture that hold the text: pixels neither of
// the black box behind it nor of the pane's face.
QRect Ink(const QImage& image, QRgb face)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb c = image.pixel(x, y); c != qRgb(0, 0, 0) && c != face)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// `text` as the line draws it, whole: white on black from the top, in `font`.
QImage DrawnWhole(const QString& text, const QFont& font, int height)
{
    QImage image(QFontMetrics(font).horizontalAdvance(text) + 20, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(QRect(10, 0, image.width() - 10, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    return image;
}

// Whether the first `columns` columns of the text in `a` (its ink `aInk`)
// are those of `b` (its ink `bInk`).
bool SameColumns(const QImage& a, const QRect& aInk, const QImage& b, const QRect& bInk, int columns)
{
    for (int i = 0; i < columns; ++i)
        for (int y = 0; y < std::min(aInk.height(), bInk.height()); ++y)
            if (a.pixel(aInk.left() + i, aInk.top() + y) != b.pixel(bInk.left() + i, bInk.top() + y))
                return false;
    return true;
}

// The phrases the line shows: those the programs push (the entries the
// phrase file names as messages and hints) and the words of a measurement
// process or scan worker that ended.
std::vector<uint16_t> MessageLinePhrases()
{
    std::ifstream in(std::string(std::getenv("OTDR_SOURCE_DIR")) + "/data/phrasesc.lng");
    const std::regex heading(R"(^#(\d+) (kMsg|kHint)\w*\s*$)");
    std::vector<uint16_t> ids;
    for (std::string line; std::getline(in, line);)
        if (std::smatch m; std::regex_match(line, m, heading))
            ids.push_back(static_cast<uint16_t>(std::stoi(m[1])));
    ids.push_back(kErrMeasurementProcessGone);
    ids.push_back(kErrScanWorkerGone);
    return ids;
}

// A long message once lost both its ends ("easurement process ended: ...").
// Every phrase the line can show is drawn whole inside it, in a font still
// legible; a free text too long even then starts at the left edge.
TEST_F(MessageLine, EveryPhraseItShowsIsDrawnWholeWithinTheLine)
{
    const QRgb face = line->palette().color(QPalette::Button).rgb();
    const auto ids = MessageLinePhrases();
    ASSERT_GE(ids.size(), 15u) << "the phrase file names almost no messages";
    for (uint16_t id : ids) {
        SCOPED_TRACE(id);
        const QString text = GetPhrase(id);
        ASSERT_NE(text, "???");
        line->AddMessage(id);
        ASSERT_EQ(Repaint(), text);
        if (id == kErrMeasurementProcessGone)
            if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
                last.save(QDir(dir).filePath("messageline-process-gone.png"));
        EXPECT_GE(line->GetShownFont().pixelSize(), kSmallestLegiblePixels);
        const QImage whole = DrawnWhole(text, line->GetShownFont(), last.height());
        const QRect want = Ink(whole, face);
        const QRect shown = Ink(last, face);
        EXPECT_EQ(shown.size(), want.size()) << "cut to " << shown.width() << " of " << want.width() << " columns";
        EXPECT_GT(shown.left(), 0);
        EXPECT_LT(shown.right(), last.width() - 1);
        EXPECT_TRUE(shown.size() == want.size() && SameColumns(last, shown, whole, want, want.width()));
        line->RemoveMessage(id);
    }

    const std::string wide(CMessageLineDia::kMaxFreeText, 'W');
    CCommunicate().MessageLine(wide.c_str());
    line->AddMessage(CMessageLineDia::kFreeText);
    ASSERT_EQ(Repaint(), QString::fromStdString(wide));
    EXPECT_EQ(line->GetShownFont().pixelSize(), kSmallestLegiblePixels);
    const QImage whole = DrawnWhole(QString::fromStdString(wide), line->GetShownFont(), last.height());
    const QRect want = Ink(whole, face);
    const QRect shown = Ink(last, face);
    EXPECT_LE(shown.left(), CMessageLineDia::kTextMargin + 1);
    EXPECT_EQ(shown.right(), last.width() - 1);
    EXPECT_TRUE(SameColumns(last, shown, whole, want, 40)) << "the text does not start at its start";
}

TEST(ShellText, LengthUnitNamesAndFormatting)
{
    EXPECT_STREQ(SetLengthUnitName(1), "kft");
    EXPECT_EQ(GetLengthUnit(), 1u);
    EXPECT_STREQ(SetLengthUnitName(2), "mi");
    EXPECT_STREQ(SetLengthUnitName(5), "mi");  // an unknown unit keeps the name
    EXPECT_EQ(GetLengthUnit(), 5u);
    EXPECT_STREQ(SetLengthUnitName(0), "km");

    QString out;
    EXPECT_EQ(FormatString(out, "%s %4.2f %s", "span", 12.5, GetLengthUnitName()), 13);
    EXPECT_EQ(out, "span 12.50 km");
    const std::string longText(700, 'y');  // longer than any fixed buffer
    EXPECT_EQ(FormatString(out, "<%s>", longText.c_str()), 702);
    EXPECT_EQ(out, QString::fromStdString("<" + longText + ">"));
}

}  // namespace
