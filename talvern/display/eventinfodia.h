// The event info box: a small captioned pane beside the event table that
// shows one status line about the event or position selected there (type,
// a phrase and the distance with its unit). The line is the pane's caption;
// the pane has no controls.
#pragma once

#include "talvern/shell/childdia.h"

#include <QString>

#include <cstdint>

class CEventInfoDia : public CChildDia {
public:
    static constexpr uint16_t kTemplateId = 121;
    static constexpr int32_t kPaneLeft = 180, kPaneTop = 346, kPaneWidth = 174, kPaneHeight = 112;

    explicit CEventInfoDia(QWidget* parent);

    // The status line ("" for an empty table).
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_caption; }

    void OnOK() override {}
    void OnCancel() override {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QString m_caption;
};
