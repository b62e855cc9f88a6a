// The user interface's boxes with one OK button: every such box of TALVERN
// goes through ShowOkBox, modal over the main window, with the exclamation
// icon, or is a COkBox of its own.
//
// Tests answer the boxes instead of a user: with an answerer set, the box is
// not shown and the answerer gets its text and caption.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

// A box with one OK button as the instrument shows it: its caption drawn in
// a caption bar (the screen has no window manager), centred on the screen
// left of the soft-key panel, and answered from the front panel. While it is
// shown it has every key: Enter (the knob's push), Return, Space and Escape
// press OK, the others are held back, so nothing beneath it acts; a knob
// turn is acknowledged and moves nothing.
class COkBox : public QMessageBox {
public:
    COkBox(Icon icon, const QString& text, const QString& caption, QWidget* parent);
    ~COkBox() override;

    // The box on top of the others while shown; null when none is.
    static COkBox* Current();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    COkBox* m_below = nullptr;
    bool m_shown = false;
};

// Shows the box and returns when it is closed; inside the box's loop the
// data-model events wait (CModalScope).
void ShowOkBox(const QString& text, const QString& caption);

using OkBoxAnswerer = std::function<void(const QString& text, const QString& caption)>;
// The answerer in place of the box (empty: the box is shown again); returns
// the previous one.
OkBoxAnswerer SetOkBoxAnswerer(OkBoxAnswerer answerer);
