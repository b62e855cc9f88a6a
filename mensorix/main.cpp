// mensorix: the measurement process. The starter starts it with the name of
// its start event as its only argument; it owns the acquisition board, takes
// part in the start handshake and serves measurement, self-test and board
// requests until the terminate event. It has no window.
#include <cstdio>

#include "mensorix/board_platform.h"
#include "mensorix/process.h"
#include "platform/handshake/handshake.h"
#include "platform/os/endrequest.h"
#include "platform/os/error.h"
#include "platform/sardan/sardan.h"

int MensorixMain(int argc, char** argv)
{
    // Without its start event nobody could release it, and its wait list
    // would have a hole.
    if (argc < 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: mensorix <start event>\n");
        return 2;
    }
    // Ours before anything else: an end during the start ends us cleanly.
    handshake::ProgramStart start = handshake::BeginProgram("mensorix");
    mensorix::SardanPlatform platform;
    mensorix::MeasurementProcess process(platform);
    switch (process.Start(argv[1], start.Ends())) {
    case mensorix::MeasurementProcess::StartResult::Running:
        break;
    case mensorix::MeasurementProcess::StartResult::EndedFirst:
        // Nothing after the release is ours: the board only goes.
        sardan::CloseBoard(process.Board().BoardNumber());
        return handshake::kEndedFirstExit;
    case mensorix::MeasurementProcess::StartResult::Failed:
        return 1;
    }
    process.Run(start.endRequest);
    process.End();
    // The simulated board's own thread ends before the interrupt sink goes.
    sardan::CloseBoard(process.Board().BoardNumber());
    return 0;
}

int main(int argc, char** argv)
{
    return MensorixMain(argc, argv);
}
