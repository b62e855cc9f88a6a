#pragma once
// How a child of a test tells the test where it is: one line at a time over
// a pipe that the test support hands it (a forked function gets it directly,
// a started program through OTDR_TEST_REPORT_FD). Header-only, so that small
// child programs can use it without the test runner.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace testsupport {

inline int& ReportFd()
{
    static int fd = [] {
        const char* v = std::getenv("OTDR_TEST_REPORT_FD");
        return v ? std::atoi(v) : -1;
    }();
    return fd;
}

// Sends one line (a '\n' is added) to the test; false when there is no test.
inline bool Report(const std::string& line)
{
    const int fd = ReportFd();
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace testsupport
