// The section editor of the event table: the knob and soft keys that choose
// a run of rows (events and section starts) and change its refractive index
// or scatter coefficient, with event positions and reflectances following in
// the editor's lists. The work is done on an event list model; the data
// model receives the edits when the user accepts.
#pragma once

#include "talvern/display/eventtabledia.h"
#include "talvern/shell/handlers.h"

#include <cstdint>

// The knob of the section editor. States: 0 / 1 choosing the first row of a
// run in the scatter / refractive-index column, 2 / 3 extending the run to
// its last row, 4 / 5 changing the run's value.
class CRefrIndexRPGHandler : public CEvtabRPGHandler {
    DECLARE_DYNAMIC(CRefrIndexRPGHandler)
public:
    enum : uint32_t { kScatterField = 0, kRefIndexField = 1 };

    CRefrIndexRPGHandler() = default;

    // Starts choosing a run in that column at row 0.
    void SelectField(uint32_t field);
    void Turn(int16_t steps) override;
    void Push() override;
    void Activate() override {}

    uint32_t GetState() const { return m_State; }
    uint16_t GetAnchor() const { return m_Anchor; }

private:
    void GoToRow(uint16_t row);
    // The lists' selection and carets after a press that ends an edit.
    void NextRunStart(QListWidget* column, QListWidget* other);

    uint32_t m_State = 1;
    uint16_t m_Anchor = 0;
};

// Soft keys of the section editor (label page 8): 1 refractive-index
// column, 2 scatter column, 5 cancel, 6 accept.
class CRefrIndexSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CRefrIndexSKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 8;
    CRefrIndexSKeyHandler() { m_LabelPage = kLabelPage; }

    void OnSoftKey1() override;
    void OnSoftKey2() override;
    void OnSoftKey3() override {}
    void OnSoftKey4() override {}
    void OnSoftKey5() override;
    void OnSoftKey6() override;
};

// What the section-editor commands do once they may act: the table in its
// section columns, filled, the editor shown and its context pushed with the
// column selected (1 refractive index, 0 scatter). 0 when open; the
// editor's failure code (nothing pushed) otherwise.
int OpenSectionEditor(CEventTableDia& table, uint32_t field);
