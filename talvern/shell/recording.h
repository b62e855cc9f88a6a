// A macro recording from its accepted name to its end: the one place that
// starts and ends one, so that a file the medium stops taking ends the
// recording as Stop Recording does, and says so.
#pragma once

#include <memory>

class CShellApp;
namespace os {
class MacroStream;
}

// `file` (open, empty) becomes the recording: the data model's macro file,
// which the setters of the user interface append to, macro state 5 and
// message 491. A write the file cannot store ends the recording from the
// event loop.
void StartMacroRecording(CShellApp& app, std::unique_ptr<os::MacroStream> file);

// Closes the recording's file with its "END" (a file that could not be
// stored whole: error 130; one that holds nothing then is removed), and
// returns to macro state 1 with message 491 gone and the recording's menu
// items enabled. Without a file, only the state, the message and the items.
void StopMacroRecording(CShellApp& app);
