#pragma once
// The printers of this machine and the papers each offers, as the print
// system (CUPS) reports them, followed by the printers installed in the
// instrument's own spooler (spooler.h).
//
// Where no print system runs (no scheduler to reach) there are only the
// instrument's printers: the list may be empty, which is not a failure. A
// test replaces the print system of its process by a list of its own, or by
// one that fails every request; the instrument's printers stay listed after
// a list of the test's own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace printers {

// Windows paper codes, which the instrument's printer settings store.
inline constexpr uint16_t kPaperLetter = 1;
inline constexpr uint16_t kPaperLegal = 5;
inline constexpr uint16_t kPaperExecutive = 7;
inline constexpr uint16_t kPaperA3 = 8;
inline constexpr uint16_t kPaperA4 = 9;
inline constexpr uint16_t kPaperA5 = 11;
inline constexpr uint16_t kPaperB5 = 13;
inline constexpr uint16_t kPaperUser = 256;  // a size without a code of its own

struct Paper {
    std::string name;
    uint16_t code = kPaperUser;
};

struct Printer {
    std::string name;
    std::vector<Paper> papers;
};

// The local print queues in the print system's order (instances of a queue
// are not listed apart), then the instrument's printers that no queue of the
// same name (in any case) hides. nullopt when the print system runs and the
// request failed, or the instrument's spooler cannot be read.
std::optional<std::vector<std::string>> ListPrinters();

// The papers of one printer, each size once; nullopt for a printer that is
// not there or could not be asked. A queue of the print system comes before
// the instrument's printer of the same name.
std::optional<std::vector<Paper>> ListPapers(std::string_view printer);

// The code of a paper of width x length in 1/100 mm, either way round
// (within 1 mm); kPaperUser when no code fits.
uint16_t PaperCode(int width, int length);

// The size of a paper code, portrait, in 1/100 mm; nullopt for a code
// without a size of its own (kPaperUser, or one not listed above).
struct PaperDimensions {
    int width = 0;
    int length = 0;
};
std::optional<PaperDimensions> PaperSizeOf(uint16_t code);

// For tests, per process: the print system becomes this list ...
void SetTestPrinters(std::vector<Printer> printers);
// ... or one that fails every request ...
void SetTestFailure();
// ... or the machine's own again.
void UseSystemPrinters();

}  // namespace printers
