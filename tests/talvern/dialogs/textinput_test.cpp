// The on-screen keyboard: typing in insert and overwrite mode, the cursor and
// editing keys, the maximum length, the key highlight moved by knob and keys,
// and accepting and cancelling through the handlers on the dialog stack.
#include "shell_fixture.h"
#include "support/screen.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/phrases.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <string>
#include <vector>

namespace {

// A use of the keyboard that records what it was given and closes on accept.
class CRecordingInput : public CTextInput {
public:
    CRecordingInput(const QString& title, const QString& text, uint16_t maximum, std::vector<QString>& accepted)
        : CTextInput(title, text, maximum), accepted_(accepted)
    {
    }
    void OnAccept() override
    {
        accepted_.push_back(GetText());
        GetShellApp()->m_DialogStack.Pop(1);
    }

private:
    std::vector<QString>& accepted_;
};

class TextInput : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The root context's objects stay with the test: the root is never popped.
        shell.m_DialogStack.Push(main.get(), &rootKeys, &rootHard, &rootKnob);
    }
    void TearDown() override
    {
        shell.m_DialogStack.PopToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }
    // Opens a keyboard as the top context, as its users do.
    CRecordingInput* Open(const QString& text, uint16_t maximum = 0, const QString& title = "Name")
    {
        auto* input = new CRecordingInput(title, text, maximum, accepted);
        PushTextInput(input);
        return input;
    }
    CHKeyHandler* Keys() { return shell.m_pCurrentHKeyHandler; }
    CSKeyHandler* SoftKeys() { return shell.m_pCurrentSKeyHandler; }
    CRPGHandler* Knob() { return shell.m_pCurrentRPGHandler; }
    void Type(const char* s)
    {
        for (; *s; ++s)
            Keys()->OnChar(*s);
    }

    CSKeyHandler rootKeys;
    CHKeyHandler rootHard;
    CRPGHandler rootKnob;
    std::vector<QString> accepted;
};

// What the edit field shows: the text, the cursor as its selected character.
struct Shown {
    std::string text;
    int cursor;
};
Shown Show(CTextInput* in)
{
    auto* edit = static_cast<QLineEdit*>(in->GetDlgItem(CTextInput::kEditItem));
    EXPECT_EQ(edit->selectionStart(), in->GetCursor());
    EXPECT_EQ(edit->selectedText().size(), 1);
    return {in->GetText().toStdString(), in->GetCursor()};
}

enum Op { kIns, kRight, kLeft, kDel, kBack, kChar };
struct Step {
    Op op;
    char c = 0;
};
struct EditCase {
    const char* name;
    const char* initial;
    uint16_t maximum;
    std::vector<Step> steps;
    const char* text;
    int cursor;
};

const EditCase kEdits[] = {
    {"insert after the first character of the initial text", "ABC", 0, {{kIns}, {kChar, 'X'}}, "AXBC", 1},
    {"insert goes after the character just typed", "ABC", 0, {{kIns}, {kChar, 'X'}, {kChar, 'Y'}}, "AXYBC", 2},
    {"overwrite moves on after each character", "ABC", 0, {{kChar, 'X'}, {kChar, 'Y'}}, "XYC", 2},
    {"overwrite at the end appends", "AB", 0, {{kRight}, {kRight}, {kChar, 'Z'}}, "ABZ", 3},
    {"typing into an empty text", "", 0, {{kChar, 'a'}, {kChar, '1'}}, "a1", 2},
    {"insert into an empty text", "", 0, {{kIns}, {kChar, 'A'}, {kChar, 'B'}}, "AB", 1},
    {"delete behind the text removes the last character", "ABC", 0, {{kRight}, {kRight}, {kRight}, {kDel}}, "AB", 2},
    {"backspace at the start deletes the first character", "ABC", 0, {{kBack}}, "BC", 0},
    {"backspace inside the text", "ABC", 0, {{kRight}, {kRight}, {kBack}}, "AC", 1},
    {"cursor moves stop at the ends", "AB", 0, {{kLeft}, {kRight}, {kRight}, {kRight}}, "AB", 2},
    {"a full maximum ignores even overwriting", "ABCDEFGH", 8, {{kChar, 'X'}}, "ABCDEFGH", 0},
    {"below the maximum overwriting is allowed", "ABCDEFG", 8, {{kChar, 'X'}}, "XBCDEFG", 1},
    {"the maximum stops appending", "ABCDEFG", 8, {{kRight}, {kRight}, {kRight}, {kRight}, {kRight}, {kRight},
                                                  {kRight}, {kChar, 'Y'}, {kChar, 'Z'}}, "ABCDEFGY", 8},
    // Deleting the last character leaves the cursor behind the text; a
    // character typed then in insert mode is appended, not lost.
    {"insert after deleting at the end", "ABC", 0, {{kIns}, {kRight}, {kRight}, {kDel}, {kChar, 'X'}}, "ABX", 2},
    {"overwrite after deleting at the end", "ABC", 0, {{kRight}, {kRight}, {kDel}, {kChar, 'X'}}, "ABX", 3},
};

TEST_F(TextInput, EditsTheTextAsTheKeysSay)
{
    for (const auto& c : kEdits) {
        SCOPED_TRACE(c.name);
        CTextInput* in = Open(c.initial, c.maximum);
        for (const Step& s : c.steps) {
            switch (s.op) {
            case kIns: Keys()->OnInsert(); break;
            case kRight: Keys()->OnRight(); break;
            case kLeft: Keys()->OnLeft(); break;
            case kDel: Keys()->OnDelete(); break;
            case kBack: Keys()->OnBackspace(); break;
            case kChar: Keys()->OnChar(s.c); break;
            }
        }
        const Shown shown = Show(in);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.cursor, c.cursor);
        Keys()->OnEscape();
        EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    }
    EXPECT_TRUE(accepted.empty());
}

TEST_F(TextInput, WithoutAMaximumTheTextStopsAtTheEndOfTheBuffer)
{
    CTextInput* in = Open("AB");
    for (int i = 0; i < 400; ++i)
        Keys()->OnChar('Q');
    // Initial text plus the 255 blanks, one kept for the cursor behind it.
    EXPECT_EQ(in->GetLength(), 2 + CTextInput::kBufferReserve - 1);
    EXPECT_EQ(in->GetCursor(), in->GetLength());
    Keys()->OnInsert();
    Keys()->OnLeft();
    Keys()->OnChar('Z');
    EXPECT_EQ(in->GetLength(), 2 + CTextInput::kBufferReserve - 1);
    EXPECT_EQ(in->GetText().count('Z'), 0);
}

TEST_F(TextInput, TheMaximumIsShownAndTheEnterKeyReadsOk)
{
    CTextInput* plain = Open("");
    EXPECT_EQ(static_cast<QLabel*>(plain->GetDlgItem(CTextInput::kMaximumItem))->text(), "01");
    EXPECT_EQ(static_cast<QPushButton*>(plain->GetDlgItem(CTextInput::kEnterItem))->text(), "Confirm");
    CTextInput* limited = Open("", 8);
    EXPECT_EQ(static_cast<QLabel*>(limited->GetDlgItem(CTextInput::kMaximumItem))->text(), "8");
    EXPECT_EQ(static_cast<QLabel*>(limited->GetDlgItem(CTextInput::kCheckItem))->text(), GetPhrase(457));
    EXPECT_EQ(static_cast<QPushButton*>(limited->GetDlgItem(CTextInput::kEnterItem))->text(), GetPhrase(40));
}

// Where the first show of each window finds it.
class FirstShows : public QObject {
public:
    FirstShows() { qApp->installEventFilter(this); }
    ~FirstShows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (e->type() == QEvent::Show && w && w->isWindow() && !places.contains(w))
            places.insert(w, w->geometry());
        return false;
    }
    QHash<QWidget*, QRect> places;
};

TEST_F(TextInput, OpensOnTheScreenLeftOfTheSoftKeysWithItsTitleDrawn)
{
    FirstShows shows;
    CTextInput* in = Open("LINK15.SOR", 8, GetPhrase(155));
    const QImage shot = testscreen::Screen(*main);
    testscreen::Keep(shot, "textinput-place.png");

    // Placed before it was first shown, and where it is now.
    QWidget* window = in->window();
    ASSERT_TRUE(shows.places.contains(window));
    EXPECT_EQ(shows.places.value(window), window->geometry());
    const QRect place = in->GetWindowRect();
    EXPECT_EQ(place, testscreen::Place(*window, *main));
    EXPECT_TRUE(testscreen::kScreen.contains(place));
    EXPECT_LT(place.right(), kSoftKeyPanelLeft);
    // Every key of it in sight, and the soft-key labels uncovered: the
    // screen shows the panel there as the panel draws itself.
    for (int item = CTextInput::kFirstKeyItem; item <= CTextInput::kEnterItem; ++item)
        EXPECT_TRUE(place.contains(testscreen::Place(*in->GetDlgItem(item), *main))) << item;
    const QImage panel = shell.panel->grab().toImage();
    EXPECT_EQ(testscreen::Differing(panel, shot.copy(testscreen::kSoftKeyPanel), panel.rect()), 0);
    // Its title on its caption bar.
    const QRect bar(place.left() + kWindowBorder, place.top() + kWindowBorder, place.width() - 2 * kWindowBorder,
                    kCaptionHeight);
    EXPECT_TRUE(testscreen::HasCaptionText(shot, bar));
}

TEST_F(TextInput, InFileNameModeABlankEntersADot)
{
    CTextInput* in = Open("", 0, GetPhrase(155) + " - trace 1");
    ASSERT_EQ(in->GetFileNameMode(), 1);
    Type("AB C");
    for (int i = 0; i < 26; ++i)
        in->NextKey();  // the blank key
    Knob()->Push();
    EXPECT_EQ(in->GetText(), "AB.C.");
    CTextInput* other = Open("");
    EXPECT_EQ(other->GetFileNameMode(), 0);
    Type("A B");
    EXPECT_EQ(other->GetText(), "A B");
}

TEST_F(TextInput, TheHighlightWalksTheKeysAndWraps)
{
    CTextInput* in = Open("");
    const auto key = [&](int index) {
        return in->GetDlgItem(CTextInput::kFirstKeyItem + std::min(index, 40))->geometry();
    };
    EXPECT_EQ(in->GetHighlightRect(), key(0).adjusted(-3, -3, 1, 1));
    for (int item = CTextInput::kEditItem; item <= CTextInput::kEnterItem; ++item)
        EXPECT_TRUE(in->GetDlgItem(item)->isVisible()) << item;
    // The frame shows black around the highlighted key only.
    const QImage shot = in->grab().toImage();
    EXPECT_EQ(shot.pixelColor(key(0).topLeft() - QPoint(2, 2)), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(key(1).topLeft() - QPoint(2, 2)), QColor(Qt::black));
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QDir(dir).filePath("textinput.png"));

    in->PrevKey();
    EXPECT_EQ(in->GetKeyIndex(), 40);  // from 'A' to Enter
    in->NextKey();
    EXPECT_EQ(in->GetKeyIndex(), 0);   // and back round to 'A'

    // '5' is key 35; one row down is Enter, one row up the '5' again.
    for (int i = 0; i < 35; ++i)
        Keys()->OnHorizontalOut();
    Keys()->OnVerticalIn();
    EXPECT_EQ(in->GetKeyIndex(), 45);
    EXPECT_EQ(in->GetHighlightRect(), key(40).adjusted(-3, -3, 1, 1));
    Keys()->OnVerticalIn();
    EXPECT_EQ(in->GetKeyIndex(), 45);  // no row below Enter
    in->NextKey();
    EXPECT_EQ(in->GetKeyIndex(), 0);   // Enter's other indexes wrap to 'A' too
    Keys()->OnVerticalOut();
    EXPECT_EQ(in->GetKeyIndex(), 0);   // no row above the letters
    for (int i = 0; i < 35; ++i)
        in->NextKey();
    in->NextRow();
    in->PrevRow();
    EXPECT_EQ(in->GetKeyIndex(), 35);
    in->NextRow();
    in->PrevKey();
    EXPECT_EQ(in->GetKeyIndex(), 39);  // from below Enter back to the last digit
    Keys()->OnHorizontalIn();
    EXPECT_EQ(in->GetKeyIndex(), 38);
}

TEST_F(TextInput, TheKnobMovesOneKeyPerMessageAndAcknowledgesIt)
{
    CTextInput* in = Open("");
    const auto before = torvik::GetState();
    Knob()->SetPending();
    Knob()->Turn(5);
    EXPECT_EQ(in->GetKeyIndex(), 1);
    EXPECT_EQ(Knob()->IsPending(), 0);
    EXPECT_EQ(torvik::GetState().acknowledged + torvik::GetState().unmatched,
              before.acknowledged + before.unmatched + 1);
    Knob()->Turn(-7);
    EXPECT_EQ(in->GetKeyIndex(), 0);
    EXPECT_EQ(torvik::GetState().acknowledged + torvik::GetState().unmatched,
              before.acknowledged + before.unmatched + 1);  // nothing owed, nothing acknowledged
}

TEST_F(TextInput, PressingTheKnobEntersTheKeysCharacters)
{
    CTextInput* in = Open("");
    // Every key once, in key order: the capitals, the four signs, the digits.
    for (int i = 0; i < 40; ++i) {
        Knob()->Push();
        Knob()->Turn(1);
    }
    EXPECT_EQ(in->GetText(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ -_#0123456789");
    EXPECT_TRUE(accepted.empty());
    // The mouse enters a key's character too, and Enter's click accepts.
    static_cast<QPushButton*>(in->GetDlgItem(134))->click();
    EXPECT_TRUE(in->GetText().endsWith("9B"));
}

TEST_F(TextInput, AcceptRunsFromEnterSoftKeySixAndTheKnobOnEnter)
{
    CTextInput* in = Open("AB");
    static_cast<QPushButton*>(in->GetDlgItem(CTextInput::kEnterItem))->click();
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0], "AB");
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);

    Open("CD");
    SoftKeys()->OnSoftKey6();
    Open("EF");
    Knob()->Turn(-1);  // onto Enter
    Knob()->SetPending();
    Knob()->Push();
    ASSERT_EQ(accepted.size(), 3u);
    EXPECT_EQ(accepted[1], "CD");
    EXPECT_EQ(accepted[2], "EF");
    EXPECT_EQ(shell.m_pCurrentSKeyHandler, &rootKeys);
}

TEST_F(TextInput, CancelClosesWithoutAccepting)
{
    QPointer<CTextInput> in = Open("AB");
    EXPECT_EQ(SoftKeys()->GetLabelPage(), CTextInputSKHandler::kLabelPage);
    EXPECT_STREQ(in->metaObject()->className(), "CTextInput");  // a use reports the keyboard's class
    EXPECT_EQ(shell.panel->GetShownPage(), CTextInputSKHandler::kLabelPage);
    EXPECT_EQ(shell.m_pCurrentDialog, in.data());
    SoftKeys()->OnSoftKey5();
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(in.isNull());
    Open("CD");
    Keys()->OnEscape();
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    EXPECT_TRUE(accepted.empty());
}

TEST_F(TextInput, TheSoftKeysEditAndSoftKeyFourNamesTheOtherMode)
{
    CTextInput* in = Open("ABC");
    QPushButton* key4 = shell.panel->GetDlgItem(192);
    SoftKeys()->OnSoftKey1();  // right
    SoftKeys()->OnSoftKey3();  // delete
    EXPECT_EQ(in->GetText(), "AC");
    SoftKeys()->OnSoftKey2();  // left
    SoftKeys()->OnSoftKey4();
    EXPECT_EQ(in->GetInsertMode(), 1);
    EXPECT_EQ(key4->text(), GetPhrase(487));
    Keys()->OnChar('X');
    EXPECT_EQ(in->GetText(), "AXC");
    SoftKeys()->OnSoftKey4();
    EXPECT_EQ(in->GetInsertMode(), 0);
    EXPECT_EQ(key4->text(), GetPhrase(488));
    EXPECT_NE(GetPhrase(487), GetPhrase(488));
}

TEST_F(TextInput, CursorKeysOtherThanLeftAndRightDoNothing)
{
    CTextInput* in = Open("AB");
    Keys()->OnRight();
    Keys()->OnUp();
    Keys()->OnDown();
    Keys()->OnFullTrace();
    Keys()->OnAuto();
    EXPECT_EQ(in->GetCursor(), 1);
    EXPECT_EQ(in->GetKeyIndex(), 0);
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 2);
}

}  // namespace
