#pragma once
// Helpers of the data-model base tests: the record as its file holds it, the
// events of other processes opened by name, and gates the children wait at.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dravisk/model/eventids.h"
#include "dravisk/model/structs.h"
#include "platform/os/event.h"

namespace basetest {

using namespace std::chrono_literals;

// Bound on any one expected report of a child: loose, for a loaded machine.
inline constexpr auto kReport = std::chrono::seconds(30);

inline constexpr std::size_t kSlotSize = 56346;
inline constexpr std::size_t kRegistryOffset = 263400;

inline std::size_t SampleOffset(int slot, int index)
{
    return kSlotSize * slot + 20606 + 2 * static_cast<std::size_t>(index);
}

// "otdrfile.bin" as it is now. The processes map the file shared, so these
// are their bytes, also while they run. Nothing when there is no such file
// (or a folder in its place).
inline std::vector<uint8_t> RecordFile()
{
    std::ifstream in("otdrfile.bin", std::ios::binary);
    std::vector<uint8_t> bytes;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    return bytes;
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    uint32_t v = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

inline uint16_t U16At(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    uint16_t v = 0;
    if (offset + 2 <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, 2);
    return v;
}

// The six process ids of one registry row.
inline std::vector<uint32_t> RegistryRow(const std::vector<uint8_t>& bytes, uint16_t kind)
{
    std::vector<uint32_t> row;
    for (int i = 0; i < kRegistrySlots; ++i)
        row.push_back(U32At(bytes, kRegistryOffset + 24 * kind + 4 * static_cast<std::size_t>(i)));
    return row;
}

inline std::vector<uint32_t> RegistryRow(uint16_t kind)
{
    return RegistryRow(RecordFile(), kind);
}

inline std::vector<uint32_t> Row(std::initializer_list<pid_t> pids)
{
    std::vector<uint32_t> row(kRegistrySlots, 0);
    std::size_t i = 0;
    for (pid_t p : pids)
        row.at(i++) = static_cast<uint32_t>(p);
    return row;
}

// Process pid's own event of a kind, as any process may open it by name.
inline os::Event ProcessEvent(uint16_t kind, pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%08lx", kEventKindNames[kind], static_cast<unsigned long>(pid));
    auto e = os::Event::OpenOrCreate(name);
    EXPECT_TRUE(e) << name;
    return std::move(*e);
}

// Named events the children wait at ("gate NAME"); kept open here, so that a
// gate opened before its child looks stays open.
class Gates {
public:
    void Open(const std::string& name) { Get(name).Set(); }
    os::Event& Get(const std::string& name)
    {
        auto it = gates_.find(name);
        if (it == gates_.end())
            it = gates_.emplace(name, std::move(*os::Event::OpenOrCreate(name))).first;
        return it->second;
    }

private:
    std::map<std::string, os::Event> gates_;
};

// "setcur RC MS" -> {RC, MS}; {-1, -1} for anything else.
inline std::pair<int, long> SetCurReport(const std::optional<std::string>& line)
{
    int rc = -1;
    long ms = -1;
    if (!line || std::sscanf(line->c_str(), "setcur %d %ld", &rc, &ms) != 2)
        return {-1, -1};
    return {rc, ms};
}

}  // namespace basetest
