// The rows of the event table as its window shows them and the printout
// prints them: one fixed-pitch text per event or landmark with distance,
// reflectance, insertion loss, attenuation and cumulative loss (or
// refractive index and scatter coefficient in the section columns), the
// event types in the instrument's language and the threshold texts. Plain
// functions, so that their bytes can be checked without a window.
#pragma once

#include "dravisk/model/structs.h"

#include <QString>

#include <cstdint>
#include <string>

// What a row needs besides its object.
struct EventRowContext {
    double divisor = 1000000.0;       // mm per length unit
    int32_t horizontalOffset = 0;     // mm, taken off event positions
    int32_t cumLossAtOffset = 0;      // 0.001 dB, taken off cumulative losses
    bool zeroLosses = false;          // display mode 4 or the reflectance state
    uint32_t refractiveIndex = 0;     // section columns: the object's section
    uint32_t scatterCoefficient = 0;
};

// Row `row` (1-based) of the standard or the section columns. `type` is the
// type text as shown.
std::string EventTableRow(uint16_t row, eOutputEventTyp kind, const EventDesc_st& event,
                          const RefEvent_st& landmark, const char* type, const EventRowContext& ctx);
std::string SectionTableRow(uint16_t row, eOutputEventTyp kind, const EventDesc_st& event,
                            const RefEvent_st& landmark, const char* type, const EventRowContext& ctx);
// The three threshold texts (0.001 dB): non-reflective, reflective, end.
std::string NonReflectiveThresholdText(int32_t value);
std::string ReflectiveThresholdText(int32_t value);
std::string EndThresholdText(int32_t value);

// The event-type texts of the event table, the section editor and the status
// line: 2, 3, 4, 5, 6 (and landmarks), 7, 8; "---" otherwise.
QString EventTypeText(uint32_t type);
// The mark of an event's row: 'o' ended by threshold, 'm' modified, 'a'
// added by the user, else a blank.
char EventMark(uint32_t flags);
