// Loss and attenuation read-outs of a trace: two-point and least-squares
// loss and attenuation, the least-squares line over a range, the splice loss
// and return loss of an event or of a set of analysis markers, the
// cumulative loss from the trace start, the losses at a sample for the
// display's analysis mode, and reflection height <-> return loss.
//
// Units: samples in 0.001 dB of the one-way scale; losses, return losses and
// splice losses in 0.001 dB; attenuation in 0.001 dB/km; positions in mm.
//
// The operations work on the current trace. The loss recalculation, which
// may run over any slot, passes its slot as the trailing trace argument
// (-1, the default, is the current trace): samples, scale, pulse width,
// scatter coefficient and receiver bandwidth are then that slot's. No lock
// is taken and nothing is signalled.
#pragma once

#include <cstdint>

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/dataobject.h"

class CLoss : public CDataObject {
public:
    CLoss();
    ~CLoss() = default;

    // Sets `info` up for a slot (start, stop, samples of its header, sector
    // table) and returns it.
    CLengthInfo* InitLength(CLengthInfo* info, int16_t trace);

    // sample a - sample b; 0 when a = b.
    int16_t TwoPtLoss(int32_t* loss, uint16_t a, uint16_t b, int16_t trace = -1);
    int16_t TwoPtAttn(int32_t* att, uint16_t a, uint16_t b, int16_t trace = -1);
    // Negative for a falling trace. 1 when the regression fails.
    int16_t LSAAttn(int32_t* att, uint16_t a, uint16_t b, int16_t trace = -1);

    // Least-squares line over samples a..b of `samples`: slope per sample,
    // value of the line at a (0..65535), and the correlation coefficient when
    // rho is given. Across refractive-index sectors the abscissas are the
    // samples' distances. 1 for null samples, or when a is not on the scale.
    int16_t CalcRegrCurve(uint16_t a, uint16_t b, double& slope, uint16_t& value, const uint16_t* samples,
                          double* rho = nullptr, int16_t trace = -1);
    // The line over a..b of the trace: its values at a and at b.
    int16_t CalcRegrValues(uint16_t a, uint16_t b, uint16_t& va, uint16_t& vb, int16_t trace = -1);

    // Splice loss (offset 16) of an event from its two regression windows,
    // within +-32,750. 1 when a regression fails (the field is left).
    int16_t CalcSpliceLoss(EventDesc_st* event, LSA_Line_st* before = nullptr, LSA_Line_st* after = nullptr,
                           int16_t trace = -1);
    // The same for a sample and four splice markers; loss is 0 on failure.
    int16_t CalcSpliceLoss(uint16_t index, SpliceMarker_st markers, int16_t& loss, LSA_Line_st* before = nullptr,
                           LSA_Line_st* after = nullptr);
    // Return loss (offset 12) of a reflection: its peak (offset 26) over the
    // line of the window before it (22..24). Pulse width 0 is the trace's own
    // (a tenth of it before the stitch index). 0 for a reflection no higher
    // than the line.
    int16_t CalcReturnLoss(EventDesc_st* event, uint16_t pulseWidth, LSA_Line_st* line = nullptr,
                           int16_t trace = -1);
    // The same for a sample and three reflectance markers; rl is 0 on failure.
    int16_t CalcReturnLoss(uint16_t index, ReflexMarker_st markers, int32_t& rl, LSA_Line_st* line = nullptr);

    // Loss from the trace start to a sample against the reference level
    // (0, or one below the sample, takes the trace's computed reference); 0
    // for a trace that does not start at the launch.
    int32_t CalcCumLoss(uint16_t index, uint16_t ref, int16_t trace);
    // Splice loss, return loss and cumulative loss at a sample for the
    // display's analysis mode; -32,768 stands for no value.
    int16_t CalculateLossesAtPos(uint16_t index, analysis_mode mode, int raw, ReflexMarker_st reflex,
                                 SpliceMarker_st splice, int16_t* spliceLoss, int32_t* rl, int32_t* cum);

    // Return loss of a reflection of the given height above the backscatter;
    // pulse width 0 and scatter 0 are the current trace's; -1 for height or
    // pulse width 0.
    int32_t ConvReflHeight(int32_t height, uint16_t pulseWidth, uint32_t scatter, uint8_t noBandwidthCorrection);
    // The height that gives a return loss; -1 for pulse width 0.
    int32_t ConvReflectance(int32_t returnLoss, const EventDesc_st* event, uint16_t pulseWidth, uint32_t scatter,
                            uint8_t noBandwidthCorrection);

    static constexpr int16_t kNoLossValue = -32768;
    static constexpr int32_t kSpliceLossLimit = 32750;

private:
    // Sum of n samples from start; sum of k x sample[start + k - 1] for
    // k = 1..n, starting again from 0 past 429,496,729.
    static uint32_t CalculateSumY(const uint16_t* samples, uint16_t start, uint16_t n);
    static uint32_t CalculateSumXY(const uint16_t* samples, uint16_t start, uint16_t n);

    uint16_t SlotNumber(int16_t trace) const { return SlotOf(trace); }
    const uint16_t* Samples(uint16_t slot) const;
    uint16_t NumSamples(uint16_t slot) const;
    // Pulse width, sector-0 scatter and receiver bandwidth value of a slot.
    uint16_t PulseWidth(uint16_t slot) const;
    uint32_t Scatter(uint16_t slot) const;
    uint16_t Bandwidth(uint16_t slot) const;
    uint16_t StitchIndex(uint16_t slot) const;
    // Mean sample spacing over a..b in 1/1000 mm, whole mm truncated as the
    // read-outs have always shown it.
    int64_t MeanSpacing(uint16_t a, uint16_t b);

    CLengthInfo m_length;
    CLengthInfo* m_lengthInfo;
};

// The object the library's own analysis code uses (made on first use).
CLoss& LibraryLoss();
