// Holds a record mutex of the instrument until it is ended: "lock_holder
// NAME" takes NAME, reports "held" and sleeps.
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "platform/os/mutex.h"
#include "tests/support/report.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    auto mutex = os::Mutex::OpenOrCreate(argv[1]);
    if (!mutex || !os::IsHeld(mutex->Lock(os::kInfinite)))
        return 3;
    testsupport::Report("held");
    for (;;)
        pause();
}
