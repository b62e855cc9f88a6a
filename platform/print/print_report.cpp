/*
 * Gathers what a printout shows into plain values: the settings' switches, one trace slot with its
 * records, or a folder's entries. A trace is read record by record from the shared models, and one
 * failed read drops the whole report. A listing turns the job's directory into a host path first,
 * then describes the named files or walks the folder. In a listing, something missing is marked in
 * the result and does not end it.
 */
#include "platform/print/print_report.h"

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/printersettings.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace print {

// A switch counts as on for any nonzero value. The name comparison is bounded by the size of the
// settings' field, so a name that fills it without a terminator is not read past its end.
PrintLayout LayoutOf(const PrinterSettings_st& settings)
{
    PrintLayout layout;
    layout.trace = settings.printTrace != 0;
    layout.events = settings.printEvents != 0;
    layout.markers = settings.printMarkers != 0;
    layout.params = settings.printParams != 0;
    layout.logo = settings.printLogo != 0;
    layout.grid = settings.printGrid != 0;
    layout.fullTrace = settings.printFullTrace != 0;
    const bool internal = strncmp(settings.printerName, kInternalPrinterName, sizeof settings.printerName) == 0;
    layout.landscape = internal && settings.internalLandscape != 0;
    layout.paper = settings.paperSize;
    return layout;
}

int32_t TraceReport::Distance(uint16_t i) const
{
    // A damaged offset must not wrap the distance round.
    const int64_t d = static_cast<int64_t>(scale.GetPositionFromIndex(i)) - horizontalOffset;
    // Half the 32-bit range lets a caller subtract two distances without overflow: the widest gap,
    // 1073741823 minus -1073741824, is exactly 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN / 2, INT32_MAX / 2));
}

std::optional<TraceReport> TakeTraceReport(int16_t slot)
{
    if (slot < 0 || slot >= kNumTraceSlots)
        return std::nullopt;
    TraceReport r;
    r.slot = slot;
    CTraceHandle traces;
    CMeasParameters meas;
    CHwData hw;
    CDocumentary doc;
    CMarkerData markers;  // also the display settings
    // Starts as all kNoValue, so an entry that GetTrace does not fill reads as no sample.
    std::vector<uint16_t> samples(kMaxSamples, kNoValue);
    // Stops at the first nonzero result. A report with only some of its records is not handed out.
    if (traces.GetTrace(samples.data(), slot) != 0 || meas.GetParameters(&r.params, slot) != 0 ||
        hw.GetHwData(&r.hw, slot) != 0 || doc.GetDocumentation(&r.doc, slot) != 0 ||
        markers.GetDisplaySettings(&r.display, slot) != 0 || markers.GetMarker(&r.marker, slot) != 0)
        return std::nullopt;
    // Capped at the buffer's size, so the resize below can only shorten it.
    const uint16_t count = std::min<uint16_t>(traces.GetNumPoints(slot), kMaxSamples);
    samples.resize(count);
    r.samples = std::move(samples);
    r.horizontalOffset = traces.GetHorizontalOffset(slot);
    // Takes the same count as the samples, so that an index means the same point in both.
    r.scale.Init(r.params.startValue, static_cast<int32_t>(r.params.stopValue), count, r.params.sectors);

    // Readers of the table take no lock: the count bounds what is copied.
    CEventTable table;
    const uint16_t n = table.GetNumberOfEvents(slot);
    const EventDesc_st* first = table.GetFirstEvent(slot);
    for (uint16_t i = 0; i < n; ++i) {
        EventDesc_st e;
        // The flag is tested on the local copy, so the event that is kept is the one that was
        // tested.
        std::memcpy(&e, first + i, sizeof e);
        if ((e.flags & EVFLAG_DELETED) == 0)
            r.events.push_back(e);
    }
    // A stored unit above LU_MI falls back to kilometres.
    const length_units unit = CDeviceSettings().GetLengthUnit();
    r.unit = unit <= LU_MI ? unit : LU_KM;
    return r;
}

// The current slot is returned without asking for its point count; for all traces, slots with no
// points are left out. Other identifiers give an empty list.
std::vector<int16_t> SlotsToPrint(uint8_t identifier)
{
    CTraceHandle traces;
    if (identifier == PRINT_CURRENT)
        return {static_cast<int16_t>(traces.GetCurrentTrace())};
    std::vector<int16_t> slots;
    if (identifier == PRINT_ALL) {
        for (int16_t s = 0; s < kNumTraceSlots; ++s) {
            if (traces.GetNumPoints(s) != 0)
                slots.push_back(s);
        }
    }
    return slots;
}

namespace {

namespace fs = std::filesystem;

std::time_t ModifiedTime(const fs::path& path)
{
    // The error code overload keeps a file that vanishes meanwhile from throwing; its time is then
    // 0.
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    if (ec)
        return 0;
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(t));
}

// Takes the file in two forms: the host path for the file system calls, and directory plus name
// for the trace reader. The directory must therefore already end in a backslash.
ListingEntry Describe(const std::string& directory, const fs::path& path, std::string name)
{
    ListingEntry e;
    e.name = std::move(name);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        e.found = false;
        return e;
    }
    e.folder = fs::is_directory(status);
    e.modified = ModifiedTime(path);
    if (fs::is_regular_file(status)) {
        e.size = fs::file_size(path, ec);
        // On an error file_size returns the largest value of its type, which would print as a huge
        // file.
        if (ec)
            e.size = 0;
        const std::string instrumentPath = directory + e.name;
        e.isTrace = CBellcore::GetQMFileInfo(instrumentPath.c_str(), &e.info) != FILETYPE_UNREADABLE;
    }
    return e;
}

// When the kinds differ, a comes first exactly if it is the folder; otherwise names compare
// without regard to case.
bool LessByName(const ListingEntry& a, const ListingEntry& b)
{
    if (a.folder != b.folder)
        return a.folder;
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
}

}  // namespace

ListingReport TakeListing(const PrintJob& job)
{
    ListingReport r;
    const length_units unit = CDeviceSettings().GetLengthUnit();
    r.unit = unit <= LU_MI ? unit : LU_KM;
    r.directory = job.directory;
    // Makes "C:\DATA" into "C:\DATA\", so that names can be appended directly; an empty directory
    // stays empty.
    if (!r.directory.empty() && r.directory.back() != '\\')
        r.directory += '\\';
    // Only the instrument's own drives: a relative path from another process
    // could list any folder of the machine.
    const auto folder = os::MapPath(r.directory);
    std::error_code ec;
    r.directoryFound = folder && os::ToInstrumentPath(*folder) && fs::is_directory(*folder, ec);
    if (!job.files.empty()) {
        // Names stay in the job's order, repeated ones included.
        for (const auto& name : job.files) {
            // A name of the list reaches nothing outside its directory.
            const auto path = r.directoryFound ? os::NameInFolder(*folder, name) : std::nullopt;
            // A name that cannot be resolved, or any name when the directory is not found, still
            // gets its line, marked as not there.
            if (!path) {
                ListingEntry missing;
                missing.name = name;
                missing.found = false;
                r.entries.push_back(std::move(missing));
                continue;
            }
            r.entries.push_back(Describe(r.directory, *path, name));
        }
        return r;
    }
    if (!r.directoryFound)
        return r;
    // An error while opening or advancing ends the walk, and the entries collected so far are
    // kept.
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;  // our own temporary files, and hidden ones
        r.entries.push_back(Describe(r.directory, it->path(), std::move(name)));
    }
    // Directory iteration has no defined order.
    std::sort(r.entries.begin(), r.entries.end(), LessByName);
    return r;
}

}  // namespace print
