// The instrument's clock in place of the PC clock that the date and time
// dialog sets.
//
// Setting the machine's clock needs privileges the instrument's user does not
// have, so the instrument keeps its own: the system clock plus an offset in
// whole seconds, stored in the data folder (OTDR_ROOT/clock-offset) so that it
// outlives a restart and every process of the instrument sees the same time.
// The file is read at every call; a missing or damaged file means no offset.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace sysclock {

// Local calendar fields as SetLocalTime takes them: month 1..12, day 1..31,
// hour 0..23, minute and second 0..59; the day of the week is not used.
struct SystemTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// The file that holds the offset.
std::string OffsetFile();

// Seconds added to the system clock; 0 without a (readable) file.
int64_t GetOffset();
// Stores the offset (0 removes the file); false when it cannot be written,
// and then the old offset stays.
bool SetOffset(int64_t seconds);

// The instrument's time, seconds since 1970-01-01 00:00 UTC.
time_t Now();

// Sets the instrument's clock to the local time given, in the process's time
// zone. False, with nothing changed, for fields outside their ranges, for a
// local time that does not exist (skipped by a change to summer time) or when
// the offset cannot be stored.
bool SetLocalTime(const SystemTime& local);

}  // namespace sysclock
