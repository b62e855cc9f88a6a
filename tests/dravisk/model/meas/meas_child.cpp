// A second process of the measurement tests: runs its commands in order on
// the test's shared record and reports each result.
//
//   start        StartMeasurement        -> "start RESULT"
//   stop         StopMeasurement         -> "stop RESULT"
//   hold-state   takes "__MeasStateMutex" -> "held", then sleeps until killed
#include <chrono>
#include <string>
#include <thread>

#include "dravisk/model/measparameters.h"
#include "tests/support/report.h"

namespace {

class Child : public CMeasParameters {
public:
    using CDataObject::OpenRecordMutex;
};

}  // namespace

int main(int argc, char** argv)
{
    Child meas;
    // The test subscribed before it started us.
    meas.RegisterEvents();
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        if (command == "start") {
            testsupport::Report("start " + std::to_string(meas.StartMeasurement()));
        } else if (command == "stop") {
            testsupport::Report("stop " + std::to_string(meas.StopMeasurement()));
        } else if (command == "hold-state") {
            MutexHandle mutex = meas.OpenRecordMutex("__MeasStateMutex");
            if (!mutex || !os::IsHeld(mutex->Lock(std::chrono::seconds(10))))
                return 2;
            testsupport::Report("held");
            std::this_thread::sleep_for(std::chrono::minutes(2));
        } else {
            return 3;
        }
    }
    return 0;
}
