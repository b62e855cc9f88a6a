// The shared record of a fuzz target's process, and the bytes of it that
// every input starts from.
#pragma once

#include <cstring>
#include <string>

#include "dravisk/model/dataobject.h"

namespace fuzz {

inline SharedMemory_st& Record()
{
    class Probe : public CDataObject {
    public:
        using CDataObject::getBaseOfSharedMemAddr;
    };
    return *Probe().getBaseOfSharedMemAddr();
}

inline std::string RecordBytes()
{
    return std::string(reinterpret_cast<const char*>(&Record()), sizeof(SharedMemory_st));
}

inline void RestoreRecord(const std::string& bytes)
{
    std::memcpy(static_cast<void*>(&Record()), bytes.data(), bytes.size());
}

}  // namespace fuzz
