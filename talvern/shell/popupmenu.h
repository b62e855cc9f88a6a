// One popup menu of the soft keys, or one of its submenus: a QMenu whose
// items are addressed as the instrument addresses them, by command id (in
// this menu and its submenus) or, for submenus, by position.
//
// Every command item can carry a check mark. The check marks are the
// menu's own state: Qt toggles a checkable item when it is chosen, so the
// opener puts the kept marks back (RestoreCheckMarks) before the command
// runs. Disabled items stay reachable by the keys and the knob, as on the
// instrument, but cannot be chosen.
//
// A menu stays on the instrument's 640 x 480 screen, left of the soft-key
// panel; a submenu without room on its menu's right opens on its left.
//
// The slot items of the Close and Current Trace submenus and the colour
// samples of the Trace Colour submenu are owner-drawn: their measuring and
// drawing belong to the main frame (CMenuItemPainter).
#pragma once

#include <QColor>
#include <QMenu>
#include <QPalette>
#include <QRect>

#include <cstdint>

class QPainter;

// What the frame is told to draw: one owner-drawn item.
struct MenuDrawItem {
    QPainter* painter = nullptr;
    QRect rect;            // the item's, in the menu
    bool selected = false;
    QPalette palette;      // the menu's: highlight and menu colours
    int checkMarkWidth = 0;
};

// The main frame's side of the owner-drawn items.
class CMenuItemPainter {
public:
    virtual ~CMenuItemPainter() = default;
    virtual QSize OnMeasureMenuItem(uint32_t id, const QFont& font) = 0;
    virtual void OnDrawMenuItem(uint32_t id, const MenuDrawItem& item) = 0;
};

class CPopupMenu : public QMenu {
    Q_OBJECT
public:
    // What the owner-drawn items of this menu show.
    enum class OwnerDraw { None, Slots, Colours };

    explicit CPopupMenu(QWidget* parent = nullptr);

    // The command of an item; 0 for a separator or a submenu.
    static uint32_t CommandOf(const QAction* action);
    // The item of command `id` here or in a submenu; null when none is.
    QAction* FindCommand(uint32_t id) const;
    // The submenu at `position` (separators count); null when there is none.
    CPopupMenu* Submenu(int position) const;
    QAction* ItemAt(int position) const;

    // By command: false when this menu has no such item (nothing changes).
    bool CheckItem(uint32_t id, bool checked);
    bool EnableItem(uint32_t id, bool enabled);
    bool SetItemText(uint32_t id, const QString& text);
    bool IsChecked(uint32_t id) const;
    bool IsEnabled(uint32_t id) const;
    // A submenu's entry by position, greyed or enabled.
    bool EnableSubmenu(int position, bool enabled);

    // Every item's check mark as the menu keeps it.
    void RestoreCheckMarks();

    OwnerDraw GetOwnerDraw() const { return m_ownerDraw; }
    void SetOwnerDraw(OwnerDraw kind) { m_ownerDraw = kind; }
    // The item an owner-drawn menu draws at `rect`; null for any other.
    QAction* OwnerDrawnItemAt(const QRect& rect) const;

    // The style of every popup menu (one per process).
    static QStyle* MenuStyle();
    // The frame that measures and draws the owner-drawn items; null: they
    // stay blank.
    static void SetItemPainter(CMenuItemPainter* painter);
    static CMenuItemPainter* ItemPainter();

    // Adds a command item (checkable, unchecked, enabled).
    QAction* AddCommand(uint32_t id, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    OwnerDraw m_ownerDraw = OwnerDraw::None;
};
