// What a typed text is used for: each class is an on-screen keyboard with its
// title, initial text and maximum length, and an accept that acts on the text
// (a new folder, the current trace saved under the name, a macro recording,
// a stored setting, a landmark, an event comment).
//
// Each is opened with PushTextInput (the keyboard's three handlers) and its
// accept pops it when it is done, also after most errors, which are reported
// by number through GenerateError. A typed file name never leaves its folder:
// a name with a separator, a drive or made of dots only is refused like a
// name with '\'. User-interface thread only.
#pragma once

#include "talvern/dialogs/textinput.h"

#include <QString>

#include <cstdint>

// A new folder in the parent folder (an instrument path ending in '\').
class CCreateDirTextInput : public CTextInput {
public:
    // Folder and name together stay below this many characters.
    static constexpr int kMaxPath = 229;

    explicit CCreateDirTextInput(const QString& folder);
    void OnAccept() override;

private:
    QString m_Folder;
};

// Saves the current trace under the typed name in the current folder of the
// current storage; an existing file is overwritten only after a question.
class CSaveAsTextInput : public CTextInput {
public:
    static constexpr uint16_t kMaxName = 25;
    static constexpr int kMaxPath = 229;  // name and sub-folder together stay below it
    static constexpr int kBlankKeyItem = 159;

    explicit CSaveAsTextInput(const QString& defaultName);
    void OnAccept() override;
};

// Starts recording a macro into "C:\QM6203\MACROS\<name>.MAC".
class CMacroNameInput : public CTextInput {
public:
    static constexpr uint16_t kMaxName = 8;

    explicit CMacroNameInput(const QString& name);
    // A name entry that ends without a recording gives back the menu items
    // that Start Recording greyed.
    ~CMacroNameInput() override;
    void OnAccept() override;

private:
    bool m_Recording = false;
};

// Stores the working measurement setting and the current trace's landmarks
// as "<name>.SET" on the current storage.
class CSettingFileInput : public CTextInput {
public:
    static constexpr uint16_t kMaxName = 8;

    CSettingFileInput(const QString& name, uint16_t flag);
    void OnAccept() override;

private:
    [[maybe_unused]] uint16_t m_Flag;  // kept for the opener; the accept does not read it
};

// A new landmark at the position (add 1) or the text of the landmark near it
// (add 0).
class CLandmarkTextInput : public CTextInput {
public:
    static constexpr uint16_t kMaxText = 51;

    CLandmarkTextInput(uint32_t position, int32_t add, const QString& text);
    void OnAccept() override;

    uint32_t GetPosition() const { return m_Position; }
    int32_t GetAdd() const { return m_Add; }

private:
    int32_t m_Add;
    uint32_t m_Position;  // mm along the fibre
};

// A comment on the event nearest to the position; it replaces the event's
// comment, if any.
class CEventCommentTextInput : public CTextInput {
public:
    static constexpr uint16_t kMaxText = 51;

    CEventCommentTextInput(uint32_t position, int32_t flag, const QString& text);
    void OnAccept() override;

private:
    [[maybe_unused]] int32_t m_Flag;  // kept for the opener; the accept does not read it
    uint32_t m_Position;  // mm
};
