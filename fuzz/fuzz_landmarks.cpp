// Fuzz target of the landmark files (*.LMK, and the landmarks a settings
// file carries).
//
// The input is the file, recalled into the current trace, which holds three
// free landmarks (two at one place) and the comment of an event. What must
// hold:
// - a file with no landmarks to recall changes nothing at all in the
//   shared record; any other recall changes the current trace's landmarks
//   alone;
// - the table keeps at most 100 landmarks sorted by position, keeps every
//   landmark it had (and the comment as it was), and gives each recalled one
//   a text of at most 51 characters, the landmark code and no event;
// - recalling the same file again changes nothing, and the landmarks stored
//   into a file and recalled from it into the table as it was are the
//   landmarks that were stored.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measinidata.h"
#include "fuzz/fuzz_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/paths.h"

using fuzz::Finding;
using fuzz::Record;

namespace {

RefEvent_st Landmark(int32_t position, const char* text, int16_t event)
{
    RefEvent_st l{};
    l.position = position;
    std::strncpy(l.text, text, sizeof l.text - 1);
    l.eventIndex = event;
    return l;
}

void SetUp()
{
    std::filesystem::create_directories(os::RootFolder() + "/C/QM6203/CONFIG");
    CMeasIniData().InitPath("C:\\QM6203\\CONFIG\\");
    CLandmarkTable table;
    table.SetNumberOfLandmarks(0, -1);
    table.AddLandmark(Landmark(1000, "Manhole 1", -1));
    table.AddLandmark(Landmark(2000, "Comment of event 0", 0));
    table.AddLandmark(Landmark(5000, "Building A", -1));
    table.AddLandmark(Landmark(5000, "Building B", -1));
}

// The shared record with the current trace's landmarks and their count set to zero.
std::string Unchangeable(const SharedMemory_st& r)
{
    SharedMemory_st copy;
    std::memcpy(static_cast<void*>(&copy), &r, sizeof copy);
    TraceSlot_st& slot = copy.slot[copy.currentTrace];
    std::memset(static_cast<void*>(slot.landmarks), 0, sizeof slot.landmarks);
    slot.header.numLandmarks = 0;
    return std::string(reinterpret_cast<const char*>(&copy), sizeof copy);
}

using Mark = std::tuple<int32_t, std::string, int16_t, std::string>;

// The table as a list of (position, text, event, code), in its order.
std::vector<Mark> Table()
{
    CLandmarkTable table;
    const RefEvent_st* l = table.GetMemoryPointer(-1);
    std::vector<Mark> out;
    for (uint16_t i = 0; i < table.GetNumberOfLandmarks(-1); ++i)
        out.emplace_back(l[i].position, std::string(l[i].text, strnlen(l[i].text, sizeof l[i].text)),
                         l[i].eventIndex, std::string(l[i].code, 2));
    return out;
}

std::vector<Mark> Sorted(std::vector<Mark> marks)
{
    std::sort(marks.begin(), marks.end());
    return marks;
}

void CheckTable(const std::vector<Mark>& before, const std::vector<Mark>& after)
{
    if (after.size() > kMaxLandmarks || after.size() < before.size())
        Finding("a recall left a table of another size than it may");
    for (std::size_t i = 1; i < after.size(); ++i)
        if (std::get<0>(after[i - 1]) > std::get<0>(after[i]))
            Finding("a recall left the landmarks out of order");
    const RefEvent_st* l = CLandmarkTable().GetMemoryPointer(-1);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (strnlen(l[i].text, sizeof l[i].text) > 51)
            Finding("a recall left a text of more than 51 characters");
        if (std::get<2>(after[i]) == -1 && std::get<3>(after[i]) != "OT" &&
            std::find(before.begin(), before.end(), after[i]) == before.end())
            Finding("a recalled landmark has no landmark code");
    }
    // Each landmark of before is still there: comments as they were, free
    // ones at their place (the text may be the file's).
    std::vector<Mark> left = after;
    for (const Mark& b : before) {
        const auto same = std::find_if(left.begin(), left.end(), [&](const Mark& a) {
            return std::get<0>(a) == std::get<0>(b) && std::get<2>(a) == std::get<2>(b) &&
                   (std::get<2>(b) == -1 || a == b);
        });
        if (same == left.end())
            Finding("a recall lost a landmark of the table");
        left.erase(same);
    }
    for (const Mark& added : left)
        if (std::get<2>(added) != -1)
            Finding("a recalled landmark is bound to an event");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    static const std::string start = [] {
        SetUp();
        return fuzz::RecordBytes();
    }();
    static const std::string file = *os::MapPath("C:\\QM6203\\CONFIG\\FUZZ.LMK");
    static const std::string stored = *os::MapPath("C:\\QM6203\\CONFIG\\STORED.LMK");
    auto restore = [] { fuzz::RestoreRecord(start); };
    const std::string unchangeable = Unchangeable(*reinterpret_cast<const SharedMemory_st*>(start.data()));

    restore();
    const std::vector<Mark> before = Table();
    fuzz::WriteFile(file, data, size);
    fuzz::Settle(file);
    CMeasIniData ini;
    const int16_t result = ini.RecallLandmarks("FUZZ.LMK");
    if (result != 0 && result != 1 && result != 2)
        Finding("a landmark recall gave a result it has not");
    if (result == 1) {
        if (std::memcmp(&Record(), start.data(), start.size()) != 0)
            Finding("a file without landmarks changed the record");
        return 0;
    }
    if (Unchangeable(Record()) != unchangeable)
        Finding("a landmark recall changed the record beyond the landmarks");
    const std::vector<Mark> recalled = Table();
    CheckTable(before, recalled);

    ini.RecallLandmarks("FUZZ.LMK");
    if (Sorted(Table()) != Sorted(recalled))
        Finding("recalling the same landmarks again changed the table");

    if (ini.StoreLandmarks("STORED.LMK") != 0)
        Finding("recalled landmarks cannot be stored");
    fuzz::Settle(stored);
    restore();
    ini.RecallLandmarks("STORED.LMK");
    if (Sorted(Table()) != Sorted(recalled))
        Finding("stored landmarks recall otherwise");
    return 0;
}
