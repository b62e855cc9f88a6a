// The message line: the one-line pane at the foot of the screen.
//
// It keeps a small stack of phrase ids and shows the newest; a free text of
// the message object (written by CCommunicate::MessageLine) is shown once,
// at the next repaint, over whatever the stack shows. Removing the newest id
// uncovers the one below it at the repaint after. A text too wide for the
// line is drawn whole in a smaller font (textfit.h); one too wide even then
// starts at the left edge and is cut at the right.
#pragma once

#include "dravisk/model/communicate.h"
#include "talvern/shell/childdia.h"

#include <QFont>
#include <QString>

#include <cstdint>

class CMessageLineDia : public CChildDia {
public:
    static constexpr uint16_t kTemplateId = 190;
    static constexpr uint16_t kFreeText = 65535;  // AddMessage: show the free text
    static constexpr int kMaxMessages = 10;
    static constexpr int kMaxFreeText = 50;  // characters of the free text shown
    static constexpr int kTextMargin = 2;    // pixels of the black box beside the text

    explicit CMessageLineDia(QWidget* parent);

    // Pushes phrase id unless it is on the stack already (on a full stack it
    // replaces the newest); kFreeText marks the free text for the next paint.
    void AddMessage(uint16_t id);
    // Takes id off the stack; an id that is not there changes nothing.
    void RemoveMessage(uint16_t id);

    uint16_t GetCount() const { return m_count; }
    // Entry i of the stack (1 the oldest); entry 0 is the free-text mark.
    uint16_t GetEntry(int i) const { return i >= 0 && i <= kMaxMessages ? m_entries[i] : 0; }
    // What the last paint drew; empty when it drew nothing.
    const QString& GetShownText() const { return m_shown; }
    // The font it was drawn in: the line's own, or a smaller one that fits.
    const QFont& GetShownFont() const { return m_shownFont; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CCommunicate m_comm;
    QRect m_client;
    int m_width = 0;
    int m_height = 0;
    uint16_t m_count = 0;
    uint16_t m_entries[kMaxMessages + 1] = {};
    QString m_shown;
    QFont m_shownFont;
};
