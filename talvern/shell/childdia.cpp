/*
 * Converts between Qt rectangles and the frame's PaneRect, and places a pane by it. The
 * constructor places and shows the pane, then saves what it really got; later MovePane stores a
 * rectangle and hands it to Place, and RestoreRect replays the stored one.
 */
#include "talvern/shell/childdia.h"

#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/shellapp.h"

namespace {

PaneRect FromQRect(const QRect& r)
{
    // QRect::right() is left + width - 1, so the outer edge is summed instead: left 10 and width
    // 20 give right 30, not 29.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

CChildDia::CChildDia(uint16_t templateId, QWidget* parent)
    : QDialog(parent), m_pParent(parent), m_nIDTemplate(templateId)
{
    // Drops the dialog's window flag, so the pane is embedded in its parent.
    if (parent)
        setWindowFlags(Qt::Widget);
    setModal(false);
    const QRect place = DialogTemplateRect(templateId);
    if (!place.isNull()) {
        QRect r = place;
        if (!parent) {
            // Without a parent the template's place is taken in the main window.
            CShellApp* app = GetShellApp();
            if (app && app->m_pMainWnd)
                r.moveTopLeft(app->m_pMainWnd->mapToGlobal(place.topLeft()));
        }
        Place(FromQRect(r));
    }
    show();
    SaveRect();
}

CChildDia::~CChildDia() = default;

void CChildDia::Place(const PaneRect& rect)
{
    const QRect r(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (isWindow()) {
        // The rectangle is the whole window, frame included.
        const QPoint frame = geometry().topLeft() - frameGeometry().topLeft();
        // setGeometry takes the area inside the frame. With a frame offset of 4, 30 and 8 by 34
        // pixels of frame in all, 200 by 100 at 0, 0 becomes 192 by 66 at 4, 30.
        setGeometry(r.translated(frame).adjusted(0, 0, -(frameGeometry().width() - width()),
                                                 -(frameGeometry().height() - height())));
    } else {
        setGeometry(r);
    }
}

void CChildDia::SaveRect()
{
    QRect r = isWindow() ? frameGeometry() : geometry();
    if (m_pParent && isWindow())
        r.moveTopLeft(m_pParent->mapFromGlobal(r.topLeft()));
    m_rect = FromQRect(r);
}

void CChildDia::RestoreRect()
{
    const PaneRect kept = m_rect;
    MovePane(kept);
    update();
}

void CChildDia::MovePane(const PaneRect& rect)
{
    m_rect = rect;
    if (m_pParent && isWindow()) {
        const QPoint g = m_pParent->mapToGlobal(QPoint(rect.left, rect.top));
        Place({g.x(), g.y(), g.x() + rect.right - rect.left, g.y() + rect.bottom - rect.top});
    } else {
        Place(rect);
    }
}

void CChildDia::OnOK() {}
void CChildDia::OnCancel() {}
