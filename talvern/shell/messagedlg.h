// The two boxes of the template "MESSAGEDLG", their text centred on the
// button face at 20, 122, 514 x 50 over the trace area (wrapped within the
// box, and smaller, where one line does not hold it):
//
// - the error box, modeless: it shows the text of the error number last
//   reported, beeps when it opens, and closes on the next key, left click,
//   command or end of help (which then go on to where they were going) or
//   knob turn (acknowledged, not turned), or when the main frame's popup
//   timer fires;
// - the busy box, modal: it shows a waiting phrase, runs the long operation
//   of that phrase once the phrase is on the screen, swallows the keys,
//   clicks and knob turns meanwhile, and closes itself.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>

inline constexpr QRect kMessageDlgRect{20, 122, 514, 50};
// Where a box's text goes inside it, and the font that fits `text` there:
// the box's own 14 pixels, smaller (down to 9) until the text, wrapped at
// its words, fits.
QRect MessageBoxTextRect();
QFont MessageBoxFont(const QFont& base, const QString& text);

// The help topic the error box gives error `error` (0: none).
uint32_t ErrorHelpContext(int32_t error);
// What the error box shows for `error`: its phrase; 403 with the pulse-width
// limits of the current hard keys, 469 and 480 with the self-test status
// (469 with status 0x3800000 as phrase 604).
QString ErrorBoxText(int32_t error);

class CErrorMessageDlg : public QWidget {
public:
    // Beeps, takes the error number and its help context and shows itself
    // over `parent` (the main window).
    explicit CErrorMessageDlg(QWidget* parent);
    ~CErrorMessageDlg() override;

    const QString& GetText() const { return m_text; }
    int32_t GetError() const { return m_error; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool IsShownBox() const;

    int32_t m_error = 0;
    QString m_text;
};

// How long the help's busy box stays after a viewer was opened afresh.
inline constexpr std::chrono::milliseconds kHelpViewerPause{5000};

class CBusyMessageDlg : public QDialog {
public:
    CBusyMessageDlg(uint16_t message, QWidget* parent);
    ~CBusyMessageDlg() override;

    // Runs the box modally until its operation has ended; 0.
    int Run();
    uint16_t GetMessage() const { return m_message; }
    // The busy box running now, null when none runs.
    static CBusyMessageDlg* Current();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void RunOperation();
    void Finish();

    uint16_t m_message;
    uint32_t m_pauseTimer = 0;  // the help's wait for its viewer, on the shell's clock
    bool m_started = false;
    bool m_finished = false;
};
