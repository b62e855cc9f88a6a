// The root soft keys of the Easy mode: each of keys 1..4 stands for a macro
// or a measurement setting the user assigned to it, four at a time; key 5
// pages through the assignments (or is the fifth key when exactly five are
// assigned) and key 6 asks whether to go back to the Expert mode.
//
// The assignments are the shell's user-key table (file names with their
// extension, filled from entry 0 on) and the label panel's count of assigned
// keys; the panel keeps the page. A name is a macro exactly when a file of
// that name is in the macro folder, whatever its extension; otherwise it is
// a setting of the hard disk's settings folder. User-interface thread only.
#pragma once

#include "talvern/shell/handlers.h"

#include <cstdint>

class CShellApp;

class CCraftSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CCraftSKeyHandler)
public:
    static constexpr uint32_t kLabelPageUserKeys = 4;
    static constexpr uint16_t kPages = 5;

    CCraftSKeyHandler() { m_LabelPage = kLabelPageUserKeys; }

    void OnSoftKey1() override;
    void OnSoftKey2() override;
    void OnSoftKey3() override;
    void OnSoftKey4() override;
    void OnSoftKey5() override;
    void OnSoftKey6() override;

    // Plays or recalls what user-key entry 0..19 holds; an empty entry beeps.
    static void RunUserSoftKey(uint16_t entry);

private:
    static void RunKeyOfPage(uint16_t key);
};

// Fills the shell's user-key table from DEVICE.INI's Easy-mode names, up to
// the first empty one, and gives the label panel the number read. A stored
// name that does not fit an entry ends the reading as an empty one does.
// Returns the number of names read.
int LoadUserKeys(CShellApp& app);
