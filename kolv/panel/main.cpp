// KOLV: insertion loss against wavelength with the lightwave mainframe.
#include "kolv/panel/panel.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rc = KolvStartUp();
    if (rc != 0) {
        KolvShutDown();
        return rc;
    }
    app.exec();
    KolvShutDown();
    return 0;
}
