// The message line: its stack of phrase ids, the free text of the message
// object, and the text helpers beside it.
#include "shell_fixture.h"
#include "talvern/phraseids.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/shelltext.h"

#include <QImage>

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
