// GmTipBind: what the game view's tips share (GmTipItem.cpp, GmTipSkill.cpp).
// A tip is an instance over the tip look (UiCtlTipProc) made from the
// record its owner's FrSetTip call hands it; the size is given to the tip's
// layout and then to the look, the measure is answered by the tip, and every
// broadcast reaching the tip (those it registered for) is given to it before
// the look. Main context.
#pragma once

#include <cstdint>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

class GmTipOps : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlTipProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CLIENT_SIZE:
            if (arg != 0) TipLayout(reinterpret_cast<const FrClientSizeMsg*>(arg));
            return false;
        case FR_MSG_MEASURE:
            return TipMeasure(arg);
        default:
            if (record->message >= FR_MSG_UI) TipBroadcast(record->message, arg);
            return false;
        }
    }

protected:
    // The record of message 9's parameter (every tip has one).
    template <class Record>
    static const Record* TipRecord(const uintptr_t* param)
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const Record*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "GmTip: a tip without its record");
        return record;
    }
    virtual void TipLayout(const FrClientSizeMsg* size) = 0;
    // True when the tip answered the measure (the look is not asked).
    virtual bool TipMeasure(uintptr_t arg) = 0;
    virtual void TipBroadcast(uint32_t id, uintptr_t arg) = 0;
};
