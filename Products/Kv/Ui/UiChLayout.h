// UiChLayout: what the character screens' controls share: the layout
// (message 45) and measure (message 46) that walk one arrangement of the
// children, the placement helpers of such an arrangement, and the
// front-end button with a caption. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Margins.h"

// A control whose layout places its children by Arrange (total null) and
// whose measure runs the same Arrange accumulating the size in total.
class UiChArranged : public CtlInstanceOps {
public:
    void OnClientSize(uintptr_t arg) override;
    void OnMeasure(uintptr_t arg) override;

protected:
    virtual void Arrange(float* rect, float* total) = 0;
    // The width the measure arranges in (the available width by default).
    virtual float MeasureWidth(float available) const { return available; }
    // The measured size from the accumulated total (the total by default).
    virtual void Measured(const float* total, float* size) const
    {
        size[0] = total[0];
        size[1] = total[1];
    }
};

// A prompt of the selection screen: style 48, the character's name as the
// creation parameter, the front end's dialog pushed on it (flags 0); 0 when
// it did not live through its creation.
HFrame UiChOpenPrompt(HFrame parent, int32_t childId, FrProc proc, const char16_t* name);
// A front-end button (UiCtlBtnProc) with a caption string id.
HFrame UiChButton(HFrame parent, uint32_t style, int32_t id, uint32_t caption);
