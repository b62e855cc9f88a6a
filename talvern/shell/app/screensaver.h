// The screen saver: a dark picture over the whole frame, with the
// instrument's name wandering over it so that no part of the screen stays
// lit. It ends on any key, click or wheel turn; the main loop ends it on a
// knob turn with a synthetic Shift key, as it would end a screen-saver
// program.
#pragma once

#include <QWidget>

#include <cstdint>

class CScreenSaver : public QWidget {
public:
    explicit CScreenSaver(QWidget* frame);
    ~CScreenSaver() override;

    // Covers the frame (again, when it runs already).
    void Start();
    void End();
    bool IsRunning() const { return isVisible(); }
    // Where the name stands now.
    QPoint GetTextPosition() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Step();

    QPoint m_text{40, 40};
    QPoint m_velocity{3, 2};
    uint32_t m_timer = 0;
};
