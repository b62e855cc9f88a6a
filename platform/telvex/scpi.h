// Small pieces of SCPI parsing for the simulated mainframe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace telvex::scpi {

// Header patterns: nodes separated by ':'; the upper-case letters of a node
// are its short form and any length from the short to the long form is
// accepted, in either case. A trailing '#' takes a numeric suffix, '#' plus a
// digit gives the suffix a default; a node starting with '?' may be left out.
// Suffixes come back in pattern order, -1 for one that is absent without a
// default. Example: "SENSe#:?CHANnel#1:POWer:RANGe" matches "sens2:pow:rang".
bool MatchHeader(std::string_view pattern, std::string_view header, std::vector<int>* suffixes);

// A keyword parameter in the same short/long notation ("LOGGing").
bool Keyword(std::string_view param, std::string_view pattern);

enum class Unit {
    None,        // plain number
    Wavelength,  // M (default), UM, NM, PM -> metres
    Power,       // DBM (default), W, MW, UW, NW -> dBm
    Time,        // S (default), MS, US -> seconds
    Speed,       // M/S (default), NM/S -> m/s
};
bool Number(std::string_view param, Unit unit, double* value);
bool Integer(std::string_view param, int* value);
bool Boolean(std::string_view param, bool* value);   // 0, 1, OFF, ON

std::vector<std::string> SplitParams(std::string_view params);
std::vector<std::string> SplitMessage(std::string_view message);   // on ';'
std::string Trim(std::string_view s);

}  // namespace telvex::scpi
