// Optical return loss of the current trace: the light that comes back from a
// fibre section (backscatter and reflections at its events) against the
// light sent into it, in dB.
//
// PrecalcORL builds a model of the fibre from the current trace's event
// table: per event the attenuation after it, the cumulative one-way loss at
// it and the backscattered and reflected power from the start up to it. The
// model is one per process and stays valid until the current trace changes
// or InvalidateData is called (after a load, after an edit of the table).
//
// Units: positions in km inside the model (mm / 1,000,000), losses in dB,
// attenuations in dB/km, powers as linear ratios. The mm forms take
// positions in mm.
//
// The slot's ORL area (parameters and results of the return-loss
// measurement) is only carried for the trace file: the accessors below copy
// it in and out.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class COrl : public CDataObject {
public:
    COrl();

    // 0 when the model is valid for the current trace; 1 when its table has
    // no events (the model is then invalid).
    int PrecalcORL();
    void InvalidateData();

    // Backscattered and reflected power of the section x1..x2 (either
    // order) relative to the power at its nearer end. 1 when the model is
    // not valid or the section is shorter than one sample.
    int CalcBackPowerRatio(double& back, double& refl, double x1, double x2);
    int CalcBackPowerRatio(double& back, double& refl, int32_t x1, int32_t x2);
    // -10 log10(back + refl); 1 when the ratio fails or the sum is not positive.
    int CalcORL(double& orl, double x1, double x2);
    int CalcORL(double& orl, int32_t x1, int32_t x2);
    // From x (mm) to the fibre end; x not positive means the whole fibre,
    // refused (1) for a trace that does not start at the launch.
    int CalcTORL(double& orl, double x);
    // Per event: the percentage of the reflected power of x1..x2 (km) that
    // comes from it (reflective events and the fibre end inside the range;
    // 0 for the others). chart holds one entry per event; count is not
    // written. 1 when the model is not valid.
    int CalcEventChart(double chart[], int& count, double x1, double x2);
    // Overwrites the samples of the model's trace with the return loss seen
    // from sample `first` to every later sample: offset + scale x dB(back +
    // refl), offset where none can be had. 1 when the model is not valid.
    int16_t CalcRetLossChart(uint16_t first, int32_t offset, int32_t scale);

    // The slot's ORL area. trace 0..3; any other value is the current trace.
    void GetOrlParameters(uint8_t* parameters80, uint16_t trace) const;
    OrlResult_st* GetOrlResults(uint16_t trace) const;
    uint16_t GetNumOrlResults(uint16_t trace) const;
    // Parameters that differ from the stored ones make the stored results
    // stale: their count becomes 0 unless keep is nonzero.
    void SetOrlParameters(const uint8_t* parameters80, uint16_t trace, int16_t keep);
    // n of 1..100 copies n results and sets the count; any other n sets it to 0.
    void SetOrlResults(const OrlResult_st* results, int16_t n, uint16_t trace);
    // The count word itself; at most 100 (the area holds no more).
    void SetOrlTail(uint16_t value, uint16_t trace);

private:
    OrlArea_st* Area(uint16_t trace) const;
};
