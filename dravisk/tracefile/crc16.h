// The 16-bit check sum of the trace files.
//
// CRC-16 with the polynomial 0x1021, most significant bit first, no
// reflection and no final XOR. Trace files start from 65535 (the published
// CRC-16/CCITT-FALSE, also CRC-16/IBM-3740: "123456789" gives 0x29B1); from 0
// it is CRC-16/XMODEM ("123456789" gives 0x31C3). The value is stored
// little-endian in the last two bytes of a file.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr uint16_t kCrcInitial = 65535;

// Folds `length` bytes into *crc; a length of 0 leaves it as it is.
void UpdateCrc16(const unsigned char* data, uint16_t* crc, unsigned long length);
// The value after folding `length` bytes into crc.
uint16_t AddCrc16(const void* data, unsigned long length, uint16_t crc);

// Both check sums of everything but the last two bytes of a file.
struct FileCrc {
    uint16_t crc;      // from 65535: what a trace file stores
    uint16_t crcZero;  // from 0, which some writers used
};

// False when the file is shorter than 2 bytes or a seek or read fails; 0 is
// a valid check sum and comes back as such. Reads through a 256-byte buffer
// and leaves the file at its start.
bool CalcFileCrc(FILE* f, FileCrc& out);

// The maker's older binary format: from 0 over the bytes from offset 2 up to
// the last two, then the first two bytes. False as above.
bool CalcLegacyFileCrc(FILE* f, uint16_t& out);
