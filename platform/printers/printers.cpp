/*
 * Lists the printers and the papers they offer, joining the queues of CUPS with the printers of
 * the instrument's own spooler. Both questions go to the print system first and then to the
 * spooler. An empty list means there is nothing to offer, while nullopt means that the answer
 * could not be had. Tests can replace the CUPS side with a fixed list or a failure; that choice
 * and the list are shared state under one mutex.
 */
#include "platform/printers/printers.h"

#include "platform/printers/spooler.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/socket.h>

namespace printers {
namespace {

enum class Source { System, Test, Failing };

// Guards the source and the test list together, so a reader never sees the one without the
// matching other.
std::mutex g_lock;
Source g_source = Source::System;
std::vector<Printer> g_testPrinters;

// Sizes are portrait and in the unit of cups_size_t, so they compare without conversion: Letter's
// 8.5 inches are 21590.
struct PaperSize {
    uint16_t code;
    int width;   // 1/100 mm
    int length;
    const char* name;
};

constexpr PaperSize kSizes[] = {
    {kPaperLetter, 21590, 27940, "Letter"},
    {kPaperLegal, 21590, 35560, "Legal"},
    {kPaperExecutive, 18415, 26670, "Executive"},
    {kPaperA3, 29700, 42000, "A3"},
    {kPaperA4, 21000, 29700, "A4"},
    {kPaperA5, 14800, 21000, "A5"},
    {kPaperB5, 18200, 25700, "B5 (JIS)"},
};

// Allows 1 mm either way for drivers that round: 21600 still matches Letter's 21590. The rows of
// the table lie far enough apart that no size matches two of them.
bool Near(int a, int b)
{
    return std::abs(a - b) <= 100;
}

// Accepts either orientation, so 29700 by 21000 is A4 too. The result points into the constant
// table and stays valid.
const PaperSize* KnownSize(int width, int length)
{
    for (const auto& s : kSizes) {
        if ((Near(width, s.width) && Near(length, s.length)) || (Near(width, s.length) && Near(length, s.width)))
            return &s;
    }
    return nullptr;
}

// The local scheduler only: asking the default connection would also browse
// the network for printers, which can take seconds and lists remote ones.
struct Connection {
    http_t* http = nullptr;
    Connection()
    {
        // Blocking, with a limit of 5000 ms; http stays null when no connection is made.
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    }
    ~Connection()
    {
        if (http)
            httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// Owns the array that CUPS allocates. Copying is deleted because a second destructor would free it
// again.
struct Destinations {
    cups_dest_t* dests = nullptr;
    int count = 0;
    bool ok = false;
    explicit Destinations(http_t* http)
    {
        count = cupsGetDests2(http, &dests);
        // A scheduler without queues answers "not found".
        const ipp_status_t status = cupsLastError();
        // An empty answer is good only if the status is a success or "not found"; any other status
        // means the queues are unknown.
        ok = count > 0 || status < IPP_STATUS_REDIRECTION_OTHER_SITE || status == IPP_STATUS_ERROR_NOT_FOUND;
    }
    ~Destinations() { cupsFreeDests(count, dests); }
    Destinations(const Destinations&) = delete;
    Destinations& operator=(const Destinations&) = delete;
};

// Without a scheduler the list is empty rather than nullopt, so ListPrinters can still offer the
// spooler's printers.
std::optional<std::vector<std::string>> SystemPrinters()
{
    Connection c;
    if (!c.http)
        return std::vector<std::string>{};  // no print system
    Destinations d(c.http);
    if (!d.ok)
        return std::nullopt;
    std::vector<std::string> names;
    for (int i = 0; i < d.count; ++i) {
        // An instance is a saved set of options for a queue, so listing it would repeat the
        // queue's name.
        if (d.dests[i].instance == nullptr && d.dests[i].name != nullptr)
            names.emplace_back(d.dests[i].name);
    }
    return names;
}

// Yields nullopt also when there is no scheduler or no such queue, which lets ListPapers go on to
// the spooler. The dest pointer lies inside the array of d, and the declaration order frees info
// first, then the array, then the connection.
std::optional<std::vector<Paper>> SystemPapers(const std::string& printer)
{
    Connection c;
    if (!c.http)
        return std::nullopt;
    Destinations d(c.http);
    if (!d.ok)
        return std::nullopt;
    cups_dest_t* dest = cupsGetDest(printer.c_str(), nullptr, d.count, d.dests);
    if (!dest)
        return std::nullopt;
    std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)> info(cupsCopyDestInfo(c.http, dest), cupsFreeDestInfo);
    if (!info)
        return std::nullopt;
    std::vector<Paper> papers;
    const int n = cupsGetDestMediaCount(c.http, dest, info.get(), CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < n; ++i) {
        cups_size_t size{};
        // A size that cannot be read is skipped and the rest are still listed.
        if (!cupsGetDestMediaByIndex(c.http, dest, info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            continue;
        Paper p;
        if (const PaperSize* known = KnownSize(size.width, size.length)) {
            p.name = known->name;
            p.code = known->code;
        } else {
            // Sizes outside the table share one code, so the media name is what tells them apart.
            p.name = size.media;
            p.code = kPaperUser;
        }
        // Borderless and other variants of one size are one paper here.
        const bool seen = std::any_of(papers.begin(), papers.end(),
                                      [&](const Paper& q) { return q.name == p.name && q.code == p.code; });
        if (!seen)
            papers.push_back(std::move(p));
    }
    return papers;
}

}  // namespace

uint16_t PaperCode(int width, int length)
{
    const PaperSize* s = KnownSize(width, length);
    return s ? s->code : kPaperUser;
}

// Portrait size in 1/100 mm: kPaperA4 gives 21000 by 29700. A code without a row in the table
// gives nullopt.
std::optional<PaperDimensions> PaperSizeOf(uint16_t code)
{
    for (const auto& s : kSizes) {
        if (s.code == code)
            return PaperDimensions{s.width, s.length};
    }
    return std::nullopt;
}

namespace {

// The print system's queues (or the test's), before the instrument's own.
std::optional<std::vector<std::string>> PrintSystemPrinters()
{
    {
        // The inner block releases the lock before CUPS is asked, since that can take seconds.
        std::lock_guard lock(g_lock);
        if (g_source == Source::Failing)
            return std::nullopt;
        if (g_source == Source::Test) {
            std::vector<std::string> names;
            for (const auto& p : g_testPrinters)
                names.push_back(p.name);
            return names;
        }
    }
    return SystemPrinters();
}

// What the instrument's spooler's drivers offer.
std::vector<Paper> SpooledPapers()
{
    std::vector<Paper> papers;
    // This list sets the order of the papers and leaves out A3, although the table knows it.
    for (const uint16_t code : {kPaperLetter, kPaperLegal, kPaperExecutive, kPaperA4, kPaperA5, kPaperB5}) {
        for (const auto& s : kSizes)
            if (s.code == code)
                papers.push_back(Paper{s.name, code});
    }
    return papers;
}

}  // namespace

// Fails as a whole if either side fails, so a partial list is not taken for the full one. Queues
// of the print system come first, and a spooler printer with the same name is not added again.
std::optional<std::vector<std::string>> ListPrinters()
{
    auto names = PrintSystemPrinters();
    if (!names)
        return std::nullopt;
    const auto spooled = SpooledPrinters();
    if (!spooled)
        return std::nullopt;
    for (const auto& p : *spooled) {
        const bool listed =
            std::any_of(names->begin(), names->end(), [&](const std::string& n) { return SameName(n, p.name); });
        if (!listed)
            names->push_back(p.name);
    }
    return names;
}

std::optional<std::vector<Paper>> ListPapers(std::string_view printer)
{
    bool system = false;
    {
        std::lock_guard lock(g_lock);
        if (g_source == Source::Failing)
            return std::nullopt;
        if (g_source == Source::Test) {
            for (const auto& p : g_testPrinters) {
                // The papers are copied while the lock is still held. A name not among the test
                // printers goes on to the spooler without asking CUPS.
                if (p.name == printer)
                    return p.papers;
            }
        }
        system = g_source == Source::System;
    }
    // A queue of the print system hides the instrument's printer of its name,
    // as in the list.
    if (system) {
        // Even an empty list of papers counts as an answer here; only nullopt leads on to the
        // spooler.
        if (auto papers = SystemPapers(std::string(printer)))
            return papers;
    }
    if (GetPrinter(printer))
        return SpooledPapers();
    return std::nullopt;
}

// Replaces the CUPS side only; ListPrinters still adds the spooler's printers to these.
void SetTestPrinters(std::vector<Printer> printers)
{
    std::lock_guard lock(g_lock);
    g_testPrinters = std::move(printers);
    g_source = Source::Test;
}

// From here on both ListPrinters and ListPapers return nullopt, until another source is set.
void SetTestFailure()
{
    std::lock_guard lock(g_lock);
    g_testPrinters.clear();
    g_source = Source::Failing;
}

void UseSystemPrinters()
{
    std::lock_guard lock(g_lock);
    g_testPrinters.clear();
    g_source = Source::System;
}

}  // namespace printers
