#include "talvern/shell/popupmenu.h"

#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/shellapp.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace {

constexpr char kCommandProperty[] = "otdrCommand";
constexpr char kCheckedProperty[] = "otdrChecked";

CMenuItemPainter* g_painter = nullptr;

// The instrument's menus in Qt's style: a disabled item can be the current
// one (the knob walks over it), an item without its check mark shows no
// empty box, and the owner-drawn items are the frame's.
class CMenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_MenuItem && g_painter) {
            const auto* menu = qobject_cast<const CPopupMenu*>(widget);
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            // Owner-drawn items have no text; the closing item has one.
            if (menu && item && menu->GetOwnerDraw() != CPopupMenu::OwnerDraw::None &&
                item->menuItemType == QStyleOptionMenuItem::Normal && item->text.isEmpty()) {
                const QSize measured = g_painter->OnMeasureMenuItem(ItemId(*menu, *item), item->font);
                // As the system does, the check-mark column comes on top.
                return QSize(measured.width() + CheckMarkWidth(option, widget), measured.height());
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const auto* menu = qobject_cast<const CPopupMenu*>(widget);
        if (menu && g_painter) {
            if (QAction* action = menu->OwnerDrawnItemAt(item->rect)) {
                MenuDrawItem draw;
                draw.painter = painter;
                draw.rect = item->rect;
                draw.selected = item->state & State_Selected;
                draw.palette = item->palette;
                draw.checkMarkWidth = CheckMarkWidth(option, widget);
                painter->save();
                g_painter->OnDrawMenuItem(CPopupMenu::CommandOf(action), draw);
                painter->restore();
                return;
            }
        }
        if ((item->state & State_Selected) && !(item->state & State_Enabled)) {
            // The knob can rest on a grey item: its mark must show there too,
            // with the grey text light enough to read on it.
            painter->fillRect(item->rect, item->palette.brush(QPalette::Active, QPalette::Highlight));
            QStyleOptionMenuItem grey(*item);
            grey.state &= ~State_Selected;
            if (grey.checkType == QStyleOptionMenuItem::NonExclusive && !grey.checked)
                grey.checkType = QStyleOptionMenuItem::NotCheckable;
            grey.palette.setColor(QPalette::Disabled, QPalette::Text, QColor(200, 200, 200));
            grey.palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(200, 200, 200));
            grey.palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(200, 200, 200));
            grey.palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
            QProxyStyle::drawControl(element, &grey, painter, widget);
            return;
        }
        if (item->checkType == QStyleOptionMenuItem::NonExclusive && !item->checked) {
            QStyleOptionMenuItem plain(*item);
            plain.checkType = QStyleOptionMenuItem::NotCheckable;
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    static uint32_t ItemId(const CPopupMenu& menu, const QStyleOptionMenuItem& item)
    {
        // While the menu is laid out its items have no place yet (asking for
        // one lays it out again): the items of one owner-drawn menu measure
        // alike, so the first one answers.
        (void)item;
        for (QAction* action : menu.actions()) {
            const uint32_t id = CPopupMenu::CommandOf(action);
            if (id != 0 && action->text().isEmpty())
                return id;
        }
        return 0;
    }
    int CheckMarkWidth(const QStyleOption* option, const QWidget* widget) const
    {
        return pixelMetric(PM_IndicatorWidth, option, widget);
    }
};

}  // namespace

CPopupMenu::CPopupMenu(QWidget* parent) : QMenu(parent)
{
    setStyle(MenuStyle());
    // Consecutive separators would show as one; the instrument shows each.
    setSeparatorsCollapsible(false);
}

void CPopupMenu::showEvent(QShowEvent* event)
{
    QMenu::showEvent(event);
    // The system keeps a menu on its screen, which may be larger than the
    // instrument's: kept on the instrument's screen, left of the soft keys.
    CShellApp* app = GetShellApp();
    QWidget* main = app ? app->m_pMainWnd : nullptr;
    if (!main)
        return;
    const QPoint origin = main->mapToGlobal(QPoint(0, 0));
    QRect place = geometry().translated(-origin);
    bool mayCoverPanel = false;
    const auto* parentMenu = qobject_cast<const QMenu*>(QApplication::activePopupWidget());
    if (place.right() >= kSoftKeyPanelLeft && parentMenu && parentMenu != this) {
        // A submenu opens to the left of its menu where the right has no
        // room, unless it would lie over another open menu of the chain (a
        // third level over the first, whose items would vanish): it then
        // stays on the right, over the soft keys' labels, which show again
        // when it closes.
        QRect left = place;
        left.moveRight(parentMenu->geometry().translated(-origin).left() - 1);
        left = KeepOnScreen(left);
        bool coversMenu = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != this && w != parentMenu && qobject_cast<QMenu*>(w) && w->isVisible() &&
                w->geometry().translated(-origin).intersects(left))
                coversMenu = true;
        }
        if (coversMenu)
            mayCoverPanel = true;
        else
            place = left;
    }
    place = KeepOnScreen(place, mayCoverPanel);
    if (place.topLeft() != geometry().topLeft() - origin)
        move(origin + place.topLeft());
}

QStyle* CPopupMenu::MenuStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new CMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

void CPopupMenu::SetItemPainter(CMenuItemPainter* painter)
{
    g_painter = painter;
}

CMenuItemPainter* CPopupMenu::ItemPainter()
{
    return g_painter;
}

uint32_t CPopupMenu::CommandOf(const QAction* action)
{
    return action ? action->property(kCommandProperty).toUInt() : 0;
}

QAction* CPopupMenu::AddCommand(uint32_t id, const QString& text)
{
    QAction* action = addAction(text);
    action->setProperty(kCommandProperty, id);
    action->setProperty(kCheckedProperty, false);
    action->setCheckable(true);
    return action;
}

QAction* CPopupMenu::FindCommand(uint32_t id) const
{
    if (id == 0)
        return nullptr;
    for (QAction* action : actions()) {
        if (CommandOf(action) == id)
            return action;
        if (auto* sub = qobject_cast<CPopupMenu*>(action->menu())) {
            if (QAction* found = sub->FindCommand(id))
                return found;
        }
    }
    return nullptr;
}

QAction* CPopupMenu::ItemAt(int position) const
{
    const QList<QAction*> items = actions();
    return position >= 0 && position < items.size() ? items[position] : nullptr;
}

CPopupMenu* CPopupMenu::Submenu(int position) const
{
    QAction* item = ItemAt(position);
    return item ? qobject_cast<CPopupMenu*>(item->menu()) : nullptr;
}

bool CPopupMenu::CheckItem(uint32_t id, bool checked)
{
    QAction* action = FindCommand(id);
    if (!action)
        return false;
    action->setProperty(kCheckedProperty, checked);
    action->setChecked(checked);
    return true;
}

bool CPopupMenu::EnableItem(uint32_t id, bool enabled)
{
    QAction* action = FindCommand(id);
    if (!action)
        return false;
    action->setEnabled(enabled);
    return true;
}

bool CPopupMenu::SetItemText(uint32_t id, const QString& text)
{
    QAction* action = FindCommand(id);
    if (!action)
        return false;
    action->setText(text);
    return true;
}

bool CPopupMenu::IsChecked(uint32_t id) const
{
    const QAction* action = FindCommand(id);
    return action && action->property(kCheckedProperty).toBool();
}

bool CPopupMenu::IsEnabled(uint32_t id) const
{
    const QAction* action = FindCommand(id);
    return action && action->isEnabled();
}

bool CPopupMenu::EnableSubmenu(int position, bool enabled)
{
    QAction* item = ItemAt(position);
    if (!item || !item->menu())
        return false;
    item->setEnabled(enabled);
    return true;
}

void CPopupMenu::RestoreCheckMarks()
{
    for (QAction* action : actions()) {
        if (CommandOf(action) != 0)
            action->setChecked(action->property(kCheckedProperty).toBool());
        if (auto* sub = qobject_cast<CPopupMenu*>(action->menu()))
            sub->RestoreCheckMarks();
    }
}

QAction* CPopupMenu::OwnerDrawnItemAt(const QRect& rect) const
{
    if (m_ownerDraw == OwnerDraw::None || !rect.isValid())
        return nullptr;
    for (QAction* action : actions()) {
        if (CommandOf(action) != 0 && action->text().isEmpty() && actionGeometry(action) == rect)
            return action;
    }
    return nullptr;
}
