#pragma once
// A print job as a PDF on the paper of the printer settings, drawn with Qt's
// print support: one or more pages per trace (header, documentation,
// parameters, plot, marker read-out, event table, as the layout says), or a
// directory listing as text.
//
// The PDF is written beside its target and renamed onto it when complete:
// it appears whole or not at all. Needs a QGuiApplication.
#include "platform/print/print_job.h"
#include "platform/print/print_report.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace print {

enum class RenderResult {
    Printed,
    Nothing,    // the job asks for nothing that prints (identifier 3, a list missing)
    Cancelled,   // asked to stop between two pages; no file left
    Failed,      // the file could not be written; no file left
    Unreadable,  // a trace could not be read within its lock's time; no file left
};

struct PageContext {
    std::string jobName;                  // "JOB00001", in each page's footer
    std::time_t printedAt = 0;            // the instrument's clock
    std::function<bool()> cancelled;      // asked before every new page; may be empty
};

// The size of a paper code in mm, portrait; A4 for a code without a size.
struct PaperMm {
    double width;
    double height;
};
PaperMm PaperOf(uint16_t code);

// The traces, each from a new page; a job without any gives one page that
// says so.
RenderResult RenderTraces(const std::string& pdfPath, const std::vector<TraceReport>& traces,
                          const PrintLayout& layout, const PageContext& context);
RenderResult RenderListing(const std::string& pdfPath, const ListingReport& listing, const PrintLayout& layout,
                           const PageContext& context);

// A job as the print process carries it out: identifier 1 the current trace,
// 2 every loaded trace, 4 a listing of the list's directory, each from the
// shared record and the printer settings as they are now. The PDF is the job
// file's name with ".PDF".
RenderResult RenderJob(const PrintJob& job, const std::string& jobFile, const PageContext& context);
std::string PdfPathOf(const std::string& jobFile);

// What the message line says when a job has ended: where its PDF went
// ("Printed to C:\QM6203\PRINT\JOB00001.PDF"), or that it printed nothing
// and, briefly, why. `jobFile` is the job's file, nullopt when not even the
// job could be recorded (the note then says that the print folder cannot be
// written, whatever `result`). Each fits the 50 characters of a free text
// that the line shows.
std::string JobNote(const std::optional<std::string>& jobFile, RenderResult result);

}  // namespace print
