// Instrument sessions for the test tool, in the place of the VISA library.
// Sessions reach instruments on a simulated GPIB bus (visa_bus.h); the types,
// status codes and calls keep VISA's names and meaning so that code written
// for VISA reads the same here.
#pragma once

#include <cstddef>
#include <cstdint>

using ViStatus = int32_t;
using ViSession = uint32_t;
using ViObject = uint32_t;
using ViUInt32 = uint32_t;
using ViInt32 = int32_t;
using ViUInt16 = uint16_t;
using ViAttr = uint32_t;
using ViAttrState = uint64_t;
using ViAccessMode = uint32_t;
using ViRsrc = const char*;
using ViBuf = unsigned char*;

constexpr ViSession VI_NULL = 0;

constexpr ViStatus VI_SUCCESS = 0;
constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;        // read stopped at the count asked for
constexpr ViStatus VI_ERROR_INV_OBJECT = static_cast<ViStatus>(0xBFFF000E);
constexpr ViStatus VI_ERROR_RSRC_NFOUND = static_cast<ViStatus>(0xBFFF0011);
constexpr ViStatus VI_ERROR_INV_RSRC_NAME = static_cast<ViStatus>(0xBFFF0012);
constexpr ViStatus VI_ERROR_TMO = static_cast<ViStatus>(0xBFFF0015);
constexpr ViStatus VI_ERROR_NSUP_ATTR = static_cast<ViStatus>(0xBFFF001D);
constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = static_cast<ViStatus>(0xBFFF001E);
constexpr ViStatus VI_ERROR_INV_MASK = static_cast<ViStatus>(0xBFFF0032);
constexpr ViStatus VI_ERROR_INV_PARAMETER = static_cast<ViStatus>(0xBFFF0078);
constexpr ViStatus VI_ERROR_NLISTENERS = static_cast<ViStatus>(0xBFFF005F);

constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001A;            // ms

constexpr ViUInt16 VI_READ_BUF = 1;
constexpr ViUInt16 VI_WRITE_BUF = 2;                        // push formatted output to the device
constexpr ViUInt16 VI_READ_BUF_DISCARD = 4;
constexpr ViUInt16 VI_WRITE_BUF_DISCARD = 8;

ViStatus viOpenDefaultRM(ViSession* rm);
ViStatus viOpen(ViSession rm, ViRsrc resource, ViAccessMode mode, ViUInt32 openTimeout, ViSession* vi);
ViStatus viClose(ViObject vi);
ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value);
ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* value);

// Formatted output collects in the session's write buffer; a newline in the
// output or viFlush(VI_WRITE_BUF) sends what was collected as one message.
ViStatus viPrintf(ViSession vi, const char* format, ...) __attribute__((format(printf, 2, 3)));
ViStatus viFlush(ViSession vi, ViUInt16 mask);
ViStatus viWrite(ViSession vi, const unsigned char* buffer, ViUInt32 count, ViUInt32* written);
// Reads what the instrument has to say, at most count bytes. VI_SUCCESS when
// the message ended, VI_SUCCESS_MAX_CNT when more is waiting, VI_ERROR_TMO
// when the instrument had nothing to say.
ViStatus viRead(ViSession vi, unsigned char* buffer, ViUInt32 count, ViUInt32* returned);
