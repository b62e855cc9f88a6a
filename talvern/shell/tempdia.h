// Base of the dialogs pushed on the dialog stack with their handlers.
//
// A stacked dialog is modeless and lives exactly as long as its UI context:
// it is created (and shown) by its constructor with the main window as
// parent, pushed right after, and deleted when the context is popped. OK and
// Cancel do nothing (Enter, Escape and the window's close button included):
// closing is the dialog stack's business. A dialog that acts on OK or Cancel
// overrides OnOK or OnCancel.
//
// Subclasses without a Q_OBJECT of their own report "CTempDia" as their
// class name (metaObject()->className()).
#pragma once

#include <QDialog>

#include <cstdint>

class CTempDia : public QDialog {
    Q_OBJECT
public:
    explicit CTempDia(uint16_t templateId);
    ~CTempDia() override;

    uint16_t GetTemplateId() const { return m_nIDTemplate; }

    virtual void OnOK();
    virtual void OnCancel();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    uint16_t m_nIDTemplate;
};
