// Fuzz target of the simulated board's link file.
//
// The input is a link file. What must hold:
// - it is read, or refused with a message that names the file and a line
//   of it, the link given to the parser then untouched;
// - a link read holds what the board can measure: at most 1000 elements,
//   at least one fibre, an end only as the last one; resolved at each
//   wavelength of the modules its positions rise, its losses and
//   reflectances are numbers;
// - its receiver settings are whole (a drop with its place and level, a tail
//   with its level and beyond the drop) and their receiver line reads back
//   as the same settings;
// - the board measures it: a trace of finite samples at two pulse widths.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/sardan/link.h"
#include "platform/sardan/synth.h"

using fuzz::Finding;
using namespace sardan;

namespace {

bool Finite(double v)
{
    return std::isfinite(v);
}

void CheckResolved(const ResolvedLink& r)
{
    double z = 0;
    for (const ResolvedSection& s : r.sections) {
        if (!Finite(s.z0) || !Finite(s.z1) || !Finite(s.loss0Db) || !Finite(s.dbPerZ) || s.z0 < z || s.z1 < s.z0)
            Finding("a resolved fibre section is out of order or not a number");
        z = s.z1;
    }
    double before = 0;
    for (const ResolvedEvent& e : r.events) {
        if (!Finite(e.z) || !Finite(e.lossDb) || !Finite(e.reflectanceDb) || !Finite(e.lossBeforeDb))
            Finding("a resolved event is not a number: z " + std::to_string(e.z) + ", loss " + std::to_string(e.lossDb) +
                    ", reflectance " + std::to_string(e.reflectanceDb) + ", before " + std::to_string(e.lossBeforeDb));
        if (e.lossDb < 0 || e.reflectanceDb > 0 || e.lossBeforeDb < before - 1e-9)
            Finding("a resolved event is out of order: loss " + std::to_string(e.lossDb) + ", reflectance " +
                    std::to_string(e.reflectanceDb) + ", before " + std::to_string(e.lossBeforeDb));
        before = e.lossBeforeDb;
    }
    if (!Finite(r.zEnd) || !Finite(r.physicalLengthM))
        Finding("a resolved link has no length");
}

void Measure(const ResolvedLink& r, double tauNs)
{
    Acquisition a;
    a.command = kCmdRunMode;
    a.mode = 16;
    a.tauNs = tauNs;
    a.sampleMm = 2000;
    a.words = 3000;
    a.wavelengthNm = r.wavelengthNm;
    a.bandwidthKHz = 2700;
    const TraceSynth synth(r, a);
    const std::vector<double> noise(a.words, 0.0);
    std::vector<uint16_t> samples(a.words);
    synth.Render(noise.data(), 1, 1, samples.data());
    for (double s : synth.Signal())
        if (!Finite(s))
            Finding("the board measures a link into samples that are not numbers");
    synth.ReturnLossTable();
    synth.LengthEstimate();
    synth.FrontConnector();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    const std::string text(reinterpret_cast<const char*>(data), size);
    Link link;
    link.name = "untouched";
    link.launchLevelDb = 1.5;
    std::string error;
    if (!ParseLink(text, "FUZZ.link", &link, &error)) {
        if (error.rfind("FUZZ.link:", 0) != 0 || error.size() <= 10)
            Finding("a refused link file has no message naming it: " + error);
        if (link.name != "untouched" || link.launchLevelDb != 1.5 || !link.elements.empty())
            Finding("a refused link file changed the link");
        return 0;
    }
    if (link.elements.size() > 1000)
        Finding("a link holds more than 1000 elements");
    bool fibre = false;
    for (std::size_t i = 0; i < link.elements.size(); ++i) {
        fibre = fibre || link.elements[i].kind == LinkKind::Fibre;
        if (link.elements[i].kind == LinkKind::End && i + 1 != link.elements.size())
            Finding("a link goes on after its end");
    }
    if (!fibre)
        Finding("a link without a fibre was read");
    const ReceiverSettings& rx = link.receiver;
    if ((rx.dropDb && (!rx.dropAtPulses || !rx.landDb)) || (rx.tailPulses && !rx.landDb) ||
        (rx.dropDb && rx.tailPulses && *rx.tailPulses <= *rx.dropAtPulses))
        Finding("a receiver line was read with a feature short of its figures");
    Link again;
    if (!ParseLink(ReceiverLine(rx) + "\nfibre length=1 att=0\n", "AGAIN.link", &again, &error) || !(again.receiver == rx))
        Finding("the receiver line of a link read does not read back as its settings: " + ReceiverLine(rx) + " " + error);
    for (int wavelength : {850, 1310, 1550, 1625}) {
        const ResolvedLink r = Resolve(link, wavelength);
        CheckResolved(r);
        if (wavelength == 1550 || link.elements.size() < 50)
            for (double tau : {10.0, 1000.0})
                Measure(r, tau);
    }
    return 0;
}
