// The panel's pop-ups: a message, a question with up to three buttons and
// the file selection. They are modal Qt dialogs unless a handler is set,
// which then answers in their place (tests read the texts and answer
// without a dialog waiting for a click).
#pragma once

#include <string>

class PopupHandler {
public:
    virtual ~PopupHandler() = default;
    virtual void Message(const std::string& title, const std::string& text) = 0;
    // 1, 2 or 3: the button pressed; Escape answers 3.
    virtual int Generic(const std::string& title, const std::string& text, const std::string& button1,
                        const std::string& button2, const std::string& button3) = 0;
    // 0 when nothing was chosen, 1 for an existing file, 2 for a new one.
    virtual int FileSelect(const std::string& defaultName, const std::string& typeList, const std::string& title,
                           int button, std::string* path) = 0;
};

// nullptr: the Qt dialogs again.
void SetPopupHandler(PopupHandler* handler);

// File selection buttons.
constexpr int VAL_SAVE_BUTTON = 1;
constexpr int VAL_LOAD_BUTTON = 3;

int MessagePopup(const char* title, const char* text);
// Enter answers the active button, Escape the escape button.
int GenericMessagePopup(const char* title, const char* text, const char* button1, const char* button2,
                        const char* button3, int activeButton, int enterButton, int escapeButton);
// The chosen path in `path`; > 0 when a file was chosen.
int FileSelectPopup(const char* defaultDirectory, const char* defaultName, const char* typeList, const char* title,
                    int button, int restrictDirectory, int restrictExtension, int allowCancel, int allowMakeDirectory,
                    std::string* path);
