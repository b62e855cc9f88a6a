// Base of the permanent panes of the main frame (parameter bar, trace view,
// overview, read-outs, label panel, event table, message line ...).
//
// A pane is created at once as a child of its parent (the frame), placed
// where its template says, and keeps that rectangle in the parent's client
// coordinates (screen coordinates without a parent; such a pane is a window
// of its own). OK and Cancel do nothing. The class has no Q_OBJECT of its
// own and reports the framework's dialog class.
#pragma once

#include <QDialog>

#include <cstdint>

// A window rectangle as the instrument keeps it: right and bottom lie just
// outside.
struct PaneRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const PaneRect&) const = default;
};

class CChildDia : public QDialog {
public:
    CChildDia(uint16_t templateId, QWidget* parent);
    ~CChildDia() override;

    // Keeps the pane's present window rectangle.
    void SaveRect();
    // Moves the pane back to the kept rectangle and repaints it.
    void RestoreRect();
    PaneRect GetPaneRect() const { return m_rect; }
    // Keeps `rect` as the pane's rectangle and moves the pane there.
    void MovePane(const PaneRect& rect);

    uint16_t GetTemplateId() const { return m_nIDTemplate; }
    QWidget* GetParentWindow() const { return m_pParent; }

    virtual void OnOK();
    virtual void OnCancel();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    // `rect` placed in the parent's client coordinates, or the screen's.
    void Place(const PaneRect& rect);

private:
    QWidget* m_pParent;
    PaneRect m_rect;
    uint16_t m_nIDTemplate;
};
