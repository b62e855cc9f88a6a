// A board platform that records every call the board control makes, in
// order, and answers from a small memory of its own: no board, no time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "mensorix/board_control.h"
#include "mensorix/module_data.h"
#include "platform/ports/ports.h"

namespace mensorix::test {

class FakeBoard : public BoardPlatform {
public:
    // Calls in order: "ARESET 1", "pause 500", "write 80800 168 cmd 24",
    // "read 80C00 92", "trace C0000 32768", "wait MRIRQ_Event0 2000",
    // "open", "arm MR", "arm LS", "release MR", "in 170", "inw 220".
    std::vector<std::string> log;

    // What the reads answer.
    DSP_Result_st result{};                          // at 0x80C00
    std::vector<uint16_t> trace = std::vector<uint16_t>(16384);   // at 0xC0000
    std::map<uint32_t, std::vector<uint8_t>> memory;  // other reads, by exact address
    std::set<uint32_t> failReads;                    // these addresses answer kBusTimeout
    bool failTrace = false;
    bool failWrite = false;
    int32_t openCode = 0;
    int32_t armCode = 0;

    // A wait answers this (by the event's name; the process's own start
    // event is called "start"); unset: whether the event is set now.
    std::function<bool(const std::string& name)> waitAnswer;
    // Called on each wait before it answers, e.g. to put a result in place.
    std::function<void(const std::string& name)> onWait;

    std::vector<Set_DSP_RAM_st> blocks;              // every block written to 0x80800
    uint8_t supply = 0x30;                           // port 0x170: mains, battery good
    std::map<uint16_t, uint16_t> idPorts;            // 0x220 + 4k; others read all ones

    int32_t SetDspHardware(uint32_t* info, uint8_t* board) override
    {
        log.push_back("open");
        *info = 0x53440001;
        *board = 0;
        return openCode;
    }
    int32_t SetMrIrq(uint8_t) override { log.push_back("arm MR"); return armCode; }
    int32_t SetLsIrq(uint8_t) override { log.push_back("arm LS"); return 0; }
    int32_t RelMrIrq(uint8_t) override { log.push_back("release MR"); return 0; }

    int32_t ReadBrdBlock(uint8_t, void* buffer, uint32_t bytes, uint32_t address) override
    {
        log.push_back("read " + Hex(address) + " " + std::to_string(bytes));
        if (failReads.count(address))
            return sardan::kBusTimeout;
        if (address == sardan::kResultBlock && bytes <= sizeof result) {
            std::memcpy(buffer, &result, bytes);
            return 0;
        }
        auto it = memory.find(address);
        if (it == memory.end() || it->second.size() < bytes)
            return sardan::kInvalidParameter;
        std::memcpy(buffer, it->second.data(), bytes);
        return 0;
    }
    int32_t WriteBrdBlock(uint8_t, uint32_t address, const void* buffer, uint32_t bytes) override
    {
        std::string entry = "write " + Hex(address) + " " + std::to_string(bytes);
        if (address == sardan::kParamBlock && bytes == sizeof(Set_DSP_RAM_st)) {
            Set_DSP_RAM_st b;
            std::memcpy(&b, buffer, bytes);
            blocks.push_back(b);
            entry += " cmd " + std::to_string(int32_t{b.command});
        }
        log.push_back(entry);
        return failWrite ? sardan::kBusTimeout : 0;
    }
    int32_t ReadMeasData(uint8_t, void* buffer, uint32_t bytes, uint32_t address) override
    {
        log.push_back("trace " + Hex(address) + " " + std::to_string(bytes));
        if (failTrace)
            return sardan::kBusTimeout;
        if (address != sardan::kTraceMemory || bytes > 2 * trace.size())
            return sardan::kInvalidParameter;
        std::memcpy(buffer, trace.data(), bytes);
        return 0;
    }
    int32_t SetLine(uint8_t, sardan::Line line, int value) override
    {
        log.push_back(std::string(sardan::LineName(line)) + " " + std::to_string(value));
        return 0;
    }
    uint8_t InByte(uint16_t port) override
    {
        log.push_back("in " + Hex(port));
        return port == ports::kSupplyPort ? supply : 0xFF;
    }
    uint16_t InWord(uint16_t port) override
    {
        log.push_back("inw " + Hex(port));
        auto it = idPorts.find(port);
        return it == idPorts.end() ? 0xFFFF : it->second;
    }
    void Pause(std::chrono::milliseconds ms) override { log.push_back("pause " + std::to_string(ms.count())); }
    bool Wait(os::Event* event, std::chrono::milliseconds timeout) override
    {
        std::string name = event ? event->Name() : "null";
        if (name.rfind("_MeasStartEv", 0) == 0)
            name = "start";
        log.push_back("wait " + name + " " + std::to_string(timeout.count()));
        if (onWait)
            onWait(name);
        if (waitAnswer)
            return waitAnswer(name);
        return event && event->IsSet();
    }

    // The log from entry `from` on, without the entries the filter drops.
    std::vector<std::string> Since(size_t from, const std::function<bool(const std::string&)>& keep = nullptr) const
    {
        std::vector<std::string> out;
        for (size_t i = from; i < log.size(); ++i)
            if (!keep || keep(log[i]))
                out.push_back(log[i]);
        return out;
    }
    // Only the control lines.
    std::vector<std::string> Lines(size_t from = 0) const
    {
        return Since(from, [](const std::string& e) { return !e.empty() && e[0] >= 'A' && e[0] <= 'Z'; });
    }
    bool Pulsed(size_t from, const char* line) const
    {
        for (const std::string& e : Lines(from))
            if (e.rfind(line, 0) == 0)
                return true;
        return false;
    }

    static std::string Hex(uint32_t v)
    {
        char b[16];
        std::snprintf(b, sizeof b, "%X", v);
        return b;
    }
};

// A copy of a packed member, for the test macros.
template <class T>
T Val(T v)
{
    return v;
}

// The records a start finds: a 1310/1550 nm module, 0..10 km at 100 ns with
// the link's index, averaging mode 16 with depths 2 and 3, expert user
// mode without a front-connector warning.
inline void PrepareRecords(uint32_t index = 147110)
{
    CHwData hw(0);
    CMeasParameters meas(0);
    CDeviceSettings device(0);
    device.SetUserMode(USER_MODE_EXPERT);
    device.SetFCWarningThreshold(0);
    const Calibration_st cal = DefaultCalibration();
    hw.SetCalibration(&cal);
    Set_DSP_RAM_st block{};
    hw.SetDSPRAM(&block);
    HwData_st h{};
    h.measMode = MEAS_MODE_AVERAGING;
    h.filter = 0x0203;
    hw.SetHwData(&h, -1);
    meas.SetWavelength(1310, -1);
    meas.SetRefrIndex(index, 0);
    meas.SetScatterCoeff(48400, 0);
    meas.SetStartValue(0, -1);
    meas.SetStopValue(10000000, -1);
    meas.SetPulseWidth(100, -1);
    meas.SetOptimization(OPT_STANDARD, -1);
    meas.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    meas.FlushParameters();
}

}  // namespace mensorix::test
