// The 16-bit check sum of the trace files.
//
// CRC-16 with the polynomial 0x1021, most significant bit first, no
// reflection and no final XOR. Trace files start from 65535 (the published
// CRC-16/CCITT-FALSE, also CRC-16/IBM-3740: "123456789" gives 0x29B1); from 0
// it is CRC-16/XMODEM ("123456789" gives 0x31C3). The value is stored
// little-endian in the last two bytes of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr uint16_t kCrcInitial = 65535;

// Folds `length` bytes into *crc; a length of 0 leaves it as it is. Long
// runs use the processor's carry-less multiplication where it has one, so a
// whole trace costs little more than reading it.
void UpdateCrc16(const unsigned char* data, uint16_t* crc, unsigned long length);
// The same with tables only, sixteen bytes a step: what UpdateCrc16 does on
// other processors and for short runs.
void UpdateCrc16Sliced(const unsigned char* data, uint16_t* crc, unsigned long length);
// The value after folding `length` bytes into crc.
uint16_t AddCrc16(const void* data, unsigned long length, uint16_t crc);

// The check sum from `initial` of everything but the last two bytes: of
// bytes in memory, or of a file (read through a 256-byte buffer, the file
// left at its start). False when there are fewer than 2 bytes or a seek or
// read fails; 0 is a valid check sum and comes back as such.
bool CalcFileCrc(const uint8_t* bytes, std::size_t size, uint16_t& out, uint16_t initial = kCrcInitial);
bool CalcFileCrc(FILE* f, uint16_t& out, uint16_t initial = kCrcInitial);

// Whether the last two bytes hold the check sum of the bytes before them:
// this writer's (from 65535), or the one from 0 that some writers used. The
// second is only computed when the first does not match.
bool FileCheckSumMatches(const uint8_t* bytes, std::size_t size);

// The maker's older binary format: from 0 over the bytes from offset 2 up to
// the last two, then the first two bytes. False as above.
bool CalcLegacyFileCrc(FILE* f, uint16_t& out);
