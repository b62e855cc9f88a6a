/*
 * Lets the user shift a private copy of the clock before it is written back. The constructor reads
 * the current time into m_Time; after that, timer ticks and knob turns both add seconds to that
 * one value and ShowTime renders it, so the clock itself stays untouched until OnOK. Knob messages
 * reach Turn and Push through CTimeDateRPGHandler, while mouse clicks arrive as focus events of
 * the two edits and lead to BeginEdit and EndEdit. Both ways in share m_Row and m_Editing, which
 * decide what a turn changes and whether the mark or a frame is visible.
 */
#include "talvern/dialogs/timedatedia.h"

#include "platform/sysclock/sysclock.h"
#include "talvern/dialogs/markicon.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>

namespace {

constexpr int kOKItem = 1;
constexpr int kCancelItem = 2;

constexpr int kTickMs = 1000;
constexpr time_t kMinute = 60;
constexpr time_t kDay = 86400;

// A strftime format from the phrase file into 20 characters; a format whose
// text does not fit shows nothing rather than a cut or undefined text.
QString Format(unsigned phrase, const std::tm& fields)
{
    const QByteArray format = GetPhrase(phrase).toLocal8Bit();
    char text[20];
    // strftime returns 0 when the text and its terminating zero need more than the 20 bytes, and
    // the buffer is then undefined; 19 bytes is the longest text that fits.
    const size_t n = std::strftime(text, sizeof text, format.constData(), &fields);
    return n == 0 ? QString() : QString::fromLocal8Bit(text, static_cast<qsizetype>(n));
}

}  // namespace

CTimeDateDia::CTimeDateDia() : CTempDia(kTemplateId)
{
    setWindowTitle(GetPhrase(phrase::kTdTitle));
    m_dateLabel = new QLabel(GetPhrase(phrase::kTdDate) + ":", this);
    m_dateLabel->setGeometry(12, 21, 110, kMarkIconHeight);
    m_timeLabel = new QLabel(GetPhrase(phrase::kTdTime) + ":", this);
    m_timeLabel->setGeometry(12, 60, 110, kMarkIconHeight);
    m_dateFrame = new QFrame(this);
    m_dateFrame->setFrameShape(QFrame::Box);
    // A frame lies 3 pixels outside its edit on each side: this one spans 148 to 272 across, its
    // edit 151 to 269.
    m_dateFrame->setGeometry(148, 15, 124, 31);
    m_timeFrame = new QFrame(this);
    m_timeFrame->setFrameShape(QFrame::Box);
    m_timeFrame->setGeometry(148, 54, 124, 31);
    m_date = new QLineEdit(this);
    m_date->setGeometry(151, 18, 118, 25);
    m_timeEdit = new QLineEdit(this);
    m_timeEdit->setGeometry(151, 57, 118, 25);
    for (QLineEdit* edit : {m_date, m_timeEdit}) {
        // They only display; a click puts the row into editing.
        edit->setReadOnly(true);
        // Focus is the signal for editing: a click gives the edit the focus, and eventFilter turns
        // that into BeginEdit.
        edit->setFocusPolicy(Qt::ClickFocus);
        edit->installEventFilter(this);
    }
    m_cancel = new QPushButton(GetPhrase(phrase::kButtonCancel), this);
    // right() is the mark's last pixel column, so adding 5 leaves 4 clear pixels between mark and
    // button.
    m_cancel->setGeometry(MarkRect(kCancelRow).right() + 5, 106, 96, 26);
    m_ok = new QPushButton(GetPhrase(phrase::kButtonOk), this);
    m_ok->setGeometry(MarkRect(kOKRow).right() + 5, 106, 96, 26);
    for (QPushButton* b : {m_cancel, m_ok}) {
        b->setAutoDefault(false);
        // The buttons take no focus from an edit, so clicking one causes no FocusOut and no
        // EndEdit.
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    // Made after the base showed the dialog: the controls show themselves.
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child))
            w->show();
    m_dateFrame->hide();
    m_timeFrame->hide();
    BringWindowToTop();

    m_MarkIcon = LoadMarkIcon();
    m_Row = kDateRow;
    m_Editing = 0;
    m_Time = sysclock::Now();
    m_Timer = startTimer(kTickMs);
    update();
    ShowTime();
}

CTimeDateDia::~CTimeDateDia()
{
    if (m_Timer)
        killTimer(m_Timer);
    // The edits are children and outlive this destructor's body; without the filter, a focus event
    // during their destruction cannot come back to a half-destroyed dialog.
    for (QLineEdit* edit : {m_date, m_timeEdit})
        edit->removeEventFilter(this);
}

QRect CTimeDateDia::MarkRect(int32_t row)
{
    // Indexed by row. A row outside 0..3 gets the date row's place instead of reading past the
    // table.
    static constexpr QPoint kAt[] = {{135, 21}, {135, 60}, {12, 109}, {152, 109}};
    const QPoint at = row >= 0 && row <= kOKRow ? kAt[row] : kAt[0];
    return {at, QSize(kMarkIconWidth, kMarkIconHeight)};
}

QWidget* CTimeDateDia::GetDlgItem(int item) const
{
    switch (item) {
    case kDateItem: return m_date;
    case kTimeItem: return m_timeEdit;
    case kDateFrame: return m_dateFrame;
    case kTimeFrame: return m_timeFrame;
    case kOKItem: return m_ok;
    case kCancelItem: return m_cancel;
    default: return nullptr;
    }
}

void CTimeDateDia::ShowTime()
{
    std::tm fields{};
    if (!localtime_r(&m_Time, &fields))
        return;
    m_date->setText(Format(phrase::kFmtDate, fields));
    m_timeEdit->setText(Format(phrase::kFmtTime, fields));
}

void CTimeDateDia::OnTimer(int timerId)
{
    if (timerId != m_Timer)
        return;
    // Counts on from the shown value; reading the clock again would undo the steps made with the
    // knob.
    m_Time += 1;
    ShowTime();
}

void CTimeDateDia::timerEvent(QTimerEvent* event)
{
    OnTimer(event->timerId());
}

void CTimeDateDia::RedrawMark()
{
    update(MarkRect(m_Row));
}

void CTimeDateDia::ShowFrames()
{
    m_dateFrame->setVisible(m_Editing && m_Row == kDateRow);
    m_timeFrame->setVisible(m_Editing && m_Row == kTimeRow);
}

void CTimeDateDia::Turn(int16_t steps)
{
    if (m_Editing) {
        // Plain seconds are added, so a step carries into the larger fields: one minute on from
        // 23:59 shows 00:00 and the next date. While editing, m_Row is the date or the time row,
        // so the other case is a day.
        m_Time += steps * (m_Row == kTimeRow ? kMinute : kDay);
        ShowTime();
        return;
    }
    RedrawMark();
    // Passing either end lands on the opposite end row, however far the turn went: from row 2, 3
    // steps give 5 and so row 0. The redraws on both sides clear the old place and paint the new
    // one.
    m_Row += steps;
    if (m_Row < kDateRow)
        m_Row = kOKRow;
    else if (m_Row > kOKRow)
        m_Row = kDateRow;
    RedrawMark();
}

void CTimeDateDia::Push()
{
    if (m_Row == kCancelRow) {
        OnCancel();
        return;
    }
    if (m_Row == kOKRow) {
        OnOK();
        return;
    }
    m_Editing = !m_Editing;
    RedrawMark();
    ShowFrames();
}

void CTimeDateDia::BeginEdit(int32_t row)
{
    // The old row's place must be invalidated before m_Row changes, or its mark would stay on the
    // screen.
    RedrawMark();
    m_Editing = 1;
    m_Row = row;
    ShowFrames();
    RedrawMark();
}

void CTimeDateDia::EndEdit(int32_t row)
{
    m_Editing = 0;
    (row == kDateRow ? m_dateFrame : m_timeFrame)->hide();
    RedrawMark();
}

bool CTimeDateDia::eventFilter(QObject* watched, QEvent* event)
{
    // When focus moves from one edit to the other, FocusOut comes first, so EndEdit hides the old
    // frame before BeginEdit shows the new one.
    const int row = watched == m_date ? kDateRow : watched == m_timeEdit ? kTimeRow : -1;
    if (row >= 0 && event->type() == QEvent::FocusIn)
        BeginEdit(row);
    else if (row >= 0 && event->type() == QEvent::FocusOut)
        EndEdit(row);
    return CTempDia::eventFilter(watched, event);
}

void CTimeDateDia::paintEvent(QPaintEvent* event)
{
    CTempDia::paintEvent(event);
    if (m_Editing)
        return;
    QPainter p(this);
    p.drawPixmap(MarkRect(m_Row).topLeft(), m_MarkIcon);
}

void CTimeDateDia::OnOK()
{
    // The same conversion as the display: the clock then shows exactly the
    // date and time the dialog shows.
    std::tm fields{};
    if (localtime_r(&m_Time, &fields)) {
        sysclock::SystemTime local{};
        // tm counts years from 1900 and months from 0: a tm_year of 130 and tm_mon of 0 become
        // 2030 and 1.
        local.year = static_cast<uint16_t>(fields.tm_year + 1900);
        local.month = static_cast<uint16_t>(fields.tm_mon + 1);
        local.day = static_cast<uint16_t>(fields.tm_mday);
        local.hour = static_cast<uint16_t>(fields.tm_hour);
        local.minute = static_cast<uint16_t>(fields.tm_min);
        local.second = static_cast<uint16_t>(fields.tm_sec);
        local.milliseconds = 0;
        // A clock that cannot be set is not reported; the dialog closes anyway.
        sysclock::SetLocalTime(local);
    }
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

void CTimeDateDia::OnCancel()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

// --- the knob --------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTimeDateRPGHandler, CRPGHandler)

void CTimeDateRPGHandler::Turn(int16_t steps)
{
    AcknowledgeOwn();
    m_pDialog->Turn(steps);
}

void CTimeDateRPGHandler::Push()
{
    // Has to come first: after the forwarded push there may be no handler left to acknowledge
    // with.
    AcknowledgeOwn();
    // Cancel and OK pop this handler's context and delete the handler.
    m_pDialog->Push();
}

void PushTimeDateDialog()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    auto* dialog = new CTimeDateDia;
    // The handler keeps a plain pointer to the dialog, which holds because both belong to the same
    // context and go with it.
    app->m_DialogStack.Push(dialog, new CDummySKeyHandler, new CDummyHKeyHandler, new CTimeDateRPGHandler(dialog));
}
