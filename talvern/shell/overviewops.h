// What the shell's hard keys ask of the overview pane: its place, its
// vertical offset and a redraw.
//
// The pane lives in the display library above the shell; the application
// hands it out through CShellApp::GetOverviewPane().
#pragma once

#include <cstdint>

class COverviewOps {
public:
    virtual ~COverviewOps() = default;

    // Back to its own place (the event table's layout may have moved it).
    virtual void RestorePosition() = 0;
    // The vertical offset of the zoom frame, in the trace's level units.
    virtual int32_t GetVerticalOffset() const = 0;
    virtual void SetVerticalOffset(int32_t level) = 0;
    virtual void Redraw() = 0;
};
