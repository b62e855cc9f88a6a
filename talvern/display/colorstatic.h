// The static texts of the panes under the traces.
//
// CStaticText is a plain text item that counts how often its text is set, so
// that a pane's write-if-changed rule can be seen from outside. CColorStatic
// keeps its own copy of the text (the label's own text stays empty) and
// paints it on the button face, or white on black while highlighted. Both
// draw a text too long for its place in a smaller font.
#pragma once

#include <QFont>
#include <QLabel>
#include <QRect>
#include <QString>

#include <cstdint>

class CStaticText : public QLabel {
public:
    explicit CStaticText(QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

    // Sets the text, also an unchanged one.
    virtual void SetWindowText(const QString& text);
    virtual QString GetWindowText() const { return text(); }
    // Texts set since construction.
    uint32_t GetSetTextCount() const { return m_setTextCount; }
    // The font the text is drawn in: the item's own, or a smaller one where
    // the text would not fit the item (a phrase, a translation's, longer
    // than the place the pane gives it), so that no letter is cut.
    QFont DrawnFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

    uint32_t m_setTextCount = 0;
};

// A text item of a pane's template: the id as its object name, `place` in
// dialog units, the template's text, shown (the pane is shown already).
CStaticText* CreateTemplateText(QWidget* pane, uint16_t id, const QRect& place, Qt::Alignment alignment,
                                const QString& text);

class CColorStatic : public CStaticText {
public:
    explicit CColorStatic(QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

    // Keeps the text and repaints at once, also when it is unchanged.
    void SetWindowText(const QString& text) override;
    QString GetWindowText() const override { return m_text; }
    // Inverse colours on or off, repainted at once.
    void Highlight();
    void RemoveHighlight();
    bool IsHighlighted() const { return m_highlight != 0; }
    // Paints since construction (tests: an unchanged text still repaints).
    uint32_t GetPaintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RepaintNow();

    QString m_text;
    int32_t m_highlight = 0;
    uint32_t m_paintCount = 0;
};
