// The soft-key label panel beside the six soft keys: six buttons whose
// captions are the labels of a label page, each acting like its soft key
// when clicked.
//
// Pages 1..14 are fixed sets of phrases, some with live texts (the current
// trace's name, the four slots' names, the storage medium, the Easy-mode user
// keys, the macro halt/continue state); any other page blanks all six.
#pragma once

#include "dravisk/model/documentary.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/shell/childdia.h"

#include <QString>

#include <cstdint>

class QPushButton;

class CSKeyPanel : public CChildDia {
public:
    static constexpr uint16_t kTemplateId = 106;
    // Dialog items of the buttons of soft keys 1..6.
    static constexpr int kButtonItems[6] = {189, 190, 191, 192, 193, 122};

    explicit CSKeyPanel(QWidget* parent);

    void SetLabels(uint32_t page);

    void SetUserKeyCount(uint16_t count) { m_userKeyCount = count; }
    uint16_t GetUserKeyCount() const { return m_userKeyCount; }
    void SetUserKeyPage(uint16_t page) { m_userKeyPage = page; }
    uint16_t GetUserKeyPage() const { return m_userKeyPage; }

    // Slot 0..3: its file name cut to 8 characters and lower-cased, or the
    // empty-slot phrase when it holds no samples.
    QString GetShortTraceName(uint16_t slot) const;
    // The floppy's or the hard disk's phrase, by the current storage.
    QString GetStorageName() const;

    // The button of dialog item `item`; null for another item.
    QPushButton* GetDlgItem(int item) const;
    // The page the captions show (the last SetLabels).
    uint32_t GetShownPage() const { return m_shownPage; }

private:
    QString CurrentTraceName() const;
    QString UserKeyName(int entry) const;
    void SetCaption(int key, const QString& text);
    void OnButton(int key);

    CDocumentary m_documentary;
    CTraceHandle m_traces;
    CioHandle m_io;
    QPushButton* m_buttons[6] = {};
    uint16_t m_userKeyCount = 0;
    uint16_t m_userKeyPage = 0;
    uint32_t m_shownPage = 0;
};
