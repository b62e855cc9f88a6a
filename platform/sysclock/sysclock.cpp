/*
 * Turns a local time into a difference from the system clock and keeps that difference as one
 * decimal number in a text file. SetLocalTime checks the fields, converts them and hands the
 * difference to SetOffset; Now adds what GetOffset reads back. No copy is kept in memory, so the
 * two directions meet only in the file.
 */
#include "platform/sysclock/sysclock.h"

#include "platform/os/paths.h"
#include "platform/os/textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace sysclock {

namespace {

// Wider than any offset a calendar date can give; a file beyond it is damaged.
constexpr int64_t kMaxOffset = int64_t{1} << 40;

bool SameFields(const std::tm& tm, const SystemTime& local)
{
    return tm.tm_year + 1900 == local.year && tm.tm_mon + 1 == local.month && tm.tm_mday == local.day &&
           tm.tm_hour == local.hour && tm.tm_min == local.minute && tm.tm_sec == local.second;
}

}  // namespace

std::string OffsetFile()
{
    return os::RootFolder() + "/clock-offset";
}

int64_t GetOffset()
{
    std::ifstream in(OffsetFile());
    if (!in)
        return 0;
    std::string text;
    std::getline(in, text);
    // Cleared first because strtoll sets errno on overflow but does not reset it on success.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // An end still at the start means no digits were found; a tail such as "12x" is refused too.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > kMaxOffset || value < -kMaxOffset)
        return 0;
    return value;
}

bool SetOffset(int64_t seconds)
{
    const std::string file = OffsetFile();
    // An absent file already means zero, so removing one that is not there counts as success.
    if (seconds == 0)
        return std::remove(file.c_str()) == 0 || errno == ENOENT;
    return os::ReplaceTextFile(file, std::to_string(seconds) + "\n");
}

time_t Now()
{
    return std::time(nullptr) + static_cast<time_t>(GetOffset());
}

bool SetLocalTime(const SystemTime& local)
{
    if (local.year < 1970 || local.year > 9999 || local.month < 1 || local.month > 12 || local.day < 1 ||
        local.day > 31 || local.hour > 23 || local.minute > 59 || local.second > 59 || local.milliseconds > 999)
        return false;
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // A negative value leaves it to mktime to find whether summer time holds.
    tm.tm_isdst = -1;
    const time_t target = std::mktime(&tm);
    // mktime normalises 31 February or an hour skipped by summer time into
    // another time: refuse rather than set a time nobody asked for.
    std::tm back{};
    if (target == static_cast<time_t>(-1) || !localtime_r(&target, &back) || !SameFields(back, local))
        return false;
    return SetOffset(static_cast<int64_t>(target) - static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace sysclock
