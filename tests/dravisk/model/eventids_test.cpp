/*
 * Pins the text behind the event ids, looked up through GlobalEventName for global ids and by
 * index in kEventKindNames for process kinds, and checks that no name occurs twice across both
 * tables.
 */
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "dravisk/model/eventids.h"

namespace {

TEST(EventIds, NamesOfTheIdsTheSystemSends)
{
    struct Case {
        uint16_t id;
        const char* name;  // null: the id has no event
    };
    const Case globals[] = {
        {EV_STORAGE_DEVICE, "__StorageDeviceChanged"},
        {EV_DATE_TIME, "__DateTimeModified"},
        {109, nullptr},
        {EV_AUTO_OFFSET, "__AutoOffsetModified"},
        {EV_ACTIVE_MARKER, "__ActiveMarkerChanged"},
        {116, nullptr},
        {EV_NUM_MASKS, nullptr},
        {EV_WRITE_FLASH, "__WriteToFlash"},
        {EV_MESSAGE_LINE, "__ShowMessageLine"},
        {EV_RESET_SERV, "__ResetServiceProc"},
        {129, nullptr},
        {EV_PRINTER_SETTINGS, "__PrnSettingsModified"},
        {99, nullptr},   // outside both ranges
        {131, nullptr},
    };
    for (const Case& c : globals) {
        SCOPED_TRACE(c.id);
        if (c.name)
            EXPECT_STREQ(GlobalEventName(c.id), c.name);
        else
            EXPECT_EQ(GlobalEventName(c.id), nullptr);
    }
    EXPECT_STREQ(kEventKindNames[EV_MEAS_START], "_MeasStartEv");
    EXPECT_STREQ(kEventKindNames[EV_STOP_SCAN], "_StopScanEv");
    EXPECT_STREQ(kEventKindNames[EV_START_PRINT], "_StartPrintEv");
    EXPECT_STREQ(kEventKindNames[EV_EVTBL_NEW], "_EvTblNewWv");
    EXPECT_STREQ(kEventKindNames[EV_TERMINATE], "_und_tschuess");
    // 22 and 23 straddle the upper limit of the process kinds, so a change in their number has to
    // move this pair.
    EXPECT_TRUE(IsProcessEventKind(22));
    EXPECT_FALSE(IsProcessEventKind(23));
}

TEST(EventIds, EveryNameIsDistinct)
{
    // Two ids sharing a name would wake the wrong receivers.
    std::set<std::string> names;
    // An entry must not be null here, because a std::string cannot be built from a null pointer.
    for (const char* n : kEventKindNames)
        EXPECT_TRUE(names.insert(n).second) << n;
    int globals = 0;
    // Goes into the same set, so a global name equal to a kind name fails too. Ids without an
    // event are null and skipped.
    for (const char* n : kGlobalEventNames) {
        if (!n)
            continue;
        ++globals;
        EXPECT_TRUE(names.insert(n).second) << n;
    }
    EXPECT_EQ(globals, 27);
}

}  // namespace
