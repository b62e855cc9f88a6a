// FTSPAWN.EXE: formats the floppy disk. Started by the user interface with
// "/F:1440" or "/F:720" and no shell; it shows nothing and answers by its exit
// code (0 formatted).
#include "platform/ftspawn/floppyformat.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    const auto capacity = argc == 2 ? ftspawn::CapacityOfSwitch(argv[1]) : std::nullopt;
    if (!capacity) {
        std::fprintf(stderr, "usage: FTSPAWN.EXE /F:1440 | /F:720\n");
        return ftspawn::kExitUsage;
    }
    const ftspawn::Fault fault = ftspawn::GetFault();
    if (fault.kind == ftspawn::Fault::Hang) {
        // A drive that never answers: only ending the tool ends it.
        for (;;)
            pause();
    }
    if (fault.kind == ftspawn::Fault::ExitCode)
        return fault.exitCode;
    return ftspawn::Format(*capacity);
}
