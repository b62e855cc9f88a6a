// Printing the panel: the whole window scaled to the page, on the default
// printer after its dialog, or into a PDF file where no printer is
// installed (or KOLV_PRINT_PDF names one).
#include "kolv/panel/panel.h"
#include "kolv/panel/panel_window.h"
#include "kolv/panel/uir.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_lastPdf;

// The printer has no path; a file's path gives way on a short line.
void SayOfTarget(int panel, const std::string& before, const std::string& file, const std::string& after)
{
    if (file.empty())
        SetPanelStatus(panel, (before + "the printer" + after).c_str());
    else
        SetPanelStatus(panel, before.c_str(), file.c_str(), after.c_str());
}

}  // namespace

const char* LastPrintFile() { return g_lastPdf.c_str(); }

void cb_print(int, int, void*, int panel)
{
    g_lastPdf.clear();
    KolvWindow* window = PanelWindow(panel);
    if (!window)
        return;
    const char* pdf = std::getenv("KOLV_PRINT_PDF");
    const bool toFile = (pdf && *pdf) || QPrinterInfo::availablePrinters().isEmpty();
    // A PDF is drawn at the screen's resolution: the panel's parts that the
    // style paints as images would otherwise be scaled up to the printer's.
    QPrinter printer(toFile ? QPrinter::ScreenResolution : QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    // Colour as on the screen, the whole panel fitted to the paper.
    printer.setColorMode(QPrinter::Color);
    std::string file;
    if (toFile) {
        file = pdf && *pdf ? pdf : "kolv.pdf";
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
    } else {
        QPrintDialog dialog(&printer, window);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }

    QPainter painter;
    const std::string target = file.empty() ? "the printer" : file;
    if (!painter.begin(&printer)) {
        std::printf("error opening %s\n", target.c_str());
        SayOfTarget(panel, "Nothing was printed: ", file, " could not be opened.");
        return;
    }
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QSize size = window->size();
    const double scale =
        std::min(static_cast<double>(page.width()) / size.width(), static_cast<double>(page.height()) / size.height());
    painter.scale(scale, scale);
    window->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    if (!painter.end()) {
        SayOfTarget(panel, "Printing to ", file, " failed.");
        return;
    }
    SayOfTarget(panel, "Printed to ", file, ".");
    if (!file.empty()) {
        g_lastPdf = file;
        std::printf("printed to %s\n", file.c_str());
    }
}
