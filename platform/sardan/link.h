// The fibre link the simulated board measures, read from a text file.
//
// One element per line, in order from the instrument's front panel outward;
// '#' starts a comment. Keys are key=value; a key may be given per wavelength
// as key@1550=value (a plain key holds for every wavelength; a wavelength
// without its own value takes the plain one, else the nearest given).
//
//   launch    level=<dB>        level of a full reflection at the receiver (default 62)
//   noise     level=<dB>        RMS noise of one shot at 2.7 MHz bandwidth (default 26)
//   connector loss=<dB> reflectance=<dB>   before the first fibre: the front connector
//                                          (without one, the instrument's front panel:
//                                          no loss, 60 dB return loss)
//   fibre     length=<m> att=<dB/km> [scatter=<dB>] [index=<n>]   (also "fiber")
//   splice    loss=<dB>
//   bend      loss=<dB>
//   end       [reflectance=<dB>|fresnel|none]   last; fresnel (the default) from the index
//   receiver  [key=<value>|none ...]            at most once, anywhere before end
//
// Levels are in dB of the one-way (5 log10) scale. scatter is the backscatter
// coefficient for a 1 us pulse, in dB below the pulse (the instrument's own
// "scatter coefficient" / 1000); scatter and index default to the previous
// fibre's, for the first fibre to 48.4 and 1.4711.
//
// The receiver line gives the receiver a real one's imperfections
// (receiver.h). Every key is optional and off unless given ("none" is off
// too); without the line the board measures as it always did. The receiver
// still answers at its bandwidth: these act on its output. Keys, with what
// real receivers show:
//   After a reflection 13 dB or more over the backscatter (never after one of
//   10 dB or less), the receiver's own fall from the peak hangs at
//   drop + land dB over the backscatter level before the reflection (no
//   higher than the peak: a weaker reflection lands lower), then:
//   drop=<dB>          a sudden drop within one sample, 3..7       needs drop.at, land
//   drop.at=<pulses>   where, in pulse lengths after the peak, 1.2..2.8. What is
//                      left there of the receiver's own fall (short pulses at a
//                      slow bandwidth) adds to the output and hides some of it.
//   land=<dB>          where the drop lands and the tail starts, over the
//                      backscatter level, 4.5..5.7 or about 15
//   tail=<pulses>      a slow tail falling roughly as 1/time (its time constant
//                      growing), above the backscatter level until this many
//                      pulse lengths after the peak, 3.7..35; 5 dB below it at
//                      12..98 (TailFiveDbBelowPulses). Needs land; without a
//                      drop it starts at the peak. Without a tail the output
//                      falls from where the drop lands as fast as the receiver.
//   ripple=<dB>        a fixed ripple on the output, RMS per sample, 0.01..0.04;
//                      the same in every update (averaging keeps it), a
//                      pattern of the board's seed
//   ripple.corr=<samples>  its correlation falls to 0.2 this many samples
//                      away, 3..4 (means of 32 samples then vary 2..2.3 times
//                      as much as white noise gives); without it, none
//   floor.clamp=<%>    this share of the samples where only noise is left sits
//                      at the lowest value the trace holds (0), 11..79; without
//                      it, none: the output is the noise's magnitude
//   floor.corr=<pulses>  the noise correlated over this many pulse lengths, 1..2
//   floor.drift=<dB>   the noise level wandering slowly along the trace (over
//                      some 16 pulse lengths), RMS, 0.5..2; a pattern of the
//                      board's seed
// The noise still falls as averaging goes on. Parameters of a feature that is
// off are ignored. No key may be given per wavelength.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sardan/receiver.h"

namespace sardan {

// A value that may differ per wavelength.
struct WlValue {
    std::optional<double> plain;
    std::map<int, double> byWavelength;   // nm -> value

    bool Given() const { return plain.has_value() || !byWavelength.empty(); }
    double At(int wavelengthNm) const;    // caller checks Given()
};

enum class LinkKind : uint8_t { Fibre, Splice, Bend, Connector, End };

struct LinkElement {
    LinkKind kind = LinkKind::Fibre;
    int line = 0;                   // in the file, for messages
    // fibre
    double lengthM = 0;
    WlValue attDbPerKm, scatterDb, index;
    // point events
    WlValue lossDb;
    WlValue reflectanceDb;          // connector; end: explicit value
    bool fresnel = false;           // end: reflection of a clean glass/air end
    bool reflective = false;        // connector, or an end that reflects
};

struct Link {
    std::string name;               // file name, for messages
    double launchLevelDb = 62.0;
    double noiseLevelDb = 26.0;
    ReceiverSettings receiver;
    std::vector<LinkElement> elements;
};

// false with "<name>:<line>: <what>" in error; out is then unchanged.
bool ParseLink(std::string_view text, std::string_view name, Link* out, std::string* error);
bool LoadLinkFile(const std::string& path, Link* out, std::string* error);

// The link at one wavelength, in optical path length z = sum of length x index
// (mm): what the light's round-trip time sees.
struct ResolvedSection {
    double z0 = 0, z1 = 0;          // optical mm
    double loss0Db = 0;             // one-way loss before z0 (attenuation and point losses)
    double dbPerZ = 0;              // one-way attenuation per optical mm
    double scatterDb = 0;           // backscatter coefficient for 1 us
    double index = 0;
};

struct ResolvedEvent {
    LinkKind kind = LinkKind::Splice;
    double z = 0;                   // optical mm
    double physicalM = 0;           // along the fibre, m
    double lossDb = 0;              // one-way
    bool reflective = false;
    double reflectanceDb = 0;       // negative; return loss is its negation
    double lossBeforeDb = 0;        // one-way loss from the launch to just before it
    double scatterBeforeDb = 0;     // of the fibre before it (the first fibre for the front connector)
};

struct ResolvedLink {
    int wavelengthNm = 0;
    double launchLevelDb = 0, noiseLevelDb = 0;
    std::vector<ResolvedSection> sections;
    std::vector<ResolvedEvent> events;      // in order; the front connector (or the panel's) at z = 0
    double zEnd = 0;                        // end of the last fibre
    double physicalLengthM = 0;
    std::optional<double> frontReturnLossDb;   // of the front connector, or of the panel's
    ReceiverSettings receiver;
};

ResolvedLink Resolve(const Link& link, int wavelengthNm);

}  // namespace sardan
