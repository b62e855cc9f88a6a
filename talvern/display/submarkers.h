// The analysis markers around marker C: four splice markers (regression
// windows before and after the event) or three reflectance markers (the
// reflection's start, its end and the peak), all sample indexes of the
// current trace with n samples and C at sample c.
//
// Every rule keeps a set on the trace: after it, each index lies in 0..n-1
// (a trace of 0 samples leaves the set alone).
#pragma once

#include "dravisk/model/structs.h"

#include <cstdint>

namespace submarkers {

// Default spacing (samples) of a pulse (ns) over samples of whole mm.
uint16_t Spacing(uint16_t pulseWidth, uint16_t sampleDistance);

// A fresh set around c: reflectance c-300, c-1, c+w; splice c-100, c-1,
// c+3w, c+100+3w, each kept on the trace and then constrained.
ReflexMarker_st PlaceReflex(uint16_t c, uint16_t w, uint16_t n);
SpliceMarker_st PlaceSplice(uint16_t c, uint16_t w, uint16_t n);

// The first window (markers 0 and 1) ends at C, the second begins after it
// and ends a few samples before the end of the trace.
void Constrain(ReflexMarker_st& r, uint16_t c, uint16_t n);
void Constrain(SpliceMarker_st& s, uint16_t c, uint16_t n);

// Marker k alone by d samples; marker 0 pushes marker 1 ahead of it, marker
// 3 pushes marker 2 back before it. Then the constraint.
void MoveOne(ReflexMarker_st& r, uint16_t k, int32_t d, uint16_t c, uint16_t n);
void MoveOne(SpliceMarker_st& s, uint16_t k, int32_t d, uint16_t c, uint16_t n);

// The whole set with C by d samples; then the constraint.
void Shift(ReflexMarker_st& r, int32_t d, uint16_t c, uint16_t n);
void Shift(SpliceMarker_st& s, int32_t d, uint16_t c, uint16_t n);

}  // namespace submarkers
