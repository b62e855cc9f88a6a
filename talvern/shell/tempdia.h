// Base of the dialogs pushed on the dialog stack with their handlers.
//
// A stacked dialog is modeless and lives exactly as long as its UI context:
// it is created (and shown) by its constructor, pushed right after, and
// deleted when the context is popped. OK and Cancel do nothing (Enter,
// Escape and the window's close button included): closing is the dialog
// stack's business. A dialog that acts on OK or Cancel overrides OnOK or
// OnCancel.
//
// The dialog is the client area of a window of the main window's
// (CDialogFrame), which draws the border and the caption bar with the
// dialog's title, as the system did around a dialog. The window stands
// where the dialog's template puts it (dialogtemplate.h), with the
// template's size, from before it is first shown.
//
// Subclasses without a Q_OBJECT of their own report "CTempDia" as their
// class name (metaObject()->className()).
#pragma once

#include <QDialog>

#include <cstdint>

class CDialogFrame;

class CTempDia : public QDialog {
    Q_OBJECT
public:
    explicit CTempDia(uint16_t templateId);
    ~CTempDia() override;

    uint16_t GetTemplateId() const { return m_nIDTemplate; }

    // The window on the screen, of which the dialog is the client area.
    CDialogFrame* Frame() const { return m_pFrame; }
    // The window's rectangle (border and caption bar included) in the main
    // window's client coordinates; MoveWindow puts it there, kept on the
    // screen and left of the soft-key panel.
    QRect GetWindowRect() const;
    void MoveWindow(const QRect& window);
    void BringWindowToTop();
    // The window shows and hides with the dialog.
    void setVisible(bool visible) override;

    virtual void OnOK();
    virtual void OnCancel();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceWindow(const QRect& window);

    uint16_t m_nIDTemplate;
    CDialogFrame* m_pFrame = nullptr;
    bool m_placing = false;
};
