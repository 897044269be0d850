// UiTip: the tool-tip procedures the framework's tips name (FrSetTip). Both
// build the tip on the light framed panel (UiCtlTipProc) with a marked-up
// text as child 0, which lays out in 400 units (200 with style 1024, 600
// with style 2048, never wider than offered).
// - UiTipProc: a fixed encoded text; the parameter is the text (required).
// - UiTipDynamicProc: the parameter is a tip source (IUiTipSource, required)
//   whose provider gives the text, lists the UI messages the tip registers
//   for and is offered every other message of the tip frame; when it reports
//   a change the text is set again. The provider lives as long as the tip.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of the tips' width limit.
enum : uint32_t {
    UI_TIP_NARROW = 1024,   // 200 units
    UI_TIP_WIDE = 2048,     // 600 units
};

// The largest number of UI messages a provider lists.
constexpr uint32_t UI_TIP_MAX_MSGS = 16;

// A tip's provider; the base supplies destruction, the window overrides the rest.
class CUiTipProvider {
public:
    CUiTipProvider() = default;
    CUiTipProvider(const CUiTipProvider&) = delete;
    CUiTipProvider& operator=(const CUiTipProvider&) = delete;

    // Slot 0: destroys the provider (deleteFlag bit 0: free it).
    virtual void Destroy(uint32_t deleteFlag)
    {
        if ((deleteFlag & 1) != 0)
            delete this;
        else
            this->~CUiTipProvider();
    }
    // Slot 1: the current encoded text (kept by the provider).
    virtual const uint16_t* GetText() = 0;
    // Slot 2: a message of the tip frame; true when the text changed.
    virtual bool HandleMsg(const FrMsgRecord* record, uintptr_t arg) = 0;
    // Slot 3: writes up to capacity UI message ids; returns how many.
    virtual uint32_t ListMsgs(uint32_t* ids, uint32_t capacity) = 0;

protected:
    virtual ~CUiTipProvider() = default;
};

// A tip's source: the window's object given as the tip's parameter.
class IUiTipSource {
public:
    // Slot 0: a new provider (freed by its Destroy (1)).
    virtual CUiTipProvider* CreateProvider() = 0;

protected:
    ~IUiTipSource() = default;
};

uint32_t UiTipProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiTipDynamicProc(const FrMsgRecord* record, uintptr_t arg, void* out);
