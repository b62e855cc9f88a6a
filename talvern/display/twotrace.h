// The two-trace operations: a difference trace of the current trace and the
// other one after the user has lined them up, and the two-way trace of a
// trace and its mirror image measured from the fibre's far end. The knob
// (CHOffsetRPGHandler) slides the other trace; the soft keys below choose
// between sliding and moving the marker, and carry the result out or
// cancel. The result goes into the first empty slot and becomes current.
#pragma once

#include "talvern/shell/handlers.h"

#include <cstdint>
#include <vector>

class CTraceViewDia;

// Label page 6 for the subtraction, 7 for the two-way trace.
class CSubtractSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CSubtractSKeyHandler)
public:
    static constexpr uint32_t kSubtractPage = 6;
    static constexpr uint32_t kTwoWayPage = 7;

    CSubtractSKeyHandler(uint32_t* shiftMode, int32_t subtraction, CTraceViewDia& view);

    void OnSoftKey1() override;  // the knob moves the marker
    void OnSoftKey2() override;  // the knob slides the other trace
    void OnSoftKey3() override;  // carry it out
    void OnSoftKey4() override;  // cancel
    void OnSoftKey5() override;  // adjust the level first
    void OnSoftKey6() override {}

private:
    uint32_t* m_pShiftMode;
    CTraceViewDia& m_view;
};

namespace twotrace {

// The difference of trace a and trace b (samples as numbers) where b, shifted
// by `shift` mm, covers a: 32767 is 0 dB, every point within 10 dB of the
// mean difference; outside the overlap the result is 0. Empty when the two
// do not overlap. Reads neither trace outside the overlap.
struct Trace {
    const uint16_t* samples = nullptr;
    uint16_t count = 0;
    int16_t slot = 0;   // the distance scale is the slot's
};
std::vector<uint16_t> Difference(const Trace& a, const Trace& b, int32_t shift);

}  // namespace twotrace
