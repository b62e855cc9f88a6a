/*
 * Builds one box with MakeBox, checks its properties, then shows it and closes it by a click from
 * code, with no event loop running.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/msgbox/msgbox.h"

namespace {

// Widgets need a QApplication first, so each test calls this. Qt keeps references to argc and
// argv, hence their static storage.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_msgbox";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

}  // namespace

TEST(MessageBox, OneOkButtonTheExclamationIconNoOwnerOnTop)
{
    App();
    auto box = msgbox::MakeBox("Mensorix creation failed!", "RADIXOR");
    EXPECT_EQ(box->text(), "Mensorix creation failed!");
    EXPECT_EQ(box->windowTitle(), "RADIXOR");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Closed with its button, as the user does.
    box->show();
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(box->isVisible());
}
