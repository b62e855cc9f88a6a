// otdr-msgbox TEXT [CAPTION]: shows the box and returns when it is closed.
#include <QApplication>

#include "platform/msgbox/msgbox.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString text = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString caption = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto box = msgbox::MakeBox(text, caption);
    box->show();
    box->raise();
    box->activateWindow();
    box->exec();
    return 0;
}
