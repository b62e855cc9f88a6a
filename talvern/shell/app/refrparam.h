// Editing the fibre's refractive index with the knob: an accelerated knob
// that moves the whole trace scale live while it turns (sector 0 and the
// sectors after it, events following), with its cancel and confirm soft
// keys. The knob press commits; the cancel key puts the saved sectors back.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/shell/handlers.h"

#include <cstdint>
#include <memory>
#include <vector>

class CEventListModel;

class CRefrParamRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CRefrParamRPGHandler)
public:
    static constexpr int32_t kMaxStep = 10000;   // 0.00001 units per knob message
    static constexpr uint16_t kRefIndexItem = 1122;

    // `singleSector` 1: the index is edited for the whole fibre.
    explicit CRefrParamRPGHandler(uint8_t singleSector);
    // Commits what the model holds.
    ~CRefrParamRPGHandler() override;

    // s: the main loop's squared step count.
    void Turn(int16_t s) override;
    void Push() override;

    // The step the smoothing and the acceleration make of a squared count
    // (advances the program-wide smoothing values).
    static int32_t SmoothedStep(int16_t s);
    // The cancel key's mark, read by the next push.
    static void SetCancel(int32_t on) { s_cancel = on; }
    static int32_t IsEditing() { return s_editingActive; }
    int32_t GetAccumulatedStep() const { return m_accumulated; }
    CEventListModel* GetModel() const { return m_model.get(); }

private:
    // The model made anew over the working sectors.
    void RebuildModel();
    // Start and stop of trace c from sector 0 and the shift of its end.
    void SetRange(int16_t c, uint16_t samples, const RefIndex_st& sector0);
    void RestoreMarkers();
    void ShowIndexText();

    int32_t m_accumulated = 0;
    std::unique_ptr<CEventListModel> m_model;
    uint16_t m_markers[3] = {};
    uint8_t m_singleSector = 0;
    RefIndex_st m_savedSectors[kNumSectors]{};
    // The events as they stood: a cancel puts them back with the sectors.
    std::vector<EventDesc_st> m_savedEvents;

    // Shared by all instances: one editor at a time.
    static int32_t s_last;
    static int32_t s_secondLast;
    static int32_t s_savedXScale;
    static int32_t s_editingActive;
    static int32_t s_cancel;
};

// Label page 9: 5 cancel, 6 confirm; keys 1 to 4 do nothing.
class CRISKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CRISKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 9;
    explicit CRISKeyHandler(CRPGHandler* knob) : m_pKnob(knob) { m_LabelPage = kLabelPage; }

    void OnSoftKey1() override {}
    void OnSoftKey2() override {}
    void OnSoftKey3() override {}
    void OnSoftKey4() override {}
    void OnSoftKey5() override;
    void OnSoftKey6() override;

private:
    CRPGHandler* m_pKnob;
};
