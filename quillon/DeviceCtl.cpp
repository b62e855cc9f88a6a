// The control wrappers of the operations table. Every output is preset, so a
// failed driver call gives 0, never stale memory; quillon_GetLastError tells
// that 0 from a value.
#include "quillon/Internal.h"

#include "platform/kern32/Kern32.h"
#include "platform/qmibdrv/Control.h"

namespace quillon {
namespace {

// Packs the driver session id, alone or with one or two further words, into an input block and
// sends it under a control code through quillonif_DevIoCtl. ById sends the bare id and WithBlock a
// whole struct; Pair, Byte and ReadByte narrow these to the shapes the table's functions need. The
// DeviceCtl functions supply the code and hand back either the driver call's result or an output
// value that starts at 0. DeviceCtl840A goes further: it lends the driver the caller's word and,
// on one outcome, sends the value through the status handler.
int32_t ById(QuillonSession* session, uint32_t code, void* out = nullptr, uint32_t outLength = 0)
{
    uint32_t returned = 0;
    return quillonif_DevIoCtl(session, code, qmibdrv::IdAsInput(session->driverSessionId), 4, out,
                              outLength, &returned, nullptr);
}

// The type of block sets the input length, so pass the exact struct the control code takes, never
// a pointer to it.
template <class Block>
int32_t WithBlock(QuillonSession* session, uint32_t code, const Block& block, void* out = nullptr,
                  uint32_t outLength = 0)
{
    uint32_t returned = 0;
    return quillonif_DevIoCtl(session, code, &block, sizeof block, out, outLength, &returned, nullptr);
}

int32_t Pair(QuillonSession* session, uint32_t code, uint32_t a, uint32_t b)
{
    return WithBlock(session, code, qmibdrv::IdPairBlock{session->driverSessionId, a, b});
}

// The byte is zero-extended into the block's word: 0xFF travels as 255, not as a negative number.
int32_t Byte(QuillonSession* session, uint32_t code, uint8_t byte)
{
    return WithBlock(session, code, qmibdrv::IdWordBlock{session->driverSessionId, byte});
}

uint8_t ReadByte(QuillonSession* session, uint32_t code)
{
    uint8_t value = 0;
    ById(session, code, &value, sizeof value);
    return value;
}

}  // namespace

uint32_t SessionReadChar(QuillonSession* session) { return quillonif_ReadChar(session); }
int32_t SessionWriteChar(QuillonSession* session, uint16_t value) { return quillonif_WriteChar(session, value); }

int32_t DeviceCtl8403(QuillonSession* session) { return ById(session, qmibdrv::kCtl8403); }
int32_t DeviceCtl8409(QuillonSession* session) { return ById(session, qmibdrv::kCtl8409); }

uint32_t DeviceCtl8404(QuillonSession* session, uint32_t a, uint32_t b)
{
    uint32_t value = 0;
    WithBlock(session, qmibdrv::kCtl8404, qmibdrv::IdPairBlock{session->driverSessionId, a, b}, &value,
              sizeof value);
    return value;
}

int32_t DeviceCtl8406(QuillonSession* session, uint32_t a, uint32_t b) { return Pair(session, qmibdrv::kCtl8406, a, b); }
int32_t DeviceCtl8407(QuillonSession* session, uint32_t a, uint32_t b) { return Pair(session, qmibdrv::kCtl8407, a, b); }
int32_t DeviceCtl8408(QuillonSession* session, uint32_t a, uint32_t b) { return Pair(session, qmibdrv::kCtl8408, a, b); }

uint32_t DeviceCtl840A(QuillonSession* session, uint32_t* word)
{
    // The driver writes the caller's word through the token for the length
    // of the call.
    const uint32_t token = kern32::AddressToken(word);
    uint32_t value = 0;
    // Only the low byte of the result tells success, hence the mask below: 0x100 would count as a
    // failure.
    const int32_t ok = WithBlock(session, qmibdrv::kCtl840A, qmibdrv::IdWordBlock{session->driverSessionId, token},
                                 &value, sizeof value);
    // Given back before the result is looked at, so the failure return below leaks no token.
    kern32::ReleaseAddress(token);
    // A failed call wrote no word: a 7 left there from before is no status.
    if ((ok & 0xFF) == 0)
        return 0;
    // A 7 in the word marks the value as a status. Its low 16 bits go through PassStatus, and the
    // answer is cut to 16 bits and sign-extended: with no handler set, 0x8001 comes back as
    // 0xFFFF8001. With a null word the value is returned as it came.
    if (word != nullptr && *word == 7)
        return static_cast<uint32_t>(static_cast<int32_t>(
            static_cast<int16_t>(PassStatus(session, static_cast<uint16_t>(value)))));
    return value;
}

uint32_t DeviceCtl840B(QuillonSession* session, uint32_t a)
{
    uint32_t value = 0;
    WithBlock(session, qmibdrv::kCtl840B, qmibdrv::IdWordBlock{session->driverSessionId, a}, &value,
              sizeof value);
    return value;
}

int32_t DeviceCtl840C(QuillonSession* session, uint8_t byte) { return Byte(session, qmibdrv::kCtl840C, byte); }
int32_t DeviceCtl840D(QuillonSession* session, uint8_t byte) { return Byte(session, qmibdrv::kCtl840D, byte); }
int32_t DeviceCtl840F(QuillonSession* session, uint8_t byte) { return Byte(session, qmibdrv::kCtl840F, byte); }
uint8_t DeviceCtl840E(QuillonSession* session) { return ReadByte(session, qmibdrv::kCtl840E); }
uint8_t DeviceCtl8410(QuillonSession* session) { return ReadByte(session, qmibdrv::kCtl8410); }

}  // namespace quillon
