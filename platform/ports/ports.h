// Direct port input: the supply and battery state (port 0x170) and the I/O
// board's identification word (one of the ports 0x220 + 4k, k = 0..7).
//
// The state comes, later ones overriding earlier ones, from the defaults
// (mains, battery good, the I/O board answering 0x58C2 at 0x220), from
// $OTDR_PORTS (settings inline), from the file named by $OTDR_PORTS_FILE
// (read again whenever it changes, so another process can flip it while the
// instrument runs) and from the setters below (tests). Settings, one per line
// or separated by blanks, '#' comments:
//
//   supply=mains|dc    battery=good|low    ioboard=<16-bit word>|none    ioslot=0..7
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ports {

inline constexpr uint16_t kSupplyPort = 0x170;
inline constexpr uint8_t kMainsBit = 0x10;
inline constexpr uint8_t kBatteryGoodBit = 0x20;
inline constexpr uint16_t kIdPortBase = 0x220;
inline constexpr uint16_t kDefaultIoBoardId = 0x58C2;

struct PortState {
    bool mains = true;
    bool batteryGood = true;
    std::optional<uint16_t> ioBoardId = kDefaultIoBoardId;   // none: no I/O board
    int ioSlot = 0;
};

// What a port reads: 0x170 the supply bits, the answering identification port
// its word; any other port the open bus (all ones).
uint8_t InByte(uint16_t port);
uint16_t InWord(uint16_t port);

// The state in force now (defaults, environment, file, overrides).
PortState Current();

// Overrides for tests; ClearOverrides goes back to environment and file.
void SetSupply(bool mains);
void SetBattery(bool good);
void SetIoBoard(std::optional<uint16_t> id, int slot = 0);
void ClearOverrides();

// Applies settings text to state. false with "<where>:<line>: <what>"; state unchanged.
bool ParseSettings(std::string_view text, std::string_view where, PortState* state, std::string* error);

}  // namespace ports
