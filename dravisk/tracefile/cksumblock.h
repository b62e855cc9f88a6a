// The check-sum block, last in every trace file: [id "Cksum" in layout 1.10]
// and the u16 CRC-16 (from 65535) of every byte before its value, so the id
// is covered as well. Its value is thus always the file's last two bytes.
#pragma once

#include <cstdint>
#include <cstdio>

class BlockSink;

class CCksumBlock {
public:
    static constexpr const char* kId = "Cksum";
    static uint16_t Revision(int oldLayout) { return oldLayout ? 100 : 110; }
    // Size entered in the map: the value, and the id in layout 1.10.
    static uint32_t SizeOnFile(int oldLayout) { return oldLayout ? 2 : 8; }

    // The check sum of everything written before this block.
    void SetValue(uint16_t crc) { m_value = crc; }
    uint16_t GetValue() const { return m_value; }
    // In layout 1.10 the id is written and folded into the value first.
    // 0, or 106 on a short write.
    int16_t Write(FILE* f, int oldLayout);
    void Write(BlockSink& out, int oldLayout);
    // Takes "Cksum" with its NUL when it is next, then the value; 0.
    int16_t Read(FILE* f);

private:
    uint16_t m_value = 0;
};
