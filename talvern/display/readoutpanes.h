// The read-outs under the traces: the A-B pane (distance between markers A
// and B and, by the read-out mode, the two-point loss, two-point or
// least-squares attenuation, or optical return loss between them), the
// loss-at-C pane (cumulative loss to C, loss of the event at C, reflectance
// at C) and the return-loss pane (reflectance at C, return loss from the
// trace start to C), which covers the other two in the return-loss modes.
//
// The panes format what they are given; the A-B values and the return loss
// they compute themselves over the current trace. CReadOutPanes is the trace
// view's link to all three.
#pragma once

#include "talvern/display/colorstatic.h"
#include "talvern/display/readoutlink.h"
#include "talvern/shell/childdia.h"

#include <QString>

#include <cstdint>

class CHorizontalOffset;

class CABReadOutDia : public CChildDia {
public:
    static constexpr uint16_t kTemplateId = 104;
    static constexpr int32_t kPaneLeft = 180, kPaneTop = 346, kPaneWidth = 174, kPaneHeight = 55;
    enum : uint16_t { kItemLabel = 125, kItemModeLabel = 126, kItemDistance = 129, kItemValue = 130 };

    explicit CABReadOutDia(QWidget* parent);

    // Positions in mm; the levels (the samples at the markers) show nowhere.
    void SetPositionA(int32_t mm, uint16_t level);
    void SetPositionB(int32_t mm, uint16_t level);
    void SetPositions(int32_t mmA, int32_t mmB, uint16_t levelA, uint16_t levelB);
    void UpdateValues(int32_t unused);
    // 1 two-point loss, 2 two-point attenuation, 3 LSA attenuation, 4 return
    // loss; another mode is put back to 1 in the display settings.
    void SetReadOutMode(int32_t mode);
    void OnLengthUnitChanged();
    // The active marker's read-out: the pane shows none.
    void HighlightMarker(int32_t) {}
    void ClearHighlight(int32_t) {}

    int32_t GetReadOutPosition() const { return m_positionA; }
    void SetReadOutPosition(int32_t mm) { m_positionA = mm; }
    int32_t GetPositionB() const { return m_positionB; }
    int32_t GetReadOutMode() const { return m_mode; }
    CStaticText* Item(uint16_t id) const;

private:
    void FormatDistance();
    void Recalculate();

    int32_t m_positionA = 0;
    int32_t m_positionB = 0;
    int32_t m_mode = 0;
    CStaticText* m_label = nullptr;
    CStaticText* m_modeLabel = nullptr;
    CStaticText* m_distance = nullptr;
    CStaticText* m_value = nullptr;
};

class CLossReadOutDia : public CChildDia {
public:
    static constexpr uint16_t kTemplateId = 105;
    static constexpr int32_t kPaneLeft = 180, kPaneTop = 401, kPaneWidth = 174, kPaneHeight = 62;
    static constexpr int16_t kNoEventLoss = -32768;
    enum : uint16_t {
        kItemLossAtLabel = 122, kItemLossAt = 125, kItemReflectanceLabel = 218, kItemReflectance = 116,
        kItemLossToLabel = 121, kItemLossTo = 124, kItemHidden = 123,
    };

    explicit CLossReadOutDia(QWidget* parent);

    // The frame's horizontal offset, whose cumulative loss the pane takes
    // off; null: none.
    void SetHorizontalOffset(CHorizontalOffset* offset) { m_offset = offset; }
    // Position of C in mm; losses in 0.001 dB (event loss kNoEventLoss:
    // none); reflectance in 0.01 dB.
    void UpdateLossReadOut(int32_t position, uint16_t cumulativeLoss, int16_t eventLoss, uint32_t reflectance);
    void HighlightMarker(int32_t) {}
    void ClearHighlight(int32_t) {}
    // The labels in the current language (phrases 304, 305, 303).
    void ApplyLanguage();

    int32_t GetReadOutPosition() const { return m_position; }
    void SetReadOutPosition(int32_t mm) { m_position = mm; }
    CStaticText* Item(uint16_t id) const;

private:
    int32_t m_position = CReadOutLink::kInitialLossC;
    CHorizontalOffset* m_offset = nullptr;
    CStaticText* m_items[7] = {};
};

class CReturnLossDia : public CChildDia {
public:
    static constexpr uint16_t kTemplateId = 183;
    static constexpr int32_t kPaneLeft = 180, kPaneTop = 346, kPaneWidth = 174, kPaneHeight = 117;
    enum : uint16_t {
        kItemReflectanceLabel = 218, kItemReflectance = 116, kItemReturnLossLabel = 121, kItemReturnLoss = 124,
    };

    explicit CReturnLossDia(QWidget* parent);

    // Position of C in mm; reflectance of the event at C in 0.01 dB.
    void Update(int32_t position, uint16_t unused, uint16_t reflectance);
    // The labels in the current language (phrases 350, 351).
    void ApplyLanguage();

    int32_t GetReadOutPosition() const { return m_position; }
    void SetReadOutPosition(int32_t mm) { m_position = mm; }
    CStaticText* Item(uint16_t id) const;

private:
    int32_t m_position = CReadOutLink::kInitialReturnLossC;
    CStaticText* m_items[4] = {};
};

// The trace view's link to the three panes.
class CReadOutPanes : public CReadOutLink {
public:
    CReadOutPanes(CABReadOutDia& ab, CLossReadOutDia& loss, CReturnLossDia& returnLoss);

    int32_t GetPositionA() const override { return m_ab.GetReadOutPosition(); }
    int32_t GetPositionB() const override { return m_ab.GetPositionB(); }
    void SetPositionA(int32_t mm, uint16_t level) override { m_ab.SetPositionA(mm, level); }
    void SetPositionB(int32_t mm, uint16_t level) override { m_ab.SetPositionB(mm, level); }
    void SetPositions(int32_t mmA, int32_t mmB, uint16_t levelA, uint16_t levelB) override
    {
        m_ab.SetPositions(mmA, mmB, levelA, levelB);
    }
    int32_t GetLossPosition() const override { return m_loss.GetReadOutPosition(); }
    void SetLossPosition(int32_t mm) override { m_loss.SetReadOutPosition(mm); }
    void UpdateLossReadOut(int32_t mm, uint16_t cumulativeLoss, int16_t eventLoss, uint32_t reflectance) override
    {
        m_loss.UpdateLossReadOut(mm, cumulativeLoss, eventLoss, reflectance);
    }
    int32_t GetReturnLossPosition() const override { return m_returnLoss.GetReadOutPosition(); }
    void SetReturnLossPosition(int32_t mm) override { m_returnLoss.SetReadOutPosition(mm); }
    void UpdateReturnLoss(int32_t mm, uint16_t unused, uint16_t reflectance) override
    {
        m_returnLoss.Update(mm, unused, reflectance);
    }
    void HighlightABMarker(int32_t marker) override { m_ab.HighlightMarker(marker); }
    void ClearABHighlight(int32_t marker) override { m_ab.ClearHighlight(marker); }
    void HighlightLossMarker(int32_t marker) override { m_loss.HighlightMarker(marker); }
    void ClearLossHighlight(int32_t marker) override { m_loss.ClearHighlight(marker); }

private:
    CABReadOutDia& m_ab;
    CLossReadOutDia& m_loss;
    CReturnLossDia& m_returnLoss;
};
