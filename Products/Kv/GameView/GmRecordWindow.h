// GmRecordWindow: the life of a game view window made only for a valid
// creation record (the vote, mission selection, skill tome, placement and
// capture windows, the help guide's entry groups). Bound with CtlInstance,
// the window checks its record as it is attached: a window it refuses stays
// an empty plain frame whose every message goes on to the base. A made
// window's notices (message 40) and size (45) end at its Notify and
// Arrange, when it has them; the other messages are offered to its Answer.
#pragma once

#include <cstdint>

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"

// Self (the window's class, public members) defines
//     bool Make(uintptr_t param);
// which builds the window from its creation parameter (0 without one) and
// returns false for one it refuses, and may define
//     void Notify(const FrNotifyRecord* notify);    // message 40 with a record
//     void Arrange(float width, float height);      // message 45 with a record
//     bool Answer(const FrMsgRecord* record, uintptr_t arg, void* out);
// where Answer's true ends the message (result 0) and false goes on to the
// base.
template <class Self>
class GmRecordWindow : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override { made_ = self()->Make(param != nullptr ? *param : 0); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        if (!made_) return false;
        Self* const s = self();
        if constexpr (requires(const FrNotifyRecord* n) { s->Notify(n); }) {
            if (record->message == FR_MSG_CHILD_NOTIFY) {
                if (arg != 0) s->Notify(reinterpret_cast<const FrNotifyRecord*>(arg));
                return true;
            }
        }
        if constexpr (requires { s->Arrange(0.0f, 0.0f); }) {
            if (record->message == FR_MSG_CLIENT_SIZE) {
                CtlOnClientSize(arg, [s](float width, float height) { s->Arrange(width, height); });
                return true;
            }
        }
        if constexpr (requires { s->Answer(record, arg, out); })
            return s->Answer(record, arg, out);
        else
            return false;
    }

private:
    Self* self() { return static_cast<Self*>(this); }
    bool made_ = false;
};
