// Fixtures of the trace-file load tests: a probe into the shared record, a
// complete trace put into the current slot, and trace files built byte by
// byte from the format's field tables (SR-4731 blocks and the older binary
// format), with a check sum of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dravisk/model/dataobject.h"

namespace loadtest {

class Probe : public CDataObject {
public:
    using CDataObject::GetMeasParamsAddr;
    using CDataObject::GetOrlAddr;
    using CDataObject::GetSlotTable;
    using CDataObject::GetSpecialInfoAddr;
    using CDataObject::GetTraceHeaderAddr;
    using CDataObject::GetWorkParamsAddr;
    using CDataObject::OpenRecordMutex;
    using CDataObject::Slot;
    SharedMemory_st* Base() const { return getBaseOfSharedMemAddr(); }
};

// Everything a load may change, as bytes: the current slot, the second
// sample buffer and its word, the working parameters and saved sectors,
// the slot's reduced records.
std::vector<uint8_t> TraceImage();

// --- Bytes of a file ----------------------------------------------------

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& U8(uint8_t x) { v.push_back(x); return *this; }
    Bytes& U16(uint16_t x) { return Raw(&x, 2); }
    Bytes& I16(int16_t x) { return Raw(&x, 2); }
    Bytes& U32(uint32_t x) { return Raw(&x, 4); }
    Bytes& I32(int32_t x) { return Raw(&x, 4); }
    Bytes& Text(const std::string& s) { return Raw(s.c_str(), s.size() + 1); }
    Bytes& Chars(const char* s, std::size_t n) { return Raw(s, n); }
    Bytes& Raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        v.insert(v.end(), b, b + n);
        return *this;
    }
};

// CRC-16, polynomial 0x1021, bit by bit (not the library's table).
uint16_t Crc16(const uint8_t* data, std::size_t n, uint16_t crc);

struct Block {
    std::string id;
    uint16_t revision;
    std::vector<uint8_t> body;  // without the id
};

// A whole SR-4731 file: map, blocks, check sum. withIds: layout 1.10.
std::vector<uint8_t> BuildSor(const std::vector<Block>& blocks, bool withIds, uint16_t mapRevision,
                              uint16_t crcInit = 0xFFFF);

// The check sum of bytes whose content was changed.
void Reseal(std::vector<uint8_t>& bytes, uint16_t crcInit = 0xFFFF);
// Where a block starts in a file (after the map), -1 when absent.
long BlockOffset(const std::vector<uint8_t>& file, const std::string& id, uint32_t* size = nullptr);
// A block's bytes after its id (withIds: layout 1.10) or from its start
// (1.01); none when absent.
std::vector<uint8_t> BlockBody(const std::vector<uint8_t>& file, const std::string& id, bool withIds);
// The user offset the general parameters of a file carry.
int32_t UserOffsetIn(const std::vector<uint8_t>& file, bool withIds);

// Throws std::runtime_error when the file cannot be written.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& name);

// Blocks of a plain SR-4731 file of another maker.
struct ForeignTrace {
    std::string supplier = "ACME Photonics";
    uint16_t wavelength = 13100;            // 0.1 nm
    uint32_t groupIndex = 146800;
    uint32_t dataSpacing = 979344;          // 100 ps per 10,000 points: about 2 m a sample
    int32_t acquisitionOffset = 0;          // 100 ps
    uint32_t acquisitionRange = 0;          // 100 ps
    std::vector<uint16_t> pulseWidths = {1000};
    uint16_t backscatter = 815;             // -81.5 dB -> scatter 51500
    std::vector<uint16_t> samples;          // as on file (65535 - level)
    uint32_t declaredPoints = 0;            // 0: the number of samples
    struct Event {
        uint32_t time;                      // 100 ps, from the user offset
        int16_t loss;
        int32_t reflectance;
        const char* code;
        int16_t attenuation = 200;          // of the fibre leading into the event
    };
    std::vector<Event> events;
    std::string comment = "Route 7, fibre 12";
    std::string software = "4.20";
    int32_t userOffset = 0;                 // 100 ps
    // The key events' summary; the loss ends with the last event.
    int32_t totalLoss = 1234;
    uint16_t returnLoss = 33000;
    struct Landmark {
        uint32_t location;                  // 100 ps, from the user offset
        uint16_t relatedEvent;              // 1-based
        const char* code;
        std::string comment;
    };
    std::vector<Landmark> landmarks;
};
Block GenParams(const ForeignTrace& t, uint16_t revision);
Block SupParams(const ForeignTrace& t, uint16_t revision);
Block FxdParams(const ForeignTrace& t, uint16_t revision);
Block DataPts(const ForeignTrace& t, uint16_t revision);
Block KeyEvents(const ForeignTrace& t, uint16_t revision);
Block LnkParams(const ForeignTrace& t, uint16_t revision);

// --- The older binary format ---------------------------------------------

class LegacyFile {
public:
    LegacyFile();
    void Word(std::size_t at, uint16_t v);
    void Long(std::size_t at, uint32_t v);
    void Byte(std::size_t at, uint8_t v) { m_bytes.at(at) = v; }
    void Text(std::size_t at, const std::string& s);
    // kind, I, A, B, C, D, E, F of record i.
    void Event(int i, int kind, int I, int A, int B, int C, int D, int E, int F);
    // With its check value (CRC from 0 over bytes 2 .. end - 2, then 0 and 1).
    std::vector<uint8_t> Bytes() const;

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace loadtest
