/*
 * Drops a combo box's entries down in a separate top-level list window that shares the field's
 * model. showPopup builds that window on first use, then places it and makes the field an event
 * filter on the whole application. The filter sees mouse presses in the program's widgets and
 * closes the list; hidePopup removes it again. FollowCurrent carries the field's index to the
 * list, both on opening and at each index change.
 */
#include "talvern/shell/droplist.h"

#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/shellapp.h"

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace {

// The screen the list must stay on: the main window's, else the display's.
QRect ScreenArea(const QWidget& w)
{
    if (CShellApp* app = GetShellApp(); app && app->m_pMainWnd)
        return {app->m_pMainWnd->mapToGlobal(QPoint(0, 0)), kScreenRect.size()};
    const QScreen* screen = w.screen();
    return screen ? screen->geometry() : QRect(QPoint(0, 0), kScreenRect.size());
}

}  // namespace

CDropDownList::CDropDownList(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, [this] { FollowCurrent(); });
}

CDropDownList::~CDropDownList()
{
    qApp->removeEventFilter(this);
}

bool CDropDownList::IsDroppedDown() const
{
    return m_list && m_list->isVisible();
}

void CDropDownList::showPopup()
{
    if (count() == 0)
        return;
    if (!m_list) {
        // A window of the field's, never active and without the focus.
        m_list = new QListView(this);
        // The flags turn the child into a top-level window, so the dialog's edges do not clip it,
        // yet it is still deleted with the field.
        m_list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        m_list->setAttribute(Qt::WA_ShowWithoutActivating);
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setFrameShape(QFrame::Box);
        m_list->setModel(model());
        m_list->setModelColumn(modelColumn());
        // The current entry of the field's own view, which a dialog may set
        // without a notice, is the open list's too.
        if (view() && view()->model() == model())
            m_list->setSelectionModel(view()->selectionModel());
        // The index is set and the list closed before the signals go out, so their receivers find
        // the new entry and IsDroppedDown() false.
        connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
            setCurrentIndex(index.row());
            hidePopup();
            emit activated(index.row());
            emit textActivated(itemText(index.row()));
        });
    }
    m_list->setGeometry(DropPlace());
    FollowCurrent();
    m_list->show();
    m_list->raise();
    qApp->installEventFilter(this);
}

void CDropDownList::hidePopup()
{
    qApp->removeEventFilter(this);
    if (m_list)
        m_list->hide();
}

void CDropDownList::FollowCurrent()
{
    if (!m_list)
        return;
    const QModelIndex index = model()->index(currentIndex(), modelColumn(), rootModelIndex());
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
}

// With rows 16 high, 10 shown and a frame of 1, the list is 162 high. Under a field at y 400, 20
// high, it would end at 581, past 479, so it goes above and spans 238 to 399.
QRect CDropDownList::DropPlace() const
{
    const int rows = std::min(count(), maxVisibleItems());
    const int rowHeight = std::max(m_list->sizeHintForRow(0), fontMetrics().height() + 2);
    const QSize size(width(), rows * rowHeight + 2 * m_list->frameWidth());
    const QRect screen = ScreenArea(*this);
    const QPoint below = mapToGlobal(QPoint(0, height()));
    QRect place(below, size);
    if (place.bottom() > screen.bottom())
        place.moveBottom(mapToGlobal(QPoint(0, 0)).y() - 1);
    place.moveTop(std::max(place.top(), screen.top()));
    place.moveLeft(std::max(screen.left(), std::min(place.left(), screen.right() + 1 - place.width())));
    return place;
}

bool CDropDownList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !IsDroppedDown())
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w == m_list || m_list->isAncestorOf(w))
        return false;
    // A click on the field itself closes the list instead of opening it again.
    hidePopup();
    // Only a press on the field is swallowed; other widgets still get theirs.
    return w == this;
}

void CDropDownList::hideEvent(QHideEvent* event)
{
    // The list is a window of its own and would stay up after its field is hidden.
    hidePopup();
    QComboBox::hideEvent(event);
}
