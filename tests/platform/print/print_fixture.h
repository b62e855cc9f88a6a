#pragma once
// What the print tests share: a small trace with its events, documentation
// and markers, and reading a PDF back with poppler's tools.
#include "platform/print/print_report.h"
#include "tests/support/pdf_text.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace printtest {

// 10 km in 2000 samples of 5 m, falling from 30 dB by 0.2 dB per km, with a
// splice at 2 km, a connector at 5 km and the fibre end at 9.995 km; markers
// A at 2 km and B at 6 km.
inline print::TraceReport SampleTrace(int16_t slot = 0, const char* fileName = "FIBRE01.SOR")
{
    print::TraceReport t;
    t.slot = slot;
    t.params.startValue = 0;
    t.params.stopValue = 10000000;
    t.params.pulseWidth = 100;
    t.params.wavelength = 1550;
    t.params.averagingTime = 30;
    t.params.sectors[0] = {0, 0, 146800, 48400, 5000000};
    t.params.sectors[1].startIndex = kSectorEndMark;
    t.samples.resize(2000);
    for (std::size_t i = 0; i < t.samples.size(); ++i)
        t.samples[i] = static_cast<uint16_t>(30000 - i);  // 1 (0.001 dB) per 5 m
    t.scale.Init(0, 10000000, 2000, t.params.sectors);
    t.hw.averageCount = 4096;
    std::strcpy(t.doc.fileName, fileName);
    std::strcpy(t.doc.labels[0], "Cable");
    std::strcpy(t.doc.comments[0], "Link north 7");
    std::strcpy(t.doc.instrument, "QM K2650A OTDR");
    std::strcpy(t.doc.serialNumber, "SN4711");
    t.doc.timeDate = 1700000000;
    t.display.zoom = {0, 25000, 0, 1};
    t.marker.markers[0] = 400;
    t.marker.markers[1] = 1200;
    t.marker.markers[2] = kNoValue;
    t.marker.markersShown = 1;
    auto event = [](int32_t position, uint16_t index, int16_t loss, int32_t returnLoss, int32_t cumulative,
                    event_type type) {
        EventDesc_st e{};
        e.position = position;
        e.index = index;
        e.spliceLoss = loss;
        e.returnLoss = returnLoss;
        e.cumulativeLoss = cumulative;
        e.attenuation = 200;  // 0.2 dB/km
        e.type = type;
        e.flags = type == EVENT_FIBER_END ? uint32_t{EVFLAG_FIBER_END} : 0u;
        return e;
    };
    t.events = {event(2000000, 400, 300, 0, 700, EVENT_LOSS), event(5000000, 1000, 512, 45250, 1812, EVENT_REFLECTIVE),
                event(9995000, 1999, 0, 14700, 2811, EVENT_FIBER_END)};
    return t;
}

using testsupport::PageSize;
using testsupport::PdfPageSizes;
using testsupport::PdfText;
using testsupport::Run;

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace printtest
