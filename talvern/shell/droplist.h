// A drop-down list as the instrument's dialogs use it. Qt's own pop-up list
// takes the keyboard and the mouse while it is open, so that the front
// panel's keys and knob, which the dialog's handlers answer, would reach
// nothing; this list drops down as a window of its own that takes neither
// the input focus nor the keyboard. While it is open the handlers move the
// list's current entry (the open list follows it) and close it. A click on
// an entry chooses it (activated) and closes the list; a click anywhere else
// closes it. The open list stays on the screen: below its field, or above it
// where there is no room below.
#pragma once

#include <QComboBox>

class QListView;

class CDropDownList : public QComboBox {
public:
    explicit CDropDownList(QWidget* parent);
    ~CDropDownList() override;

    void showPopup() override;
    void hidePopup() override;
    bool IsDroppedDown() const;
    // The open list's window; null before the list first dropped down.
    QListView* GetDroppedList() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FollowCurrent();
    QRect DropPlace() const;

    QListView* m_list = nullptr;
};
