// The help mode: the help viewer over the trace area at the topic of the
// last key or command, the front panel led into it by the help input
// filters (helphooks.h), and the way back.
//
// The viewer is a window of the program titled "OTDR Expert Mode" or "OTDR
// Easy Mode" that shows the help pages of the instrument's program folder:
// "C:\TALVERN\BIN\EXPERT.HLP" in Expert mode, "OTDREASY.HLP" (else
// "EASY.HLP") in the other modes. A page is HTML with one anchor per help
// topic, named by its number.
//
// While it is on, the help context is on top of the dialog stack: soft keys
// that do nothing, hard keys that leave the trace alone, and a knob that
// moves the viewer's selection. Alt+6 (soft key 6) ends it.
#pragma once

#include "talvern/shell/handlers.h"

#include <QTextBrowser>

#include <cstdint>

class CShellApp;

inline constexpr char kExpertHelpFile[] = "C:\\TALVERN\\BIN\\EXPERT.HLP";
inline constexpr char kEasyHelpFile[] = "C:\\TALVERN\\BIN\\OTDREASY.HLP";
inline constexpr char kBasicEasyHelpFile[] = "C:\\TALVERN\\BIN\\EASY.HLP";

// The Easy-mode topic of an Expert-mode topic; 0 for a topic without one.
uint32_t MapHelpContext(uint32_t topic);

class CHelpViewer : public QTextBrowser {
public:
    // Place on the screen: the trace area and the panes below it; the
    // soft-key column stays in sight.
    static constexpr int kLeft = 0, kTop = 0, kWidth = 556, kHeight = 480;

    explicit CHelpViewer(const QString& title);

    // Shows help file `localPath` at `topic` (0: from its start); false
    // when the file cannot be read.
    bool Open(const QString& localPath, uint32_t topic);
    uint32_t GetTopic() const { return m_topic; }
    const QString& GetFile() const { return m_file; }

protected:
    // Local files through the os layer's plain-file reader.
    QVariant loadResource(int type, const QUrl& name) override;
    // The knob's arrows come with the Tab key's scan code: they move the
    // selection from link to link; Enter shows the selected one.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_file;
    uint32_t m_topic = 0;
};

// The help command (the main frame's): help mode on, the filters in, the
// viewer at the help context's topic; on failure the help context is
// popped again ("Installing hook failed!", or error 127 when no viewer
// opened).
void RunHelpCommand(CShellApp& app);
// The end of the help mode (the end-of-help message): the viewer closed,
// the filters out, the help context popped, message 398 off the message
// line. Nothing while the help mode is off.
void LeaveHelpMode(CShellApp& app);

// The soft keys of the help context: none acts (label page 10).
class CHelpSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CHelpSKeyHandler)
public:
    CHelpSKeyHandler() { m_LabelPage = 10; }
    void OnSoftKey1() override {}
    void OnSoftKey2() override {}
    void OnSoftKey3() override {}
    void OnSoftKey4() override {}
    void OnSoftKey5() override {}
    void OnSoftKey6() override {}
};

// The knob of the help context: each turn message is one arrow key with the
// Tab key's scan code for the help viewer (up for a turn to the right),
// acknowledged after it is sent. No viewer in front: nothing is sent (an
// arrow to the instrument's window would turn this knob again).
class CTabRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CTabRPGHandler)
public:
    CTabRPGHandler() { m_Reserve = 0; }
    void Turn(int16_t steps) override;
};
