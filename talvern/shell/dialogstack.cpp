/*
 * Keeps the contexts in a vector whose last element is the head, and mirrors that head into the
 * app's four current pointers. Push works the other way round: it writes the objects passed to
 * those pointers, then copies all four into the new entry, which is how null arguments inherit.
 * Pop and the Replace methods go by the entry's ownership flags when they delete.
 */
#include "talvern/shell/dialogstack.h"

#include "talvern/shell/handlers.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QWidget>

CDialogStack::CDialogStack(CShellApp& app) : m_app(app)
{
    m_entries.reserve(10);
}

CDialogStack::~CDialogStack()
{
    for (DialogStackEntry* e : m_entries)
        delete e;
}

const DialogStackEntry* CDialogStack::GetEntry(int i) const
{
    if (i < 0 || i >= GetCount())
        return nullptr;
    // With three entries, i = 0 reads index 2 and i = 2 reads index 0, the root.
    return m_entries[m_entries.size() - 1 - static_cast<std::size_t>(i)];
}

void CDialogStack::MirrorHead()
{
    const DialogStackEntry* head = m_entries.empty() ? nullptr : m_entries.back();
    m_app.m_pCurrentDialog = head ? head->dialog : nullptr;
    m_app.m_pCurrentSKeyHandler = head ? head->softKeys : nullptr;
    m_app.m_pCurrentHKeyHandler = head ? head->hardKeys : nullptr;
    m_app.m_pCurrentRPGHandler = head ? head->knob : nullptr;
}

void CDialogStack::Push(QWidget* dialog, CSKeyHandler* softKeys, CHKeyHandler* hardKeys, CRPGHandler* knob)
{
    auto* entry = new DialogStackEntry;
    if (dialog) {
        m_app.m_pCurrentDialog = dialog;
        entry->ownsDialog = 1;
    }
    if (softKeys) {
        m_app.m_pCurrentSKeyHandler = softKeys;
        entry->ownsSoftKeys = 1;
        softKeys->ShowLabels();
    }
    if (hardKeys) {
        m_app.m_pCurrentHKeyHandler = hardKeys;
        entry->ownsHardKeys = 1;
        hardKeys->Activate();
    }
    if (knob) {
        m_app.m_pCurrentRPGHandler = knob;
        entry->ownsKnob = 1;
        knob->Activate();
    }
    // Pushing only a knob handler copies the dialog and key handlers from below with their flags
    // left at 0, so the matching pop deletes just the knob handler.
    entry->dialog = m_app.m_pCurrentDialog;
    entry->softKeys = m_app.m_pCurrentSKeyHandler;
    entry->hardKeys = m_app.m_pCurrentHKeyHandler;
    entry->knob = m_app.m_pCurrentRPGHandler;
    m_entries.push_back(entry);
}

// Leaves the dialog alone, which Pop handles itself. Clearing flags and pointers means a second
// call on the entry deletes nothing.
void CDialogStack::DeleteOwnedHandlers(DialogStackEntry& entry)
{
    if (entry.ownsSoftKeys)
        delete entry.softKeys;
    if (entry.ownsHardKeys)
        delete entry.hardKeys;
    if (entry.ownsKnob)
        delete entry.knob;
    entry.ownsSoftKeys = entry.ownsHardKeys = entry.ownsKnob = 0;
    entry.softKeys = nullptr;
    entry.hardKeys = nullptr;
    entry.knob = nullptr;
}

void CDialogStack::FreeRootHandlers()
{
    if (m_entries.empty())
        return;
    DeleteOwnedHandlers(*m_entries.front());
    // Only when the root is also the head do the app's pointers mirror it; refreshing them turns
    // the three handler pointers null and keeps the dialog.
    if (m_entries.size() == 1)
        MirrorHead();
}

void CDialogStack::Pop(int32_t relabel)
{
    if (m_entries.size() <= 1)
        return;
    DialogStackEntry* entry = m_entries.back();
    m_entries.pop_back();
    if (entry->ownsDialog && entry->dialog) {
        entry->dialog->hide();
        entry->dialog->deleteLater();
    }
    DeleteOwnedHandlers(*entry);
    delete entry;

    MirrorHead();
    if (relabel != 0 && m_app.m_pCurrentSKeyHandler) {
        if (CSKeyPanel* panel = m_app.GetSKeyPanel())
            panel->SetLabels(m_app.m_pCurrentSKeyHandler->GetLabelPage());
    }
    if (m_app.m_pCurrentRPGHandler)
        m_app.m_pCurrentRPGHandler->Activate();
    if (m_app.m_pCurrentSKeyHandler)
        m_app.m_pCurrentSKeyHandler->ShowLabels();
}

void CDialogStack::PopToRoot()
{
    for (int n = GetCount(); n > 1; --n)
        Pop(1);
}

void CDialogStack::ReplaceSoftKeyHandler(CSKeyHandler* softKeys)
{
    if (!m_entries.empty()) {
        DialogStackEntry* head = m_entries.back();
        // Passing the handler already in place deletes nothing and keeps its flag, so an inherited
        // one still belongs to the entry below. Unlike in Push, null does not inherit: it leaves
        // the head without a handler.
        if (head->softKeys != softKeys) {
            if (head->ownsSoftKeys)
                delete head->softKeys;
            head->ownsSoftKeys = softKeys ? 1 : 0;
        }
        head->softKeys = softKeys;
    }
    m_app.m_pCurrentSKeyHandler = softKeys;
    if (softKeys)
        softKeys->ShowLabels();
}

void CDialogStack::ReplaceHardKeyHandler(CHKeyHandler* hardKeys)
{
    if (!m_entries.empty()) {
        DialogStackEntry* head = m_entries.back();
        if (head->hardKeys != hardKeys) {
            if (head->ownsHardKeys)
                delete head->hardKeys;
            head->ownsHardKeys = hardKeys ? 1 : 0;
        }
        head->hardKeys = hardKeys;
    }
    m_app.m_pCurrentHKeyHandler = hardKeys;
}

void CDialogStack::ReplaceKnobHandler(CRPGHandler* knob)
{
    if (!m_entries.empty()) {
        DialogStackEntry* head = m_entries.back();
        if (head->knob != knob) {
            if (head->ownsKnob)
                delete head->knob;
            head->ownsKnob = knob ? 1 : 0;
        }
        head->knob = knob;
    }
    m_app.m_pCurrentRPGHandler = knob;
    if (knob)
        knob->Activate();
}
