/*
 * Fills the captions of six buttons from a table of label pages and passes clicks on as soft-key
 * presses. SetLabels looks up each key's entry: a positive one is a phrase id, a negative one
 * selects a text worked out from the traces, the storage, the user keys or the macro state.
 * SetCaption then wraps the text and shrinks its font until it fits. Live texts are read only
 * during SetLabels, so the user-key count and page must be set before it, and a later change shows
 * at the next call.
 */
#include "talvern/shell/skeypanel.h"

#include "talvern/phraseids.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/textfit.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Live texts of a page, in place of a phrase id; 0 is a blank caption.
enum Live : int {
    // The live codes are negative to stay apart from the phrase ids, which SetLabels recognises by
    // being above zero.
    kBlank = 0,
    kCurrentTrace = -1,
    kSlot0 = -2,  // slots 0..3 count down
    kSlot1 = -3,
    kSlot2 = -4,
    kSlot3 = -5,
    kStorage = -6,
    kUserKey = -7,   // keys 1..4
    kUserKey5 = -8,
    kMacroKey = -9,
};

using namespace phrase;

// Indexed directly by page number, so row 0 is only a filler, and each column is one key.
constexpr int kPages[15][6] = {
    {},
    {kSkSettings, kSkAnalysis, kSkFile, kSkView, kSkConfig, kSkToParameters},
    {kSkStart, kSkSpan, kSkPulseWidth, kSkWavelength, kSkAveragingTime, kSkMore},
    {kSkParamDialog, kSkOptimization, kSkRefractiveIndex, kSkVerticalOffset, kCurrentTrace, kSkToMenus},
    {kUserKey, kUserKey, kUserKey, kUserKey, kUserKey5, kSkExpertMode},
    {kSkCursorRight, kSkCursorLeft, kSkDeleteChar, kSkInsertMode, kSkCancel, kSkOk},
    {kSkMoveMarker, kSkShiftTrace, kSkSubtract, kSkCancel, kSkAdjustLevel, kBlank},
    {kSkMoveMarker, kSkShiftTrace, kSkTwoWay, kSkCancel, kSkAdjustLevel, kBlank},
    {kSkSectionIndex, kSkSectionScatter, kBlank, kBlank, kSkCancel, kSkOk},
    {kBlank, kBlank, kBlank, kBlank, kSkCancel, kSkOk},
    {kSkHelp1, kSkHelp2, kSkHelp3, kSkHelp4, kBlank, kSkHelp6},
    {kSlot0, kSlot1, kSlot2, kSlot3, kStorage, kSkCancel},
    {kMacroKey, kSkStopMacro, kBlank, kBlank, kBlank, kBlank},
    {kBlank, kBlank, kBlank, kSkClearOffset, kSkCancel, kSkOk},
    {kBlank, kBlank, kBlank, kStorage, kSkCancel, kSkOk},
};

constexpr int kPanelWidth = 78;
constexpr int kPanelHeight = 476;
constexpr int kButtonMargin = 2;
constexpr int kCaptionPixels = 12;

char Lower(char c)
{
    // tolower is undefined for negative values, which a plain char above 127 may have; hence the
    // cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Breaks a caption at its blanks so that each line fits the button.
QString Wrap(const QString& text, const QFontMetrics& fm, int width)
{
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return text;  // a blank caption stays as it is
    QStringList lines;
    QString line;
    for (const QString& w : words) {
        const QString candidate = line.isEmpty() ? w : line + u' ' + w;
        // A word is never split: one wider than the button gets a line of its own, and that
        // overlong line is what makes SetCaption try a smaller font.
        if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width) {
            lines << line;
            line = w;
        } else {
            line = candidate;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(u'\n');
}

}  // namespace

CSKeyPanel::CSKeyPanel(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    // The default size applies only when the base class has left the panel without one. At 476
    // high each slot is 79 pixels, so key 6 starts at 5 * 79 + 2 = 397.
    if (size().isEmpty())
        resize(kPanelWidth, kPanelHeight);
    QFont f = font();
    f.setPixelSize(kCaptionPixels);
    f.setBold(true);
    setFont(f);
    const int slot = height() / 6;
    for (int k = 0; k < 6; ++k) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::number(kButtonItems[k]));
        // A click must not take the keyboard focus from the widget that has it.
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(kButtonMargin, k * slot + kButtonMargin, width() - 2 * kButtonMargin, slot - 2 * kButtonMargin);
        // k is captured by value because each button needs its own; soft keys count from 1.
        connect(b, &QPushButton::clicked, this, [this, k] { OnButton(k + 1); });
        m_buttons[k] = b;
    }
    SaveRect();
}

QPushButton* CSKeyPanel::GetDlgItem(int item) const
{
    for (int k = 0; k < 6; ++k) {
        if (kButtonItems[k] == item)
            return m_buttons[k];
    }
    return nullptr;
}

void CSKeyPanel::OnButton(int key)
{
    PressCurrentSoftKey(key);
}

void CSKeyPanel::SetCaption(int key, const QString& text)
{
    // key must be 1..6; it is not checked here.
    QPushButton* b = m_buttons[key - 1];
    const int room = b->width() - 6;
    // The panel's font, or a smaller one where a word would not fit the key.
    const QFont f = FittingFont(font(), kCaptionPixels, kSmallestLegiblePixels, [&](const QFont& candidate) {
        const QStringList lines = Wrap(text, QFontMetrics(candidate), room).split(u'\n');
        return std::all_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return FitsOneLine(candidate, line, room); });
    });
    b->setFont(f);
    b->setText(Wrap(text, QFontMetrics(f), room));
}

QString CSKeyPanel::CurrentTraceName() const
{
    // Index -1 addresses the current trace here and in GetFilename.
    if (m_traces.GetNumPoints(-1) == 0)
        return {};
    char name[sizeof(Document_st::fileName) + 1] = {};
    m_documentary.GetFilename(name, -1);
    std::string out;
    for (std::size_t i = 0; name[i] && name[i] != '.'; ++i) {
        // Reached only when a ninth character comes before the dot: "longtrace.trc" becomes
        // "longtra~", while an eight-letter stem is kept whole.
        if (i == 8) {
            // Eight-character room: seven and a mark that the name goes on.
            out[7] = '~';
            break;
        }
        out.push_back(Lower(name[i]));
    }
    return QString::fromLatin1(out);
}

QString CSKeyPanel::GetShortTraceName(uint16_t slot) const
{
    // The range test comes first because the cast would turn a large slot negative: 65535 would
    // become -1, the current trace.
    if (slot > 3 || m_traces.GetNumPoints(static_cast<int16_t>(slot)) == 0)
        return GetPhrase(phrase::kSkEmptySlot);
    char name[sizeof(Document_st::fileName) + 1] = {};
    m_documentary.GetFilename(name, static_cast<int16_t>(slot));
    std::string out;
    // Unlike CurrentTraceName this neither stops at the dot nor marks a cut: "ab.trc" stays whole.
    for (std::size_t i = 0; i < 8 && name[i]; ++i)
        out.push_back(Lower(name[i]));
    return QString::fromLatin1(out);
}

QString CSKeyPanel::GetStorageName() const
{
    return GetPhrase(m_io.GetCurrentStorage() == STORAGE_FLOPPY ? phrase::kSkFloppy : phrase::kSkHardDisk);
}

QString CSKeyPanel::UserKeyName(int entry) const
{
    CShellApp* app = GetShellApp();
    if (!app || entry < 0 || entry >= kUserKeyCount)
        return {};
    const char* name = app->m_UserKeyNames[entry];
    // Bounded, so a name that fills its field without a terminator is not read past the end.
    const std::size_t n = strnlen(name, kUserKeyNameSize);
    // n is unsigned, so n - 4 below would wrap round for a shorter name. "alpha.mac" has 9
    // characters and gives "alpha".
    if (n < 4)
        return {};
    std::string out;
    for (std::size_t i = 0; i < n - 4; ++i)  // without the extension
        out.push_back(Lower(name[i]));
    return QString::fromLatin1(out);
}

void CSKeyPanel::SetLabels(uint32_t page)
{
    m_shownPage = page;
    for (int k = 1; k <= 6; ++k) {
        // Pages outside 1..14 never index the table; their keys all become blank.
        const int what = page >= 1 && page <= 14 ? kPages[page][k - 1] : kBlank;
        QString text;
        if (what > 0) {
            text = GetPhrase(static_cast<unsigned>(what));
        } else if (what == kCurrentTrace) {
            text = CurrentTraceName();
        } else if (what <= kSlot0 && what >= kSlot3) {
            // The slot codes count down, so the difference is the slot number: -2 - (-4) = 2 for
            // kSlot2.
            text = GetShortTraceName(static_cast<uint16_t>(kSlot0 - what));
        } else if (what == kStorage) {
            text = GetStorageName();
        } else if (what == kUserKey) {
            // Four names to a user-key page: key 3 on page 1 is entry 4 + 3 - 1 = 6.
            text = UserKeyName(4 * m_userKeyPage + k - 1);
        } else if (what == kUserKey5) {
            // With exactly five user keys the fifth fits here; with more, this key offers the
            // others, and with fewer it is blank.
            if (m_userKeyCount == 5)
                text = UserKeyName(4 * m_userKeyPage + 4);
            else if (m_userKeyCount > 5)
                text = GetPhrase(phrase::kSkMoreUserKeys);
        } else if (what == kMacroKey) {
            CShellApp* app = GetShellApp();
            // Without an application the state counts as 1, which gives the continue phrase.
            const int32_t state = app ? app->GetMacroState() : 1;
            text = GetPhrase(state != 0 && state != 3 ? phrase::kSkContinueMacro : phrase::kSkHaltMacro);
        }
        // Blank texts are set too, or the previous page's caption would remain.
        SetCaption(k, text);
    }
}
