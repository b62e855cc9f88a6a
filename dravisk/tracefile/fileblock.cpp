/*
 * Writes, sums and sizes a block through the same HasContent test, so that a block without content
 * gives no bytes, adds nothing to the check sum and counts as 0.
 */
#include "dravisk/tracefile/fileblock.h"

int16_t CFileBlock::Write(FILE* f, int oldLayout)
{
    FileSink out(f);
    Write(out, oldLayout);
    return out.Result();
}

void CFileBlock::Write(BlockSink& out, int oldLayout)
{
    if (!HasContent())
        return;
    if (!oldLayout)
        out.Text(Id());
    Emit(out, oldLayout);
}

uint16_t CFileBlock::UpdateCrc(uint16_t crc, int oldLayout)
{
    CrcSink out(crc);
    Write(out, oldLayout);
    return out.Value();
}

uint32_t CFileBlock::SizeOnFile(int oldLayout)
{
    return HasContent() ? GetSize() + IdSize(oldLayout) : 0;
}
