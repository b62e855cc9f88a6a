// The instrument I/O library: sessions with devices on the instrument bus.
//
// A program loads it at run time (dlopen of kVelioLibrary, from the lib
// folder beside its own bin folder unless OTDR_VELIO_LIBRARY names the
// file) and looks its four functions up by name. Here the devices are simulated: every address
// 0..30 answers unless OTDR_VELIO_PEERS lists the ones that do ("5,7"), and
// what a device receives is appended to a file of its own in the data
// folder, $OTDR_ROOT/velio/qmib7,<address>.txt, where a test reads it. A
// device answers a read with the last text it was sent that ends in "?"
// followed by " OK", or with nothing.
#pragma once

#include <cstdint>

inline constexpr const char* kVelioLibrary = "libvelio32.so";

// A session handle; 0 is none.
using VelioSession = int32_t;

extern "C" {
// Opens the device at an address of the form "qmib7,<address>"; 0 when
// there is no such device.
VelioSession iopen(const char* address);
// Sends length bytes of buffer; `end` marks the end of a message. The
// count sent goes to *actual. 0, or -1 for a bad session.
int32_t iwrite(VelioSession session, const char* buffer, uint32_t length, int32_t end, uint32_t* actual);
// Reads the device's answer into buffer (at most size bytes); *reason is 1
// when the answer ended. 0, or -1 for a bad session.
int32_t iread(VelioSession session, char* buffer, uint32_t size, int32_t* reason, uint32_t* actual);
int32_t iclose(VelioSession session);
}

using VelioOpen = VelioSession (*)(const char*);
using VelioWrite = int32_t (*)(VelioSession, const char*, uint32_t, int32_t, uint32_t*);
using VelioRead = int32_t (*)(VelioSession, char*, uint32_t, int32_t*, uint32_t*);
using VelioClose = int32_t (*)(VelioSession);
