/*
 * Shows the panel's modal pop-ups and turns what the user did into small integer results. Each of
 * the three pop-up functions first looks at the one handler pointer they share; when it is set,
 * the handler answers and no Qt widget is made. Otherwise a dialog is built on the stack over the
 * active window, run to its end and read. C strings pass as UTF-8, a null one counting as empty.
 */
#include "kolv/panel/popups.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>

namespace {

// Not owned: whoever sets a handler keeps it alive until another, or nullptr, replaces it.
PopupHandler* g_handler = nullptr;

QString Text(const char* s) { return QString::fromUtf8(s ? s : ""); }

QWidget* Parent() { return QApplication::activeWindow(); }

// The wait cursor of a measurement must not hide the pop-up's buttons.
class NormalCursor {
public:
    // Qt stacks override cursors, so each push here needs exactly one pop; a copied object would
    // pop twice.
    NormalCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~NormalCursor() { QApplication::restoreOverrideCursor(); }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;
};

}  // namespace

void SetPopupHandler(PopupHandler* handler) { g_handler = handler; }

int MessagePopup(const char* title, const char* text)
{
    if (g_handler) {
        g_handler->Message(title ? title : "", text ? text : "");
        return 0;
    }
    NormalCursor cursor;
    QMessageBox box(QMessageBox::NoIcon, Text(title), Text(text), QMessageBox::Ok, Parent());
    box.exec();
    return 0;
}

int GenericMessagePopup(const char* title, const char* text, const char* button1, const char* button2,
                        const char* button3, int activeButton, int enterButton, int escapeButton)
{
    // The handler's answer is returned as it is, and the active, enter and escape numbers do not
    // reach it.
    if (g_handler)
        return g_handler->Generic(title ? title : "", text ? text : "", button1 ? button1 : "",
                                  button2 ? button2 : "", button3 ? button3 : "");
    NormalCursor cursor;
    QMessageBox box(QMessageBox::Warning, Text(title), Text(text), QMessageBox::NoButton, Parent());
    // A blank label leaves its slot null, so numbers keep their places: "Yes", "", "Cancel" answer
    // 1 and 3.
    QPushButton* buttons[3] = {};
    const char* labels[3] = {button1, button2, button3};
    for (int i = 0; i < 3; ++i)
        if (labels[i] && *labels[i])
            buttons[i] = box.addButton(Text(labels[i]), QMessageBox::ActionRole);
    const auto button = [&](int number) { return number >= 1 && number <= 3 ? buttons[number - 1] : nullptr; };
    // The active button becomes the default only when enterButton names no button shown.
    if (QPushButton* b = button(enterButton))
        box.setDefaultButton(b);
    else if (QPushButton* a = button(activeButton))
        box.setDefaultButton(a);
    if (QPushButton* e = button(escapeButton))
        box.setEscapeButton(e);
    box.exec();
    // The null test keeps an empty slot from matching when clickedButton() is itself null.
    for (int i = 0; i < 3; ++i)
        if (buttons[i] && box.clickedButton() == buttons[i])
            return i + 1;
    // Escape (or the window closed) with no button of its own.
    return escapeButton;
}

int FileSelectPopup(const char* defaultDirectory, const char* defaultName, const char* typeList, const char* title,
                    int button, int, int restrictExtension, int, int, std::string* path)
{
    // Cleared first, so a cancelled selection leaves an empty path rather than an old one.
    if (path)
        path->clear();
    if (g_handler) {
        std::string chosen;
        const int result =
            g_handler->FileSelect(defaultName ? defaultName : "", typeList ? typeList : "", title ? title : "", button,
                                  &chosen);
        if (path && result > 0)
            *path = chosen;
        return result > 0 ? result : 0;
    }
    NormalCursor cursor;
    QFileDialog dialog(Parent(), Text(title), Text(defaultDirectory), Text(typeList));
    dialog.selectFile(Text(defaultName));
    if (button == VAL_LOAD_BUTTON) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // "*.tra" gives "tra": a name typed without one gets the type's extension.
        const char* dot = typeList ? std::strrchr(typeList, '.') : nullptr;
        // "*.*" leaves "*" after its last dot, which is no extension, so no suffix is set.
        if (restrictExtension && dot && dot[1] && !std::strpbrk(dot + 1, "*?;"))
            dialog.setDefaultSuffix(Text(dot + 1));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    const QString file = dialog.selectedFiles().front();
    if (path)
        *path = file.toStdString();
    return QFileInfo::exists(file) ? 1 : 2;
}
