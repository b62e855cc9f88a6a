// Trace files of the current trace: SR-4731 blocks (revision 1.01 or 1.10
// layout) with the instrument's own blocks beside them.
//
// The file: blocks without gaps, in the order of the map (which comes
// first), ending with the check-sum block, whose value is the CRC-16 of every
// byte before it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "dravisk/model/dataobject.h"

// Results of a save.
enum : int16_t {
    kSaveDone = 0,
    kSaveFillFailed = 1,    // a block cannot be filled, or the file cannot be read back
    kSaveCannotCreate = 99,
    kSaveNoSamples = 104,
    kSaveWriteFailed = 106,  // a write, the flush or the close failed
};

class CBellcore : public CDataObject {
public:
    CBellcore() : CDataObject(0) {}

    // Writes the current trace to `path` (an instrument path, such as
    // "C:\QM6203\TRACES\X.SOR"): layout 1.01 when oldLayout is nonzero, 1.10
    // when it is 0. The file is written beside the target under another
    // name, read back, and only then renamed over it: a save that fails
    // leaves an existing file as it was and no other file behind. A read-only
    // target is not replaced (99). The trace is marked saved once the file is
    // in place.
    int16_t Save(const char* path, int oldLayout);

    // --- Loading (bellcore_load.cpp, bellcore_qm6190.cpp, bellcore_fileinfo.cpp)

    // Reads the trace file at `path` (an instrument path) into the current
    // trace: files of this instrument, plain SR-4731 files of other makers
    // (revision 1), and the older binary format of the maker's earlier
    // instrument. Every block is read and checked before anything is
    // stored; a load that fails leaves the current trace as it was. Results
    // in kLoad...; ignoreChecksum nonzero loads a file whose check sum is
    // wrong.
    int16_t Load(const char* path, int ignoreChecksum);
    // The older binary format, open in `file` (which it closes): 0, or
    // kLoad... / kLegacy... below. Load hands such files on; a caller of its
    // own holds TraceFileOperationMutex as Load does.
    int16_t LoadQM6190(const char* path, FILE* file);
    // The summary the file browser shows, without loading the file. Fills
    // *info as far as it gets (it is not cleared first); returns the
    // fileType (0 unreadable).
    static int GetQMFileInfo(const char* path, FileInfo_st* info);
};

// The layout argument of Save for the instrument setting "BellcoreRevision"
// (DEVICE.INI): 10 is layout 1.01 (1), 11 layout 1.10 (0); any other value
// saves nothing (nullopt).
constexpr std::optional<int> OldLayoutOfBellcoreRevision(int revision)
{
    if (revision == 10)
        return 1;
    if (revision == 11)
        return 0;
    return std::nullopt;
}

// Results of a load.
enum : int16_t {
    kLoadDone = 0,
    kLoadBadChecksum = 1,       // error 132 reported first
    kLoadBadRevision = 101,     // a parameter block missing, or of revision 2 and later
    kLoadCannotOpen = 103,      // error 130 reported first
    kLoadStoreFailed = 104,     // the data model refused a block, or a block gives no usable scale
    kLoadReadFailed = 105,      // the map or a block cannot be read, or holds more than the trace can
    kLegacyBadCheckValue = 100, // the older format's check value is wrong
};

// Receiver settings of a measured trace (type 1) that carries none, from
// its module and the working measurement parameters.
void DeriveHwDataFromParameters();
// What that derivation and the older files' readers share: the range class
// of a distance in mm (0 up to 2 km, then one class per doubling up to
// 256 km, 8 above), and the receiver bandwidth code (0..3) by optimisation
// (1..4; any other value as 1) and range class.
int RangeClass(uint32_t mm);
uint8_t ReceiverBandwidthCode(int optimisation, int rangeClass);

// Numbers of the older binary format at absolute offsets, big-endian; the
// bytes a read cannot have count as 0.
uint8_t ReadLegacyByte(FILE* f, unsigned short offset);
uint16_t ReadLegacyWord(FILE* f, unsigned short offset);
uint32_t ReadLegacyLong(FILE* f, unsigned short offset);
