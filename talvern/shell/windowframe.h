// Borders and caption bars as the program draws them. The instrument's
// screen has no window manager, so a title given to a window is never shown
// unless the program draws it: every captioned window draws the same bar,
// white bold text on dark blue, above its client area.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPainter;
class QRect;

// The caption bar across `bar` with `text` on it; a long text is drawn
// smaller to fit (down to 8 pixels, where it is cut off at the bar's end).
void PaintCaptionBar(QPainter& p, const QRect& bar, const QString& text);
// The one-pixel black border round `window` and, with a caption, the caption
// bar with it just inside the border at the top.
void PaintWindowFrame(QPainter& p, const QRect& window, const QString* caption);
// The caption bar's font: the widget's, bold, 12 pixels.
QFont CaptionFont(const QFont& base);

// Raises `window` and then the shown windows it owns (its dialogs and boxes)
// over it, in the order they were made: there is no window manager to keep
// a dialog above the main window it belongs to.
void RaiseWithItsWindows(QWidget& window);

// The window a stacked dialog stands in: a top-level window of the main
// window's with a one-pixel border and, when the template has one, a caption
// bar showing the dialog's title; the dialog itself is its client area.
class CDialogFrame : public QWidget {
public:
    CDialogFrame(QWidget* mainWindow, bool caption);
    ~CDialogFrame() override;

    bool HasCaption() const { return m_caption; }
    // Where the client area starts in the frame.
    QPoint ClientOrigin() const;
    void SetCaptionText(const QString& text);
    const QString& GetCaptionText() const { return m_text; }
    // Told when the frame goes first, so that its client does not delete it
    // a second time.
    void SetOnDestroyed(std::function<void()> gone) { m_gone = std::move(gone); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_caption;
    QString m_text;
    std::function<void()> m_gone;
};
