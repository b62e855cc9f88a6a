// The instrument's clock: an offset from the system clock in the data folder,
// set from local calendar fields in any time zone.
#include "platform/sysclock/sysclock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets TZ for one test and puts the old one back. POSIX rules, so that no
// time-zone database is needed.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

class SysClock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sysclock::SetOffset(0)); }
    void TearDown() override { sysclock::SetOffset(0); }
};

sysclock::SystemTime Fields(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s)
{
    return {y, mo, 0, d, h, mi, s, 0};
}

TEST_F(SysClock, WithoutAFileTheInstrumentRunsOnTheSystemClock)
{
    EXPECT_EQ(sysclock::GetOffset(), 0);
    const time_t before = std::time(nullptr);
    const time_t now = sysclock::Now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));
}

TEST_F(SysClock, ShowsExactlyTheLocalTimeSetInEveryZone)
{
    const char* zones[] = {
        "UTC0",
        "CET-1CEST,M3.5.0,M10.5.0/3",         // summer time in Europe
        "EST5EDT,M3.2.0,M11.1.0",             // and in North America
        "IST-5:30",                           // half-hour zone
        "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",  // quarter-hour zone with summer time
    };
    const sysclock::SystemTime targets[] = {
        Fields(2031, 7, 14, 9, 30, 5),
        Fields(2020, 2, 29, 23, 59, 59),   // leap day
        Fields(1999, 12, 31, 0, 0, 0),
        Fields(2026, 10, 25, 2, 30, 0),    // the hour that a European autumn repeats
    };
    for (const char* zone : zones) {
        ScopedZone tz(zone);
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                         std::to_string(t.day) + " " + std::to_string(t.hour) + ":" + std::to_string(t.minute));
            ASSERT_TRUE(sysclock::SetLocalTime(t));
            const time_t now = sysclock::Now();
            // Seconds may have ticked between setting and reading (a loaded
            // machine), and at 23:59:59 a tick changes every field: one of
            // the last few seconds shows exactly the time set.
            bool shown = false;
            std::tm tm{};
            for (time_t back = 0; back <= 3 && !shown; ++back) {
                const time_t then = now - back;
                ASSERT_TRUE(localtime_r(&then, &tm));
                shown = tm.tm_year + 1900 == t.year && tm.tm_mon + 1 == t.month && tm.tm_mday == t.day &&
                        tm.tm_hour == t.hour && tm.tm_min == t.minute && tm.tm_sec == t.second;
            }
            EXPECT_TRUE(shown) << "now reads " << std::asctime(&tm);
        }
    }
}

TEST_F(SysClock, RefusesFieldsThatNameNoTimeAndKeepsTheOffset)
{
    ScopedZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_TRUE(sysclock::SetOffset(3600));
    const sysclock::SystemTime bad[] = {
        Fields(2026, 13, 1, 0, 0, 0),
        Fields(2026, 0, 1, 0, 0, 0),
        Fields(2026, 2, 30, 12, 0, 0),     // no 30 February
        Fields(2026, 4, 31, 12, 0, 0),
        Fields(2026, 1, 1, 24, 0, 0),
        Fields(2026, 1, 1, 0, 60, 0),
        Fields(2026, 1, 1, 0, 0, 60),
        Fields(1969, 12, 31, 23, 0, 0),
        Fields(2026, 3, 29, 2, 30, 0),     // skipped by the change to summer time
    };
    for (const auto& t : bad) {
        SCOPED_TRACE(std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
                     std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second));
        EXPECT_FALSE(sysclock::SetLocalTime(t));
        EXPECT_EQ(sysclock::GetOffset(), 3600);
    }
}

TEST_F(SysClock, ADamagedFileMeansNoOffset)
{
    const char* texts[] = {"", "abc", "12x", "99999999999999999999", "-1099511627777"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::ofstream(sysclock::OffsetFile(), std::ios::trunc) << text << '\n';
        EXPECT_EQ(sysclock::GetOffset(), 0);
    }
    std::ofstream(sysclock::OffsetFile(), std::ios::trunc) << "-86400\n";
    EXPECT_EQ(sysclock::GetOffset(), -86400);
}

TEST_F(SysClock, AnotherProcessSeesTheTimeSet)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(sysclock::SetOffset(-7200) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sysclock::GetOffset(), -7200);
    const time_t before = std::time(nullptr);
    const time_t now = sysclock::Now();
    const time_t after = std::time(nullptr);
    EXPECT_GE(now + 7200, before);
    EXPECT_LE(now + 7200, after);
}

}  // namespace
