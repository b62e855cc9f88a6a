// CRC-16 with the polynomial 0x1021, bit by bit straight from the
// polynomial: the trace-file tests' reference, independent of the library's
// tables.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t BitwiseCrc16(const uint8_t* data, std::size_t n, uint16_t crc)
{
    for (std::size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}
