/*
 * Writes and reads the closing check value, which SetValue must supply before each Write.
 */
#include "dravisk/tracefile/cksumblock.h"

#include "dravisk/tracefile/blockio.h"

int16_t CCksumBlock::Write(FILE* f, int oldLayout)
{
    FileSink out(f);
    Write(out, oldLayout);
    return out.Result();
}

void CCksumBlock::Write(BlockSink& out, int oldLayout)
{
    if (!oldLayout) {
        out.Text(kId);
        // Six bytes include the NUL; m_value itself changes, so writing twice folds twice.
        m_value = AddCrc16(kId, 6, m_value);
    }
    out.U16(m_value);
}

int16_t CCksumBlock::Read(FILE* f)
{
    BlockSource in(f);
    in.SkipId(kId);
    in.U16(m_value);
    return 0;
}
