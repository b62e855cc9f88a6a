// Passive optical components that the simulated bench puts between the
// tunable laser and the power-meter heads. Losses are in dB (positive =
// attenuation), wavelengths in metres.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace telvex::bench {

constexpr double kSpeedOfLight = 299792458.0;   // m/s

// Frequency of a channel of the 100 GHz ITU grid (channel 34 is 193.4 THz).
constexpr double ItuChannelFrequency(int channel) { return 190.0e12 + channel * 100.0e9; }

class Component {
public:
    virtual ~Component() = default;
    // Loss from the input to the output that feeds power-meter head `port`
    // (heads counted over all mainframes in table order). A component with
    // one output feeds every head alike.
    virtual double LossDb(int port, double wavelength) const = 0;
    virtual std::string Describe() const = 0;
};

// A component from its setting text: a kind, optionally followed by ':' and
// comma-separated key=value pairs (wavelengths and widths in nm, losses in
// dB, frequencies in GHz):
//   patchcord
//   attenuator:loss=10
//   bandpass:centre=1550.116,width=0.5,loss=0.8,isolation=40,order=4,shape=butterworth|supergauss
//            (channel=N instead of centre= puts it on ITU channel N)
//   notch:centre=1550,width=0.4,depth=30,loss=0.3,order=2
//            (width: full width where the loss is 3 dB below its peak)
//   demux:ports=4,channel=34,spacing=100,width=0.5,loss=3.5,adjacent=28,nonadjacent=40,order=5
//            (port p on ITU channel `channel` + p x spacing / 100 GHz)
// Returns null and says why in error when the text is not understood.
std::unique_ptr<Component> ParseComponent(std::string_view setting, std::string* error);

}  // namespace telvex::bench
