// A program's side of the release as the starter meets it, one way at a
// time: "<start event> take" resets its event when it is set and ends with
// 3; "<start event> leave" ends with 3 and leaves the event set, as a
// program that failed its start; "<start event> end <event>" sets the named
// event, which stands for the starter's own end request, and then ends with
// 0 with its start event still set, as a program ended by an end signal to
// the whole instrument during its release.
#include "platform/os/event.h"

#include <chrono>
#include <string>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    if (argc < 3)
        return 2;
    auto start = os::Event::OpenOrCreate(argv[1]);
    if (!start)
        return 2;
    while (start->Wait(1000ms) != os::WaitResult::Signalled) {
    }
    const std::string how = argv[2];
    if (how == "take") {
        start->Reset();
        return 3;
    }
    if (how == "leave")
        return 3;
    if (how == "end" && argc > 3) {
        auto end = os::Event::OpenOrCreate(argv[3]);
        if (!end)
            return 2;
        end->Set();
        return 0;
    }
    return 2;
}
