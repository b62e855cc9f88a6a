// The frame of the lower panes (tests/talvern/display/panes_frame.h) with the
// message line, a clock the test owns, and the parameter editing's context:
// the knob handler of the parameters over the base hard keys, with the
// selected field highlighted on the bar as the parameter soft keys leave it.
#pragma once

#include "tests/talvern/display/panes_frame.h"
#include "talvern/dialogs/paramrpghandler.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/uiclock.h"

#include <chrono>
#include <thread>

namespace knobtest {

// The manual clock, which also sleeps through a pause, so that a process of
// the instrument sees the time pass as well.
class SleepingClock : public CManualUiClock {
public:
    void Pause(std::chrono::milliseconds duration) override
    {
        CManualUiClock::Pause(duration);
        if (m_sleep)
            std::this_thread::sleep_for(duration);
    }
    void SetSleeping(bool on) { m_sleep = on; }

private:
    bool m_sleep = false;
};

class KnobFrame : public panestest::PanesFrame {
public:
    KnobFrame()
    {
        line = new CMessageLineDia(main.get());
        SetClock(&clock);
    }
    ~KnobFrame() override
    {
        // The editing contexts go while the bar they deselect exists.
        m_DialogStack.PopToRoot();
        SetClock(nullptr);
    }

    CMessageLineDia* GetMessageLine() override { return line; }

    // The soft key of field 1..5: the editing context and the highlight.
    CParamRPGHandler* SelectParameter(int32_t field)
    {
        if (m_ParameterSelection == 0)
            m_DialogStack.Push(nullptr, nullptr, new CHKeyHandler, new CParamRPGHandler);
        m_ParameterSelection = field;
        bar->SelectField(field);
        return static_cast<CParamRPGHandler*>(m_pCurrentRPGHandler);
    }
    bool HintShown() const
    {
        for (int i = 1; i <= line->GetCount(); ++i)
            if (line->GetEntry(i) == 485)
                return true;
        return false;
    }

    CMessageLineDia* line = nullptr;
    SleepingClock clock;
};

}  // namespace knobtest
