#include "dravisk/tracefile/fileblock.h"

int16_t CFileBlock::Write(FILE* f, int oldLayout)
{
    if (!HasContent())
        return 0;
    FileSink out(f);
    if (!oldLayout)
        out.Text(Id());
    Emit(out, oldLayout);
    return out.Result();
}

uint16_t CFileBlock::UpdateCrc(uint16_t crc, int oldLayout)
{
    if (!HasContent())
        return crc;
    CrcSink out(crc);
    if (!oldLayout)
        out.Text(Id());
    Emit(out, oldLayout);
    return out.Value();
}

uint32_t CFileBlock::SizeOnFile(int oldLayout)
{
    return HasContent() ? GetSize() + IdSize(oldLayout) : 0;
}
