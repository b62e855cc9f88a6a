/*
 * Turns a print request into a plain-text job file in the print folder. RecordJob has JobText
 * format the request, writes it under a hidden temporary name and publishes it under the lowest
 * free job number; the returned path is the only sign of success. No counter is kept between
 * calls, since the folder itself shows which numbers are taken.
 */
#include "platform/print/print_job.h"

#include "platform/os/paths.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace print {
namespace {

const char* WhatIsPrinted(uint8_t identifier)
{
    switch (identifier) {
    case 1: return "current trace";
    case 2: return "all traces";
    case 3: return "identifier 3";
    case 4: return "file list";
    default: return "unknown";
    }
}

constexpr unsigned kMaxJobs = 99999;  // five digits in the name

}  // namespace

std::string JobText(const PrintJob& job)
{
    std::string text = "identifier " + std::to_string(job.identifier) + " (" + WhatIsPrinted(job.identifier) + ")\n";
    if (job.identifier == 4 && !job.hasList)
        text += "no file list\n";
    // The names are appended without a separator, so the directory must bring its own trailing
    // backslash.
    if (job.hasList) {
        text += "directory " + job.directory + "\n";
        for (const auto& name : job.files)
            text += "file " + job.directory + name + "\n";
    }
    return text;
}

std::optional<std::string> RecordJob(const PrintJob& job)
{
    namespace fs = std::filesystem;
    const auto folder = os::MapPath(kPrintFolder);
    if (!folder)
        return std::nullopt;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec)
        return std::nullopt;

    // Written aside first and then linked under its number: a reader never
    // sees half a job, and a number taken meanwhile is simply skipped.
    const std::string temp = (fs::path(*folder) / (".job-" + std::to_string(getpid()) + ".tmp")).string();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << JobText(job);
        // Closed by hand, so that a failed flush shows in the stream's state before the file is
        // published.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return std::nullopt;
        }
    }
    std::optional<std::string> written;
    for (unsigned n = 1; n <= kMaxJobs && !written; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "JOB%05u.TXT", n);
        const std::string path = (fs::path(*folder) / name).string();
        // link never replaces an existing name, so EEXIST means the number is taken and the next
        // is tried.
        if (link(temp.c_str(), path.c_str()) == 0)
            written = path;
        else if (errno != EEXIST)
            break;
    }
    fs::remove(temp, ec);
    return written;
}

}  // namespace print
