#pragma once
// The end a person asks of a program without a window: SIGTERM (the
// starter's group gets it from scripts/start.sh's Ctrl-C), SIGINT and
// SIGHUP. Left to their default these end the process where it stands and
// leave its presence file behind; taken over here, each sets an event of the
// process's own that its loop waits on beside the terminate event, and the
// program ends as on that one, its presence file going with the clean end.
// (The user interface turns them into its quit.)
#include "platform/os/event.h"

namespace os {

// The event, made and the signals taken over (and unblocked, should the
// starter have held them: os::EndSignals) at the first call; null (see
// LastError) when it cannot be made, and the signals then keep their
// default. A program started with a start handshake calls it first thing
// in main() (handshake::BeginProgram). Until then the starter holds the
// signals for it (os::EndSignals), so that one that comes while it loads
// waits for the call; a program started by anything else meets a signal
// before the call with the default action.
Event* EndRequest();

}  // namespace os
