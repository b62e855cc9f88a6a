/*
 * Renders a recorded print job into a PDF beside its job file. RenderJob loads the phrases and
 * printer settings, gathers the traces or the directory listing, and passes them to RenderTraces
 * or RenderListing. Both go through WritePdf, which has a PageWriter draw into a temporary file
 * and renames that when it is complete. The page functions share the PageWriter's cursor y, which
 * its calls move down the page, and return when Room or NewPage reports a cancel. Before placing
 * the plot and the event table, their heights are measured by running the same drawing code
 * without output.
 */
#include "platform/print/print_render.h"

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/printersettings.h"
#include "platform/os/datadir.h"
#include "platform/print/print_plot.h"
#include "platform/printers/printers.h"
#include "talvern/phraseids.h"
#include "talvern/shell/eventrows.h"
#include "talvern/shell/phrases.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace print {
namespace {

namespace fs = std::filesystem;

constexpr double kMarginMm = 12.0;
constexpr double kPlotGap = 4.0;                // pt above the plot
constexpr double kLeastPlotShare = 2.0 / 3.0;  // of its height, when the read-outs below need room

QString RecordText(const char* field, std::size_t width)
{
    // strnlen stops at the field's end, so a text that fills its field without a terminator is
    // still read within bounds.
    return QString::fromLatin1(field, static_cast<qsizetype>(strnlen(field, width)));
}

// Takes the width from the array's type, so that it always matches the field.
template <std::size_t N>
QString RecordText(const char (&field)[N])
{
    return RecordText(field, N);
}

QString LocalTime(std::time_t t)
{
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return QStringLiteral("-");
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return QString::fromLatin1(text);
}

QString Fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// One PDF being drawn: the page's free room from the top down, a footer on
// every page, and the cancel asked before each new page.
class PageWriter {
public:
    // Sets up the printer only; no file is opened and no font or measure is ready until Begin has
    // succeeded.
    PageWriter(const std::string& path, const PrintLayout& layout, const PageContext& context)
        : m_context(context), m_layout(layout)
    {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setOutputFileName(QString::fromStdString(path));
        const PaperMm paper = PaperOf(layout.paper);
        // The size is given upright, and the orientation set next turns it for landscape.
        m_printer.setPageSize(QPageSize(QSizeF(paper.width, paper.height), QPageSize::Millimeter));
        m_printer.setPageOrientation(layout.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        m_printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
        m_printer.setDocName(QString::fromStdString(context.jobName));
        m_printer.setCreator(QStringLiteral("print"));
        m_printer.setColorMode(QPrinter::Color);
    }

    // Must succeed before anything is drawn or measured: pt, the fonts, the content area and the
    // cursor are set here. False means that the PDF could not be opened, which WritePdf reports as
    // Failed.
    bool Begin()
    {
        if (!m_painter.begin(&m_printer))
            return false;
        // Device pixels per point: at 1200 dpi a point is about 16.7 pixels. Every length on the
        // page is scaled by it.
        pt = m_printer.resolution() / 72.0;
        const QRectF page = m_printer.pageLayout().paintRectPixels(m_printer.resolution());
        // The other fonts are copies of body and take over its letter spacing, so the spacing must
        // be set before they are made.
        body = QFont(QStringLiteral("DejaVu Sans"));
        body.setPointSizeF(8.5);
        // A spacing of its own keeps the shaper from joining letters into
        // ligatures, so that the printout's text reads back as typed.
        body.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
        small = body;
        small.setPointSizeF(7.0);
        bold = body;
        bold.setBold(true);
        head = small;
        head.setBold(true);
        title = bold;
        title.setPointSizeF(12.0);
        // The event table's rows line up in their columns as on the screen.
        fixed = QFont(QStringLiteral("DejaVu Sans Mono"));
        // Asks for another fixed-pitch font where DejaVu Sans Mono is not installed, since the
        // table's columns are aligned with spaces.
        fixed.setStyleHint(QFont::TypeWriter);
        fixed.setPointSizeF(8.0);
        fixedBold = fixed;
        fixedBold.setBold(true);
        const double footer = QFontMetricsF(small, &m_printer).height() + 4 * pt;
        // The footer's height is taken off beforehand, so that Room never gives it away. The
        // coordinates start at 0 because the painter's origin is the corner inside the margins.
        content = QRectF(0, 0, page.width(), page.height() - footer);
        m_footerTop = content.bottom() + 4 * pt;
        y = content.top();
        m_painter.setFont(body);
        return true;
    }

    // False when the job was cancelled: nothing more is drawn.
    bool NewPage()
    {
        // A cancel is remembered, because main's callback resets the stop event when it reports
        // it; asked again, it could answer false and the job would go on.
        if (m_cancelled)
            return false;
        if (m_context.cancelled && m_context.cancelled()) {
            m_cancelled = true;
            return false;
        }
        // The footer belongs to the page being left, so it is drawn before the page and its number
        // change.
        Footer();
        m_printer.newPage();
        ++m_page;
        y = content.top();
        return true;
    }

    // Room for h below the cursor, on a new page when this one is full. The
    // continuation's own heading, when given, comes first there.
    bool Room(double h, const std::function<void()>& continued = {})
    {
        // At the top of a page the answer is always yes: a block higher than a page would not fit
        // on the next one either, and turning would only leave an empty page. While measuring, the
        // page has no end, so no page is turned and no cancel is asked.
        if (m_measuring || y + h <= content.bottom() || y == content.top())
            return true;
        if (!NewPage())
            return false;
        if (continued)
            continued();
        return true;
    }

    // The height that draw takes below the cursor, as if on an endless page,
    // drawing nothing: measured by the code that prints, so that the two
    // cannot drift apart.
    double Measure(const std::function<void()>& draw)
    {
        const double top = y;
        // Measurements nest: TracePages measures the read-outs, and EventTable measures its table
        // within that. Restoring the outer value, not false, keeps the outer run from drawing.
        const bool outer = m_measuring;
        m_measuring = true;
        draw();
        m_measuring = outer;
        const double h = y - top;
        y = top;
        return h;
    }

    // Finishes the last page and closes the PDF. After a cancel no footer is added, as the file is
    // thrown away.
    RenderResult End()
    {
        if (!m_cancelled)
            Footer();
        m_painter.end();
        return m_cancelled ? RenderResult::Cancelled : RenderResult::Printed;
    }

    QPainter& P() { return m_painter; }
    // A quarter more than the font's height, as spacing between lines. Room and Measure rely on
    // Line and Row moving the cursor by exactly this.
    double LineHeight(const QFont& f) { return QFontMetricsF(f, &m_printer).height() * 1.25; }

    // One line of text at the cursor: left and right parts, then the cursor
    // moves below it.
    void Line(const QFont& f, const QString& left, const QString& right = {})
    {
        const double h = LineHeight(f);
        if (m_measuring) {
            y += h;
            return;
        }
        m_painter.setFont(f);
        m_painter.setPen(Qt::black);
        const QRectF r(content.left(), y, content.width(), h);
        m_painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, left);
        if (!right.isEmpty())
            m_painter.drawText(r, Qt::AlignRight | Qt::AlignVCenter, right);
        y += h;
    }

    // Cells of a table row; widths are fractions of the content's width.
    struct Column {
        double width;
        Qt::Alignment align;
    };
    // Draws as many cells as there are both columns and texts, so a short row is allowed: a listed
    // file that was not found has only two cells. A text too wide for its column is cut with an
    // ellipsis and does not run into its neighbour.
    void Row(const QFont& f, const std::vector<Column>& columns, const QStringList& cells)
    {
        const double h = LineHeight(f);
        if (m_measuring) {
            y += h;
            return;
        }
        m_painter.setFont(f);
        m_painter.setPen(Qt::black);
        const QFontMetricsF fm(f, &m_printer);
        double x = content.left();
        for (std::size_t i = 0; i < columns.size() && i < static_cast<std::size_t>(cells.size()); ++i) {
            const double w = columns[i].width * content.width();
            const double pad = 2 * pt;
            const QString text = fm.elidedText(cells[static_cast<qsizetype>(i)], Qt::ElideRight, w - 2 * pad);
            m_painter.drawText(QRectF(x + pad, y, w - 2 * pad, h), columns[i].align | Qt::AlignVCenter, text);
            x += w;
        }
        y += h;
    }

    // The cursor moves 3 points whatever the line's width, also while measuring.
    void Rule(double width = 0.5)
    {
        if (!m_measuring) {
            m_painter.setPen(QPen(Qt::black, width * pt));
            m_painter.drawLine(QLineF(content.left(), y, content.right(), y));
        }
        y += 3 * pt;
    }

    // Moves the cursor without asking for room; callers that need the space to fit count it into
    // their own Room call.
    void Space(double points) { y += points * pt; }

    // The maker's mark: its initials in a frame, the instrument's kind beside.
    void Logo()
    {
        // Draws even while measuring, so it must stay out of what is passed to Measure.
        const double h = 18 * pt;
        QFont mark = title;
        mark.setPointSizeF(11.0);
        m_painter.setPen(QPen(Qt::black, 1.2 * pt));
        m_painter.setBrush(Qt::NoBrush);
        const QRectF box(content.left(), y, 30 * pt, h);
        m_painter.drawRect(box);
        m_painter.setFont(mark);
        m_painter.drawText(box, Qt::AlignCenter, QStringLiteral("QM"));
        m_painter.setFont(body);
        m_painter.drawText(QRectF(box.right() + 6 * pt, y, content.width() / 2, h), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("Optical Time Domain Reflectometer"));
        y += h + 4 * pt;
    }

    double pt = 1.0;
    QRectF content;
    double y = 0.0;
    QFont body, small, bold, head, title;  // head: a table's column heads
    QFont fixed, fixedBold;                // the event table

private:
    // Draws at a fixed place below the content and leaves the cursor alone. The body font is set
    // again afterwards for whatever draws next.
    void Footer()
    {
        m_painter.setFont(small);
        m_painter.setPen(Qt::black);
        const QString text = QStringLiteral("%1, page %2").arg(QString::fromStdString(m_context.jobName)).arg(m_page);
        m_painter.drawText(QRectF(content.left(), m_footerTop, content.width(), LineHeight(small)),
                           Qt::AlignRight | Qt::AlignTop, text);
        m_painter.setFont(body);
    }

    // Held by reference, so the context must outlive the writer.
    const PageContext& m_context;
    PrintLayout m_layout;
    QPrinter m_printer{QPrinter::HighResolution};
    QPainter m_painter;
    double m_footerTop = 0.0;
    int m_page = 1;
    bool m_cancelled = false;
    bool m_measuring = false;  // Measure: the cursor moves, nothing is drawn
};

// Draws into a file beside the target and puts it in place only when whole.
template <typename Draw>
RenderResult WritePdf(const std::string& pdfPath, const PrintLayout& layout, const PageContext& context, Draw draw)
{
    const fs::path target(pdfPath);
    std::string hidden = ".";  // built step by step: GCC 12 warns falsely on "." + string
    hidden += target.filename().string();
    hidden += ".part";
    // In the target's own folder, so that the rename stays within one file system and replaces the
    // target in one step.
    const fs::path temp = target.parent_path() / hidden;
    std::error_code ec;
    RenderResult result = RenderResult::Failed;
    {
        // The inner scope destroys the painter and the printer before the file is checked and
        // renamed.
        PageWriter w(temp.string(), layout, context);
        if (w.Begin()) {
            draw(w);
            result = w.End();
        }
    }
    // End reports Printed without looking at the file, so one that is absent or empty is turned
    // into a failure here.
    if (result == RenderResult::Printed && (!fs::is_regular_file(temp, ec) || fs::file_size(temp, ec) == 0))
        result = RenderResult::Failed;
    if (result == RenderResult::Printed) {
        fs::rename(temp, target, ec);
        if (ec)
            result = RenderResult::Failed;
    }
    // Reached for a cancelled job as well as a failed one, so that neither leaves a partial file
    // behind.
    if (result != RenderResult::Printed)
        fs::remove(temp, ec);
    return result;
}

QString TraceTitle(const TraceReport& t)
{
    const QString name = RecordText(t.doc.fileName);
    // Slots count from 0 but are printed from 1: slot 0 with FIBRE01.SOR reads "Trace 1:
    // FIBRE01.SOR".
    QString title = QStringLiteral("Trace %1").arg(t.slot + 1);
    if (!name.isEmpty())
        title += QStringLiteral(": ") + name;
    return title;
}

// Takes millimetres: 1500000 in kilometres reads "1.5000 km".
QString Distance(double mm, length_units unit)
{
    return Fixed(mm / MillimetresPerUnit(unit), 4) + QLatin1Char(' ') + QString::fromLatin1(UnitName(unit));
}

// Levels are in 0.001 dB, so 12345 reads "12.345 dB"; kNoValue, a sample without a level, gives a
// dash.
QString Level(uint16_t level)
{
    return level == kNoValue ? QStringLiteral("-") : Fixed(level / 1000.0, 3) + QStringLiteral(" dB");
}

void TraceHeading(PageWriter& w, const TraceReport& t, const PageContext& context, bool continued)
{
    w.Line(w.title, continued ? TraceTitle(t) + QStringLiteral(" (continued)") : TraceTitle(t),
           QStringLiteral("Printed ") + LocalTime(context.printedAt));
    w.Rule();
}

void Documentation(PageWriter& w, const TraceReport& t)
{
    // A zero date counts as not recorded and gets no line.
    if (t.doc.timeDate != 0)
        w.Line(w.body, QStringLiteral("Measured: ") + LocalTime(static_cast<std::time_t>(t.doc.timeDate)));
    // Empty comments are skipped but keep their number, so the third one without a label reads
    // "Comment 3" even when the first two are empty.
    for (int i = 0; i < 5; ++i) {
        const QString comment = RecordText(t.doc.comments[i]).trimmed();
        if (comment.isEmpty())
            continue;
        QString label = RecordText(t.doc.labels[i]).trimmed();
        if (label.isEmpty())
            label = QStringLiteral("Comment %1").arg(i + 1);
        w.Line(w.body, label + QStringLiteral(": ") + comment);
    }
}

void Parameters(PageWriter& w, const TraceReport& t)
{
    const MeasParameters_st& p = t.params;
    // A trace may have several sectors; the printout gives the refractive index and sample
    // distance of the first.
    const RefIndex_st first = p.sectors[0];
    auto orDash = [](uint32_t v, const char* unit) {
        return v == 0 ? QStringLiteral("-") : QString::number(v) + QLatin1Char(' ') + QString::fromLatin1(unit);
    };
    const QString module = (RecordText(t.doc.moduleType) + QLatin1Char(' ') + RecordText(t.doc.moduleNumber)).trimmed();
    // The record holds the refractive index times 100000 and the sample distance in millionths of
    // a metre: 146800 prints as 1.46800 and 1000000 as 1.000 m. Zero in either prints as a dash.
    const std::vector<std::pair<QString, QString>> items = {
        {QStringLiteral("Wavelength"), orDash(p.wavelength, "nm")},
        {QStringLiteral("Pulse width"), orDash(p.pulseWidth, "ns")},
        {QStringLiteral("Range"), Distance(p.stopValue, t.unit)},
        {QStringLiteral("Start"), Distance(p.startValue, t.unit)},
        {QStringLiteral("Refractive index"), first.refractiveIndex ? Fixed(first.refractiveIndex / 100000.0, 5) : "-"},
        {QStringLiteral("Sample distance"), first.sampleDistance ? Fixed(first.sampleDistance / 1e6, 3) + " m" : "-"},
        {QStringLiteral("Averaging time"), QString::number(p.averagingTime) + QStringLiteral(" s")},
        {QStringLiteral("Averages"), QString::number(t.hw.averageCount)},
        {QStringLiteral("Samples"), QString::number(t.samples.size())},
        {QStringLiteral("Instrument"), RecordText(t.doc.instrument)},
        {QStringLiteral("Serial no."), RecordText(t.doc.serialNumber)},
        {QStringLiteral("Module"), module},
    };
    constexpr int kColumns = 3;
    // Three pairs of name and value make six equal columns, so the twelve items take four rows.
    const std::vector<PageWriter::Column> columns(kColumns * 2, {1.0 / (kColumns * 2), Qt::AlignLeft});
    w.Space(2);
    w.Line(w.bold, QStringLiteral("Measurement parameters"));
    for (std::size_t i = 0; i < items.size(); i += kColumns) {
        QStringList cells;
        for (std::size_t j = i; j < i + kColumns && j < items.size(); ++j)
            cells << items[j].first + QLatin1Char(':') << items[j].second;
        w.Row(w.body, columns, cells);
    }
}

void MarkerReadout(PageWriter& w, const TraceReport& t)
{
    const ShownMarkers shown = MarkersOf(t);
    // Without a marker to show, the heading is left out too, and the section takes no height when
    // measured.
    if (!shown.Any())
        return;
    static const char* const kNames[3] = {"A", "B", "C"};
    const std::vector<PageWriter::Column> columns = {
        {0.14, Qt::AlignLeft}, {0.18, Qt::AlignRight}, {0.16, Qt::AlignRight}, {0.2, Qt::AlignRight}};
    w.Space(2);
    w.Line(w.bold, QStringLiteral("Markers"));
    for (int i = 0; i < 3; ++i) {
        if (shown.index[i] == kNoValue)
            continue;
        w.Row(w.body, columns,
              {QStringLiteral("Marker ") + QString::fromLatin1(kNames[i]), Distance(t.Distance(shown.index[i]), t.unit),
               Level(t.samples[shown.index[i]])});
    }
    // The A-B row needs both markers and a level at each. The farther index is subtracted from the
    // nearer, so it does not matter which marker the user placed first.
    const uint16_t a = shown.index[0], b = shown.index[1];
    if (a != kNoValue && b != kNoValue && t.samples[a] != kNoValue && t.samples[b] != kNoValue) {
        // Loss from the nearer marker to the farther one.
        const uint16_t nearIdx = std::min(a, b), farIdx = std::max(a, b);
        const double mm = t.Distance(farIdx) - t.Distance(nearIdx);
        // A fall in level along the fibre is a positive loss, a rise a negative one. From 20000 to
        // 17500 over 10 km this gives 2.500 dB and 0.250 dB/km.
        const double loss = (static_cast<int32_t>(t.samples[nearIdx]) - t.samples[farIdx]) / 1000.0;
        // Both markers on one sample give a distance of 0, for which the attenuation is a dash and
        // not a division by zero.
        const double units = mm / MillimetresPerUnit(t.unit);
        const QString attenuation = units > 0.0 ? Fixed(loss / units, 3) + QStringLiteral(" dB/") + UnitName(t.unit)
                                                : QStringLiteral("-");
        w.Row(w.body, columns,
              {QStringLiteral("A-B"), Distance(mm, t.unit), Fixed(loss, 3) + QStringLiteral(" dB"), attenuation});
    }
}

// The cumulative loss that the event table counts from when a horizontal
// offset is set: that of the event at the offset, within the distance its
// table treats as the same place (100 mm per ns of pulse, at least 100 m).
int32_t CumLossAtOffset(const TraceReport& t)
{
    if (t.horizontalOffset == 0)
        return 0;
    // A pulse of 2000 ns gives 200000 mm, or 200 m; shorter pulses than 1000 ns count as 1000 and
    // give 100 m.
    const int64_t window = int64_t{std::max<uint32_t>(t.params.pulseWidth, 1000)} * 100;
    const EventDesc_st* nearest = nullptr;
    // One more than the window, so that an event exactly at its edge still counts. The strict
    // comparison below lets the first of two equally near events win.
    int64_t best = window + 1;
    for (const EventDesc_st& e : t.events) {
        const int64_t d = std::llabs(int64_t{e.position} - t.horizontalOffset);
        if (d < best) {
            best = d;
            nearest = &e;
        }
    }
    // With no event near the offset the losses are counted from 0, as if no offset were set.
    return nearest ? nearest->cumulativeLoss : 0;
}

// Lays out one heading line of the event table, 66 characters when no text is wider than its
// field. The Latin-1 copies are temporaries that live until snprintf returns.
std::string Columns(const QString& a, const QString& b, const QString& c, const QString& d, const QString& e,
                    const QString& f, const QString& g)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-5s%-11s %9s %9s %9s %9s %9s", a.toLatin1().constData(),
                  b.toLatin1().constData(), c.toLatin1().constData(), d.toLatin1().constData(),
                  e.toLatin1().constData(), f.toLatin1().constData(), g.toLatin1().constData());
    return line;
}

// The event table as its window shows it: the same columns, phrases and
// number formats, one fixed-pitch line per event, so that the paper and the
// screen read alike.
void EventTable(PageWriter& w, const TraceReport& t, const PageContext& context)
{
    const QString unit = QString::fromLatin1(UnitName(t.unit));
    const QString heads = QString::fromLatin1(
        Columns(GetPhrase(phrase::kColNumber), GetPhrase(phrase::kColType), GetPhrase(phrase::kColLocation),
                GetPhrase(phrase::kColReflLoss), GetPhrase(phrase::kColInsLoss), GetPhrase(phrase::kColAttenuation),
                GetPhrase(phrase::kColCumLoss)));
    // The two empty cells put the units under the numeric columns only.
    const QString units = QString::fromLatin1(Columns({}, {}, QStringLiteral("[%1]").arg(unit), QStringLiteral("[dB]"),
                                                      QStringLiteral("[dB]"), QStringLiteral("[dB/%1]").arg(unit),
                                                      QStringLiteral("[dB]")));
    auto head = [&] {
        w.Line(w.fixedBold, heads);
        w.Line(w.fixedBold, units);
        w.Rule(0.3);
    };
    auto continued = [&] { TraceHeading(w, t, context, true); };
    EventRowContext ctx;
    ctx.divisor = MillimetresPerUnit(t.unit);
    ctx.horizontalOffset = t.horizontalOffset;
    ctx.cumLossAtOffset = CumLossAtOffset(t);
    // Set when the trace is shown or was measured as reflectance.
    ctx.zeroLosses = t.display.displayMode == DISPLAY_REFLECTANCE_CHART || t.params.measState == MEAS_STATE_REFLECTANCE;
    const RefEvent_st noLandmark{};
    // Runs twice, once measured and once drawn. Its row numbering starts inside the lambda, so
    // that the second run counts from 1 again.
    auto table = [&] {
        w.Space(2);
        w.Line(w.bold, QStringLiteral("Events"));
        if (t.events.empty()) {
            w.Line(w.body, QStringLiteral("No events"));
            return;
        }
        head();
        uint16_t number = 0;
        for (const EventDesc_st& e : t.events) {
            // Asked for each row, so that a long table breaks between rows and repeats both
            // headings on the new page. False means cancelled, and the remaining rows are dropped.
            if (!w.Room(w.LineHeight(w.fixed), [&] {
                    continued();
                    head();
                }))
                return;
            // Kept in a variable so that the pointer passed to EventTableRow stays valid during
            // the call.
            const QByteArray type = EventTypeText(e.type).toLatin1();
            w.Line(w.fixed,
                   QString::fromLatin1(EventTableRow(++number, OUT_EVENT, e, noLandmark, type.constData(), ctx)));
        }
    };
    // A table that a page holds whole is printed on one, from the next page
    // when this one is too full; a longer one starts with its first rows
    // here and goes on over the pages.
    const double whole = w.Measure(table);
    // Room for the title, both heading lines and the first rows, so that a heading is not left
    // alone at the foot of a page.
    const double start = w.LineHeight(w.bold) * 2 + w.LineHeight(w.fixed) * 3;
    // The continued heading is taken off the page's height because it would stand above the table
    // there. With 700 points of content and a heading of 20, a table of 600 moves whole to the
    // next page when only 300 are free, while one of 900 starts here if the start height fits.
    if (!w.Room(whole <= w.content.height() - w.Measure(continued) ? whole : start, continued))
        return;
    table();
}

void TracePages(PageWriter& w, const TraceReport& t, const PrintLayout& layout, const PageContext& context)
{
    if (layout.logo)
        w.Logo();
    TraceHeading(w, t, context, false);
    Documentation(w, t);
    // An empty slot still gets its heading and a line saying so; everything below relies on
    // samples being there.
    if (t.samples.empty()) {
        w.Space(6);
        w.Line(w.bold, QStringLiteral("No trace in slot %1").arg(t.slot + 1));
        return;
    }
    if (layout.params)
        Parameters(w, t);
    // Used twice, to measure the read-outs before the plot's height is chosen and to print them
    // after the plot.
    auto below = [&] {
        if (layout.markers)
            MarkerReadout(w, t);
        if (layout.events)
            EventTable(w, t, context);
    };
    if (layout.trace) {
        // Under half the page's height, or a wide plot's natural height on a
        // portrait page; what is left below takes the read-outs. Where these
        // would just miss the page, the plot gives them up to a third of its
        // height, so that the report stays on one page.
        double h = std::min(w.content.height() * 0.45, w.content.width() * 0.6);
        // The height left for the plot if all read-outs are to stay on this page; it is negative
        // when they need more than there is.
        const double room = w.content.bottom() - w.y - kPlotGap * w.pt - w.Measure(below) - w.pt;  // a point to spare
        // With h at 300, room of 250 shrinks the plot to 250. Room of 150 is under the least share
        // of 200, so the plot keeps its 300 and the read-outs go on to the next page.
        if (room < h && room >= h * kLeastPlotShare)
            h = room;
        if (!w.Room(h, [&] { TraceHeading(w, t, context, true); }))
            return;
        w.Space(kPlotGap);
        const PlotWindow window = layout.fullTrace ? WholeTraceWindow(t) : ZoomWindow(t);
        QPainter& p = w.P();
        // The plot's labels take their size from the painter's current font.
        p.setFont(w.small);
        DrawTracePlot(p, QRectF(w.content.left(), w.y, w.content.width(), h), t, window, layout.grid, layout.markers);
        // DrawTracePlot does not know the cursor, so it is moved past the plot here.
        w.y += h;
    }
    below();
}

void ListingPages(PageWriter& w, const ListingReport& r, const PrintLayout& layout, const PageContext& context)
{
    const QString directory = QString::fromUtf8(r.directory);
    auto heading = [&](bool continued) {
        w.Line(w.title, QStringLiteral("Directory ") + directory + (continued ? QStringLiteral(" (continued)") : QString()),
               QStringLiteral("Printed ") + LocalTime(context.printedAt));
        w.Rule();
    };
    if (layout.logo)
        w.Logo();
    heading(false);
    // A directory that was not found and one without files each get their own line under the
    // heading, and no table.
    if (!r.directoryFound) {
        w.Line(w.body, QStringLiteral("The directory was not found."));
        return;
    }
    const std::vector<PageWriter::Column> columns = {
        {0.22, Qt::AlignLeft},  {0.09, Qt::AlignRight}, {0.17, Qt::AlignLeft}, {0.11, Qt::AlignRight},
        {0.08, Qt::AlignRight}, {0.15, Qt::AlignRight}, {0.18, Qt::AlignLeft}};
    const QString unit = QString::fromLatin1(UnitName(r.unit));
    const QStringList heads = {QStringLiteral("Name"),       QStringLiteral("Size"),  QStringLiteral("Modified"),
                               QStringLiteral("Wavelength"), QStringLiteral("Pulse"), QStringLiteral("Range [%1]").arg(unit),
                               QStringLiteral("Comment")};
    auto head = [&] {
        w.Row(w.head, columns, heads);
        w.Rule(0.3);
    };
    if (r.entries.empty()) {
        w.Line(w.body, QStringLiteral("No files"));
        return;
    }
    head();
    const double row = w.LineHeight(w.body);
    // Displayed units per kilometre: 1 for km, about 3.28 for kft. The entries hold their range in
    // kilometres.
    const double perKm = 1e6 / MillimetresPerUnit(r.unit);
    // Counts the files found; folders and names that were not found are listed but not counted.
    int files = 0;
    for (const ListingEntry& e : r.entries) {
        // Each page of a long listing repeats the directory heading and the column heads.
        if (!w.Room(row, [&] {
                heading(true);
                head();
            }))
            return;
        QStringList cells = {QString::fromUtf8(e.name)};
        if (!e.found) {
            cells << QStringLiteral("not found");
        } else if (e.folder) {
            cells << QStringLiteral("<DIR>") << LocalTime(e.modified);
        } else {
            ++files;
            cells << QString::number(e.size) << LocalTime(e.modified);
            // Other files end after the date, and the four trace columns stay blank.
            if (e.isTrace) {
                cells << (e.info.wavelength ? QString::number(e.info.wavelength) + QStringLiteral(" nm") : "-")
                      << QString::number(e.info.pulseWidth) + QStringLiteral(" ns")
                      << Fixed(e.info.startKm * perKm, 3) + QStringLiteral(" - ") + Fixed(e.info.endKm * perKm, 3)
                      << RecordText(e.info.comment).trimmed();
            }
        }
        w.Row(w.body, columns, cells);
    }
    w.Rule(0.3);
    w.Line(w.body, files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files));
}

}  // namespace

PaperMm PaperOf(uint16_t code)
{
    // The sizes are in hundredths of a millimetre, so 21000 becomes 210.0. A code that is not in
    // the table prints on A4.
    auto size = printers::PaperSizeOf(code);
    if (!size)
        size = printers::PaperSizeOf(printers::kPaperA4);
    return {size->width / 100.0, size->length / 100.0};
}

RenderResult RenderTraces(const std::string& pdfPath, const std::vector<TraceReport>& traces,
                          const PrintLayout& layout, const PageContext& context)
{
    return WritePdf(pdfPath, layout, context, [&](PageWriter& w) {
        // With nothing loaded a page is still printed that says so, and the job counts as printed.
        if (traces.empty()) {
            if (layout.logo)
                w.Logo();
            w.Line(w.title, QStringLiteral("Traces"), QStringLiteral("Printed ") + LocalTime(context.printedAt));
            w.Rule();
            w.Line(w.bold, QStringLiteral("No trace loaded"));
            return;
        }
        for (std::size_t i = 0; i < traces.size(); ++i) {
            // Each trace after the first starts a page of its own. If the job was cancelled within
            // the trace before, NewPage remembers it and returns false here.
            if (i > 0 && !w.NewPage())
                return;
            TracePages(w, traces[i], layout, context);
        }
    });
}

RenderResult RenderListing(const std::string& pdfPath, const ListingReport& listing, const PrintLayout& layout,
                           const PageContext& context)
{
    return WritePdf(pdfPath, layout, context, [&](PageWriter& w) { ListingPages(w, listing, layout, context); });
}

std::string PdfPathOf(const std::string& jobFile)
{
    fs::path p(jobFile);
    // JOB00012.TXT becomes JOB00012.PDF in the same folder, so the PDF shares the job's unique
    // number.
    p.replace_extension(".PDF");
    return p.string();
}

std::string JobNote(const std::optional<std::string>& jobFile, RenderResult result)
{
    // Without a job file there is no number to name, so the note gives the folder instead.
    if (!jobFile)
        return std::string("Print failed: ") + kPrintFolder + " cannot be written";
    const std::string job = fs::path(*jobFile).stem().string();
    switch (result) {
    case RenderResult::Printed:
        // The instrument's form of the path: the one its user knows.
        return std::string("Printed to ") + kPrintFolder + fs::path(PdfPathOf(*jobFile)).filename().string();
    case RenderResult::Nothing: return "Print " + job + ": nothing to print";
    case RenderResult::Cancelled: return "Print " + job + " cancelled";
    case RenderResult::Unreadable: return "Print " + job + " failed: a trace could not be read";
    // Leaves the switch for the message below, which also covers any value without a case.
    case RenderResult::Failed: break;
    }
    return "Print " + job + " failed: the PDF cannot be written";
}

// Called once per job, so that a language or printer setting changed since the last job takes
// effect. Every way out gives a result that JobNote can put into words.
RenderResult RenderJob(const PrintJob& job, const std::string& jobFile, const PageContext& context)
{
    // The event tables speak the instrument's language, in the user
    // interface's phrases (its copy in the data folder).
    // A print process that runs before or without it reads the shipped file.
    const char* language = PhraseLanguage(CDeviceSettings().GetLanguage());
    std::error_code ec;
    // The relative name is looked up in the working directory; the shipped file serves when no
    // copy is there.
    if (fs::exists("phrasesc.lng", ec))
        InitPhrases(language, "TALVERN", "", "phrasesc.lng");
    else
        InitPhrasesFromFile(language, "TALVERN", os::ShippedDataDir() + "/phrasesc.lng");
    PrinterSettings_st settings{};
    PrintLayout layout;  // every part, A4, when the settings cannot be read
    // Zero means that the settings were read; otherwise the layout's defaults stay.
    if (CPrinterSettings().GetPrinterSettings(&settings) == 0)
        layout = LayoutOf(settings);
    const std::string pdf = PdfPathOf(jobFile);
    switch (job.identifier) {
    case PRINT_CURRENT:
    case PRINT_ALL: {
        std::vector<TraceReport> traces;
        // All traces are read before the PDF is begun, so one that cannot be read ends the job
        // without a partial printout.
        for (int16_t slot : SlotsToPrint(job.identifier)) {
            auto report = TakeTraceReport(slot);
            if (!report)
                return RenderResult::Unreadable;
            traces.push_back(std::move(*report));
        }
        return RenderTraces(pdf, traces, layout, context);
    }
    case PRINT_FILE_LIST:
        // A file list request without its list gives Nothing and writes no PDF, unlike an empty
        // list, which prints a page saying "No files" if the directory was found.
        if (!job.hasList)
            return RenderResult::Nothing;
        return RenderListing(pdf, TakeListing(job), layout, context);
    default:
        return RenderResult::Nothing;
    }
}

}  // namespace print
