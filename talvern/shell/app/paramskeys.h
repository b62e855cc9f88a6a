// The soft-key rows of the root context and its neighbours, whose keys push
// the parameter editing, the panes' editors or the file dialogs' choices:
//
// - CParamSKeyHandler (label page 2): the measurement parameters for knob
//   editing (start, span, pulse width, wavelength, averaging time) and, on
//   key 6, the row of further functions;
// - CMoreKeyHandler (label page 3): the parameter dialog, the optimisation
//   cycle, the refractive index, the vertical offset, the next trace, back;
// - CFileOpenSKeyHandler (label page 11) and CFileSKeyHandler (label page
//   14): the trace slots and the drive of the directory list on top.
//
// The parameter field the keys select is the application's
// (CShellApp::m_ParameterSelection); the handler works on it through the
// pointer it is given.
#pragma once

#include "talvern/shell/handlers.h"

#include <cstdint>

class CParamRPGHandler;

class CParamSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CParamSKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 2;

    // `selection`: the application's parameter selection (0 none, 1..6 the
    // fields of the parameter bar); may be null.
    explicit CParamSKeyHandler(int32_t* selection);

    void OnSoftKey1() override { SelectParameter(1); }
    void OnSoftKey2() override { SelectParameter(2); }
    void OnSoftKey3() override { SelectParameter(3); }
    void OnSoftKey4() override { SelectParameter(4); }
    void OnSoftKey5() override { SelectParameter(5); }
    void OnSoftKey6() override;
    // The data-model dispatch's refresh of the row: nothing to refresh.
    void Refresh() {}

    int32_t* GetSelection() const { return m_pSelection; }

private:
    void SelectParameter(int32_t field);

    int32_t* m_pSelection;
    int32_t m_ownSelection = 0;  // when none is given
    CParamRPGHandler* m_pKnob = nullptr;  // the knob handler pushed last
};

class CMoreKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CMoreKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 3;
    CMoreKeyHandler() { m_LabelPage = kLabelPage; }

    void OnSoftKey1() override;
    void OnSoftKey2() override;
    void OnSoftKey3() override;
    void OnSoftKey4() override;
    void OnSoftKey5() override;
    void OnSoftKey6() override;
};

// The optimisation after `current` in the key's cycle Standard, Dynamic,
// Resolution, Linearity (1, 3, 2, 4); 0 for a value outside it.
int32_t NextOptimization(int32_t current);

class CFileOpenSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CFileOpenSKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 11;
    CFileOpenSKeyHandler() { m_LabelPage = kLabelPage; }

    void OnSoftKey1() override { Choose(0); }
    void OnSoftKey2() override { Choose(1); }
    void OnSoftKey3() override { Choose(2); }
    void OnSoftKey4() override { Choose(3); }
    void OnSoftKey5() override;
    void OnSoftKey6() override;

private:
    static void Choose(uint16_t key);
};

class CFileSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CFileSKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 14;
    // `knob`: the knob handler of the dialog's context (not owned).
    explicit CFileSKeyHandler(CRPGHandler* knob) : m_pKnob(knob) { m_LabelPage = kLabelPage; }

    void OnSoftKey1() override {}
    void OnSoftKey2() override {}
    void OnSoftKey3() override {}
    void OnSoftKey4() override;
    void OnSoftKey5() override;
    void OnSoftKey6() override;

private:
    CRPGHandler* m_pKnob;
};
