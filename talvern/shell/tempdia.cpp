#include "talvern/shell/tempdia.h"

#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/windowframe.h"

#include <QEvent>

namespace {

// A template the table does not know gets a plain captioned window.
constexpr QSize kUnknownTemplateSize{300, 200};

QWidget* MainWindow()
{
    CShellApp* app = GetShellApp();
    return app ? app->m_pMainWnd : nullptr;
}

QPoint MainOrigin()
{
    QWidget* main = MainWindow();
    return main ? main->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
}

CDialogFrame* NewFrame(uint16_t templateId)
{
    const DialogTemplate* t = FindDialogTemplate(templateId);
    return new CDialogFrame(MainWindow(), t ? t->caption : true);
}

}  // namespace

CTempDia::CTempDia(uint16_t templateId) : QDialog(NewFrame(templateId)), m_nIDTemplate(templateId)
{
    m_pFrame = static_cast<CDialogFrame*>(parentWidget());
    m_pFrame->SetOnDestroyed([this] { m_pFrame = nullptr; });
    setWindowFlags(Qt::Widget);
    setModal(false);
    QRect window = DialogTemplateWindowRect(templateId);
    if (window.isNull())
        window = CentreOnScreen(WindowSizeFor(kUnknownTemplateSize, m_pFrame->HasCaption()));
    // Moved explicitly: a dialog left unmoved would centre itself when shown.
    move(m_pFrame->ClientOrigin());
    PlaceWindow(window);
    show();
}

CTempDia::~CTempDia()
{
    CDialogFrame* frame = m_pFrame;
    if (!frame)
        return;  // the window went first, with the main window
    m_pFrame = nullptr;
    frame->SetOnDestroyed(nullptr);
    frame->hide();
    // Out of the window before it goes, which would delete its children.
    setParent(nullptr);
    delete frame;
}

void CTempDia::PlaceWindow(const QRect& window)
{
    m_placing = true;
    const QPoint origin = m_pFrame->ClientOrigin();
    m_pFrame->setGeometry(QRect(MainOrigin() + window.topLeft(), window.size()));
    resize(window.width() - origin.x() - kWindowBorder, window.height() - origin.y() - kWindowBorder);
    m_placing = false;
}

QRect CTempDia::GetWindowRect() const
{
    if (!m_pFrame)
        return {};
    return m_pFrame->geometry().translated(-MainOrigin());
}

void CTempDia::MoveWindow(const QRect& window)
{
    if (m_pFrame)
        PlaceWindow(KeepOnScreen(window));
}

void CTempDia::BringWindowToTop()
{
    if (m_pFrame)
        m_pFrame->raise();
}

void CTempDia::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    if (!m_pFrame)
        return;
    m_pFrame->setVisible(visible);
    // A dialog shown takes the keys, as one does on the instrument's own
    // system: the screen has no window manager to give it the focus.
    if (visible)
        m_pFrame->activateWindow();
}

void CTempDia::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange && m_pFrame)
        m_pFrame->SetCaptionText(windowTitle());
    QDialog::changeEvent(event);
}

void CTempDia::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_placing || !m_pFrame)
        return;
    // A dialog that sizes itself takes its window along, still on the screen.
    const QRect window(GetWindowRect().topLeft(), WindowSizeFor(size(), m_pFrame->HasCaption()));
    PlaceWindow(KeepOnScreen(window));
}

void CTempDia::OnOK() {}
void CTempDia::OnCancel() {}
