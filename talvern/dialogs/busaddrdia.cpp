/*
 * Lets the user pick the instrument's bus address, with a scroll bar and an OK button or with the
 * knob alone. PushBusAddressDialog builds one of the two forms and puts it on the shell's dialog
 * stack with a knob handler that points back to it. Arrow clicks and knob turns both end in
 * ChangeAddress, which limits the value and refreshes the label; OnOK then writes it to the I/O
 * handle and the device settings and pops the dialog. InitControls fills the label and, where
 * there is one, the OK button, so it has to run after they are made.
 */
#include "talvern/dialogs/busaddrdia.h"

#include "dravisk/model/iohandle.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"

#include <QInputDevice>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

CQMIBAddressDia::CQMIBAddressDia() : CQMIBAddressDia(kTemplateId) {}

CQMIBAddressDia::CQMIBAddressDia(uint16_t templateId) : CTempDia(templateId)
{
    m_number = new QLabel(this);
    m_number->setGeometry(20, 20, 60, 24);
    m_number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_number->show();
    BringWindowToTop();
    // The scroll form runs InitControls itself, once its button exists.
    if (templateId == kTemplateId)
        InitControls();
}

CQMIBAddressDia::~CQMIBAddressDia() = default;

void CQMIBAddressDia::InitControls()
{
    setWindowTitle(GetPhrase(phrase::kQmibTitle));
    if (m_okButton)
        m_okButton->setText(GetPhrase(phrase::kButtonOk));
    CioHandle io;
    // Unset (65535) is -1 as a signed address.
    m_Address = static_cast<int16_t>(io.GetQMIbAddr());
    m_number->setText(QString::asprintf("%d", m_Address));
}

QString CQMIBAddressDia::GetShownText() const
{
    return m_number->text();
}

void CQMIBAddressDia::ChangeAddress(int16_t step)
{
    // 16-bit addition, as the address field holds it.
    m_Address = static_cast<int16_t>(m_Address + step);
    // An unset address of -1 turned up by one gives 0 and lands on 1; turned down by one it gives
    // -2 and lands on 1 as well.
    if (m_Address < kLowest)
        m_Address = kLowest;
    if (m_Address > kHighest)
        m_Address = kHighest;
    m_number->setText(QString::asprintf("%d", m_Address));
}

void CQMIBAddressDia::OnOK()
{
    CioHandle().SetQMIbAddr(m_Address);
    // Without a shell the address has still reached the I/O handle, but the dialog is not popped.
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->m_DevIniData.StoreQMIBAddress(m_Address);
    app->m_DialogStack.Pop(1);
}

void CQMIBAddressDia::OnCancel()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

// --- the scroll form -------------------------------------------------------------

CQMIBAddressScrollDia::CQMIBAddressScrollDia() : CQMIBAddressDia(kTemplateId)
{
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setGeometry(86, 14, 16, 36);
    m_okButton = new QPushButton(this);
    m_okButton->setGeometry(116, 20, 70, 26);
    m_okButton->setAutoDefault(false);
    m_okButton->setFocusPolicy(Qt::NoFocus);
    connect(m_okButton, &QPushButton::clicked, this, [this] { OnOKButton(); });
    InitControls();
    // The bar's value is no address. It rests at 5, midway in the range, and both handlers below
    // bring it back there.
    m_scroll->setRange(0, 10);
    m_scroll->setValue(5);
    // Only the arrows count; the bar stays where it is, as a bar that is
    // never given a new position does.
    connect(m_scroll, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderSingleStepSub)
            OnVScroll(kLineUp, 0, m_scroll);
        else if (action == QAbstractSlider::SliderSingleStepAdd)
            OnVScroll(kLineDown, 0, m_scroll);
        // Qt has already moved the slider position but not yet the value when it emits
        // actionTriggered. Setting the position back cancels the move: the up arrow takes it from
        // 5 to 4 and this returns it to 5.
        m_scroll->setSliderPosition(m_scroll->value());
    });
    // Undoes a value change that came another way. The inner setValue emits the signal again, but
    // with 5, so it ends there.
    connect(m_scroll, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (value != 5)
            m_scroll->setValue(5);
    });
    m_scroll->show();
    m_okButton->show();
}

void CQMIBAddressScrollDia::OnVScroll(uint32_t code, uint32_t, QScrollBar*)
{
    if (code == kLineUp)
        ChangeAddress(1);
    else if (code == kLineDown)
        ChangeAddress(-1);
}

void CQMIBAddressScrollDia::OnOKButton()
{
    OnOK();
}

// --- the knob --------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CQMIBRPGHandler, CRPGHandler)

void CQMIBRPGHandler::Turn(int16_t steps)
{
    AcknowledgeOwn();
    m_pDialog->ChangeAddress(steps);
}

void CQMIBRPGHandler::Push()
{
    AcknowledgeOwn();
    // OK pops this handler's context and deletes the handler.
    m_pDialog->OnOK();
}

bool MousePresent()
{
    // The type must match exactly: a touch pad that Qt reports under its own type does not count
    // as a mouse.
    for (const QInputDevice* device : QInputDevice::devices())
        if (device->type() == QInputDevice::DeviceType::Mouse)
            return true;
    return false;
}

void PushBusAddressDialog(bool mousePresent)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    CQMIBAddressDia* dialog = mousePresent ? new CQMIBAddressScrollDia : new CQMIBAddressDia;
    app->m_DialogStack.Push(dialog, new CDummySKeyHandler, new CDummyHKeyHandler, new CQMIBRPGHandler(dialog));
}
