// The frame every block of a trace file shares when it is written: its id,
// its revision in each layout, its size, and one description of its bytes
// (Emit) that both Write and UpdateCrc use, so the check sum always covers
// exactly what is written.
//
// Layout 1.01 (oldLayout nonzero) writes no ids; layout 1.10 (oldLayout 0)
// starts every block with its id as a text, which the check sum covers too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dravisk/tracefile/blockio.h"

class CFileBlock {
public:
    virtual ~CFileBlock() = default;

    virtual const char* Id() const = 0;
    virtual uint16_t Revision(int oldLayout) const = 0;
    // Bytes of the block without its id.
    virtual uint32_t GetSize() = 0;

    // Nothing at all (not even the id) for a block without content.
    int16_t Write(FILE* f, int oldLayout);
    void Write(BlockSink& out, int oldLayout);
    uint16_t UpdateCrc(uint16_t crc, int oldLayout);
    // What Write puts on file in that layout, the id included.
    uint32_t SizeOnFile(int oldLayout);

protected:
    virtual bool HasContent() const { return true; }
    // The block's bytes after its id.
    virtual void Emit(BlockSink& out, int oldLayout) = 0;

    uint32_t IdSize(int oldLayout) const { return oldLayout ? 0 : static_cast<uint32_t>(std::strlen(Id()) + 1); }
};
