/*
 * Edits the serial settings of one of two ports with knob or pointer. The constructor turns the
 * stored settings into list indices in m_Values, and OK turns those indices back through the same
 * tables and writes them. Knob messages come through the handler to Turn and Push: while a list is
 * open they change and confirm its entry, otherwise they move the mark and act on its row. Popup
 * callbacks and focus events report back to the dialog, so that m_Row and m_ListOpen follow lists
 * opened without the knob. OK and Cancel both end by popping the dialog stack.
 */
#include "talvern/dialogs/serialdia.h"

#include "dravisk/model/iohandle.h"
#include "talvern/dialogs/markicon.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

// The position here is the row number that also indexes m_lists, m_Values and kWrapCounts, so a
// reordering has to be made in all of them.
constexpr unsigned kLabelPhrases[CRS232Dia::kSettingRows] = {phrase::kRsBaudRate, phrase::kRsParity,
                                                              phrase::kRsDataBits, phrase::kRsStopBits,
                                                              phrase::kRsFlowControl};

constexpr int kOKItem = 1;
constexpr int kCancelItem = 2;

// List index -> the value written, per row.
constexpr uint32_t kBaudRates[] = {300, 2400, 9600, 19200, 57600, 115200};
constexpr int kDefaultBaudIndex = 3;  // 19200
// The parity list reads none, even, odd; the flow list none, RTS/CTS, XON/XOFF.
constexpr parity_check kParities[] = {PARITY_NONE, PARITY_EVEN, PARITY_ODD};
constexpr uint8_t kDataBits[] = {7, 8};
constexpr stop_bits kStopBits[] = {STOPBITS_ONE, STOPBITS_ONE_HALF, STOPBITS_TWO};
constexpr flow_control kFlows[] = {FLOW_NONE, FLOW_RTSCTS, FLOW_XONXOFF};

// Entries of rows 1..4 by phrase.
constexpr unsigned kParityPhrases[] = {phrase::kRsParityNone, phrase::kRsParityEven, phrase::kRsParityOdd};
constexpr unsigned kDataBitPhrases[] = {phrase::kRsData7, phrase::kRsData8};
constexpr unsigned kStopBitPhrases[] = {phrase::kRsStop1, phrase::kRsStop15, phrase::kRsStop2};
constexpr unsigned kFlowPhrases[] = {phrase::kRsFlowNone, phrase::kRsFlowRtsCts, phrase::kRsFlowXonXoff};

// Each count must equal the length of its row's table above. A larger one would let Turn store an
// index past the table that OnOK reads; a smaller one would make the last entries unreachable by
// knob.
constexpr int kWrapCounts[CRS232Dia::kSettingRows] = {6, 3, 2, 3, 3};

template <class T, size_t N>
int IndexOf(const T (&table)[N], T value, int fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value)
            return static_cast<int>(i);
    return fallback;
}

// An overshoot lands on the opposite end, whatever its size: with 6 entries, 7 gives 0 and not 1,
// and -3 gives 5.
int Wrap(int value, int count)
{
    if (value >= count)
        return 0;
    if (value < 0)
        return count - 1;
    return value;
}

}  // namespace

// --- the list control ------------------------------------------------------------

void CRowComboBox::showPopup()
{
    // The callback runs after the base call, when the popup has already been requested, and marks
    // the row as open even if a pointer opened it.
    CDropDownList::showPopup();
    m_open = true;
    if (onDropDown)
        onDropDown();
}

void CRowComboBox::hidePopup()
{
    CDropDownList::hidePopup();
    // Qt may call hidePopup on a list that is not open. The flag limits onCloseUp to one call per
    // opening, and it is cleared first so that a nested call finds the list closed.
    const bool wasOpen = m_open;
    m_open = false;
    if (wasOpen && onCloseUp)
        onCloseUp();
}

// --- the dialog ------------------------------------------------------------------

CRS232Dia::CRS232Dia(const QString& caption, uint16_t port) : CTempDia(kTemplateId)
{
    setWindowTitle(caption);
    // Any port other than 0 becomes 1, which keeps the index into the rs232 array at 0 or 1.
    m_Port = port == 0 ? 0 : 1;
    m_TakeNextChange = 1;

    for (int row = 0; row < kSettingRows; ++row) {
        const int y = MarkRect(row).top();
        m_labels[row] = new QLabel(GetPhrase(kLabelPhrases[row]), this);
        m_labels[row]->setGeometry(10, y, 108, kMarkIconHeight);
        auto* list = new CRowComboBox(this);
        list->setGeometry(136, y - 2, 150, 24);
        list->installEventFilter(this);
        list->onDropDown = [this, row] { OpenRow(row); };
        list->onCloseUp = [this] { OnCloseUp(); };
        connect(list, &QComboBox::activated, this, [this] { OnSelChange(); });
        m_lists[row] = list;
    }
    const QRect cancelMark = MarkRect(kCancelRow);
    const QRect okMark = MarkRect(kOKRow);
    m_cancel = new QPushButton(GetPhrase(phrase::kButtonCancel), this);
    m_cancel->setGeometry(cancelMark.right() + 5, cancelMark.top() - 3, 96, 26);
    m_ok = new QPushButton(GetPhrase(phrase::kButtonOk), this);
    m_ok->setGeometry(okMark.right() + 5, okMark.top() - 3, 96, 26);
    for (QPushButton* b : {m_cancel, m_ok}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    // Made after the base showed the dialog: the controls show themselves.
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child))
            w->show();
    BringWindowToTop();

    ioHandle_st io{};
    CioHandle().GetIOSettings(&io, 0);
    const rs232_st settings = io.rs232[m_Port];
    // A rate that is none of the six (also one inside 300..115200, say 4800)
    // shows, and is written, as 19200: what the list shows is what OK writes.
    const uint32_t baud = settings.baudRate;
    m_Values[0] = IndexOf(kBaudRates, baud, kDefaultBaudIndex);
    m_Values[1] = IndexOf(kParities, settings.parity, 0);
    m_Values[2] = IndexOf(kDataBits, settings.dataBits, 1);
    m_Values[3] = IndexOf(kStopBits, settings.stopBits, 0);
    m_Values[4] = IndexOf(kFlows, settings.flowControl, 0);

    for (uint32_t rate : kBaudRates)
        m_lists[0]->addItem(QString::number(rate));
    for (unsigned id : kParityPhrases)
        m_lists[1]->addItem(GetPhrase(id));
    for (unsigned id : kDataBitPhrases)
        m_lists[2]->addItem(GetPhrase(id));
    for (unsigned id : kStopBitPhrases)
        m_lists[3]->addItem(GetPhrase(id));
    for (unsigned id : kFlowPhrases)
        m_lists[4]->addItem(GetPhrase(id));
    // Setting the index from code does not emit activated, so OnSelChange does not run here and
    // m_Values keeps the stored settings.
    for (int row = 0; row < kSettingRows; ++row)
        m_lists[row]->setCurrentIndex(m_Values[row]);

    m_MarkIcon = LoadMarkIcon();
    // The first list has the focus when the dialog opens.
    m_focusList = 0;
    // m_focusList is already 0, so the event filter ignores this focus change.
    m_lists[0]->setFocus();
    m_Row = 0;
    m_ListOpen = 0;
    update();
}

CRS232Dia::~CRS232Dia()
{
    // The lists are child widgets and are destroyed only later, by the base class. Without their
    // callbacks they cannot call into a dialog whose own members are gone.
    for (CRowComboBox* list : m_lists) {
        list->onDropDown = nullptr;
        list->onCloseUp = nullptr;
    }
}

QRect CRS232Dia::MarkRect(int32_t row)
{
    QPoint at;
    if (row == kCancelRow)
        at = {15, 232};
    else if (row == kOKRow)
        at = {168, 232};
    else
        at = {122, 22 + 40 * row};
    // Setting rows are 40 pixels apart: row 2 has its mark at y 102, and the constructor places
    // that row's label at 102 and its list at 100.
    return {at, QSize(kMarkIconWidth, kMarkIconHeight)};
}

CRowComboBox* CRS232Dia::GetList(int row) const
{
    return row >= 0 && row < kSettingRows ? m_lists[row] : nullptr;
}

QPushButton* CRS232Dia::GetButton(int item) const
{
    if (item == kOKItem)
        return m_ok;
    if (item == kCancelItem)
        return m_cancel;
    return nullptr;
}

void CRS232Dia::RedrawMark()
{
    // Called before and after each change of m_Row: the first call invalidates the old place, the
    // second the new one. Painting comes later and draws the mark only at the final row.
    update(MarkRect(m_Row));
}

void CRS232Dia::paintEvent(QPaintEvent* event)
{
    CTempDia::paintEvent(event);
    QPainter p(this);
    p.drawPixmap(MarkRect(m_Row).topLeft(), m_MarkIcon);
}

bool CRS232Dia::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (int row = 0; row < kSettingRows; ++row) {
            // Only a change of the focused list moves the mark. Focus returning to the same list,
            // for instance after its popup closes, leaves the mark where it is.
            if (watched == m_lists[row] && m_focusList != row) {
                m_focusList = row;
                SetRow(row);
            }
        }
    }
    return CTempDia::eventFilter(watched, event);
}

void CRS232Dia::FocusList(int row)
{
    // m_focusList is updated before setFocus, so the resulting focus event does not move the mark
    // a second time.
    if (m_focusList != row) {
        m_focusList = row;
        SetRow(row);
    }
    m_lists[row]->setFocus();
}

void CRS232Dia::Turn(int16_t steps)
{
    if (m_ListOpen) {
        // A positive count moves up the list.
        const int index = Wrap(m_Values[m_Row] - steps, kWrapCounts[m_Row]);
        // List and m_Values change together. With 19200 (index 3), one positive step gives index
        // 2, 9600; from index 0 it wraps to 5, 115200.
        m_lists[m_Row]->setCurrentIndex(index);
        m_Values[m_Row] = index;
        return;
    }
    RedrawMark();
    // If this reaches a button row while another list than flow control has the focus, FocusList
    // below puts the mark on row 4; the next step in that direction then reaches the button.
    m_Row = Wrap(m_Row - steps, kRowCount);
    RedrawMark();
    // Cancel and OK have no list of their own: the flow-control list takes
    // the focus, and when it did not have it its notification puts the mark
    // on its row.
    FocusList(m_Row < kSettingRows ? m_Row : kSettingRows - 1);
}

void CRS232Dia::Push()
{
    if (m_Row == kCancelRow) {
        OnCancel();
        return;
    }
    if (m_Row == kOKRow) {
        OnOK();
        return;
    }
    CRowComboBox* list = m_lists[m_Row];
    // A popup closed by other means has already reset the flag through OnCloseUp, so the next push
    // opens the list again.
    m_ListOpen = !m_ListOpen;
    if (m_ListOpen) {
        list->showPopup();
        return;
    }
    if (m_Row >= 1)
        m_Values[m_Row] = list->currentIndex();
    m_TakeNextChange = 0;
    // The row is kept in a local because a focus event during the close could change m_Row through
    // SetRow.
    const int row = m_Row;
    list->hidePopup();
    m_lists[row]->setCurrentIndex(m_Values[row]);
}

void CRS232Dia::OnSelChange()
{
    if (m_Row < 0 || m_Row >= kSettingRows)
        return;
    CRowComboBox* list = m_lists[m_Row];
    if (m_TakeNextChange && list->currentIndex() >= 0)
        m_Values[m_Row] = list->currentIndex();
    else
        // A choice that is not taken (the first after a knob close) must not
        // stay on show: what the list shows is what OK writes.
        list->setCurrentIndex(m_Values[m_Row]);
    // Set again on both paths, so one knob close discards at most one choice.
    m_TakeNextChange = 1;
}

void CRS232Dia::OpenRow(int32_t row)
{
    RedrawMark();
    m_Row = row;
    RedrawMark();
    m_ListOpen = 1;
}

void CRS232Dia::SetRow(int32_t row)
{
    RedrawMark();
    m_Row = row;
    RedrawMark();
}

void CRS232Dia::OnCloseUp()
{
    m_ListOpen = 0;
}

void CRS232Dia::OnOK()
{
    CioHandle io;
    ioHandle_st settings{};
    // The record is read afresh and only the five fields of this port are replaced, so the other
    // port keeps what is stored now, not what was stored when the dialog opened.
    io.GetIOSettings(&settings, 0);
    rs232_st port = settings.rs232[m_Port];
    port.baudRate = kBaudRates[m_Values[0]];
    port.parity = kParities[m_Values[1]];
    port.dataBits = kDataBits[m_Values[2]];
    port.stopBits = kStopBits[m_Values[3]];
    port.flowControl = kFlows[m_Values[4]];
    settings.rs232[m_Port] = port;
    io.SetIOSettings(&settings, 0);
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

void CRS232Dia::OnCancel()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

// --- the knob --------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CRS232RPGHandler, CRPGHandler)

CRS232RPGHandler::CRS232RPGHandler(CRS232Dia* dialog) : m_pDialog(dialog)
{
    m_pDialog->SetTakeNextChange(true);
}

void CRS232RPGHandler::Turn(int16_t steps)
{
    AcknowledgeOwn();
    m_pDialog->Turn(steps);
}

void CRS232RPGHandler::Push()
{
    AcknowledgeOwn();
    // Cancel and OK pop this handler's context and delete the handler.
    m_pDialog->Push();
}

void PushRS232Dialog(uint16_t port)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    auto* dialog = new CRS232Dia(GetPhrase(port == 0 ? phrase::kRsTitlePortA : phrase::kRsTitlePortB), port);
    // The handler holds a plain pointer to the dialog, so both go onto the stack in one context
    // and the dialog must last as long as the handler uses it.
    app->m_DialogStack.Push(dialog, new CDummySKeyHandler, new CDummyHKeyHandler, new CRS232RPGHandler(dialog));
}
