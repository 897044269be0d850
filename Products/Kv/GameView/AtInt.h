// The floaters' shared classes: the base every floater builds on and the
// floaters that take part in the overlap pass.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/AtFloater.h"

class AtBase {
public:
    AtBase();
    virtual ~AtBase();
    AtBase(const AtBase&) = delete;
    AtBase& operator=(const AtBase&) = delete;
    // Projects, measures and lays out; true when the agent is in view.
    virtual bool Update();

    // The agent's projected point, or false (and hidden) when it is out of view.
    bool Project();
    // The box of w by h around the anchor and the position of its corner.
    void Layout(float w, float h);
    // Moves the frame to the position, at its measured size.
    void Move();
    void Hide();
    void Show();

    uint32_t agent = 0;
    float position[2] = {};
    float size[2] = {};   // the frame's measured outer size, given with the position
    AtBox box{};
    float anchor[2] = {};
    uint32_t flags = 0;
    HFrame frame = 0;
    float offset[2] = {};
};

class AtAvoid;
// An avoiding floater's links: its entry in the registry (keyed by its
// frame) and its place in the overlap pass's sorted list. Kept in a plain
// record of their own so that the lists' offsets are well defined.
struct AtAvoidLinks {
    uint32_t key = 0;   // the frame handle
    HashEntry entry{};
    ListNode sorted{};
    AtAvoid* owner = nullptr;
};

class AtAvoid : public AtBase {
public:
    explicit AtAvoid(HFrame frame);
    ~AtAvoid() override;
    AtAvoidLinks links;
    // In the registry (until the module's stop lets go of it while its
    // frame still lives; the frame's destroy then deletes it).
    bool registered = false;
};

// The floater object of a frame (its instance word), or null; null too for
// one the module's stop already deleted.
AtBase* AtOf(const FrMsgRecord* record);
// The live floater object of a frame, or null.
AtBase* AtFind(HFrame frame);
// The rising texts' list starts over at the module's start; a new float's
// sideways stacking against those rising (gap added once when it moved).
void AtFloatListStartup();
void AtFloatStack(AtBase* at, float gap);
// The list of live floats the model floaters join too.
void AtFloatListAdd(AtBase* at);
void AtFloatListRemove(AtBase* at);
const std::vector<AtBase*>& AtFloatList();
// The model floaters' resources, made at the module's start and freed at
// its stop.
void AtModelNumberStartup();
void AtModelNumberShutdown();
void AtPartyStartup();
void AtPartyShutdown();
// The destroy message: deletes the frame's object, once, and clears the
// instance word.
void AtDetach(const FrMsgRecord* record);
// The procedure every floater passes its other messages to: the background,
// the hit test, clicks and hovering; anything else is ignored.
uint32_t AtBaseProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The start of every floater's procedure. Message 9 makes a Kind on the
// frame and fills it from the creation record (Create); a missing record is
// refused (asserted, with no object made). Message 11 deletes the object
// (AtDetach). Both answer null, and so does any other message reaching a
// frame without its object; otherwise the frame's object, to which the
// procedure hands the message.
template <class Kind, class Record, void (*Create)(Kind*, const Record*)>
Kind* AtLifeCycle(const FrMsgRecord* record, uintptr_t arg, const char* noRecord)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const auto* r = reinterpret_cast<const Record*>(*reinterpret_cast<const uintptr_t*>(arg));
        ED_ASSERT_MSG(r != nullptr, noRecord);
        if (r == nullptr) return nullptr;
        Kind* made = nullptr;
        if constexpr (std::is_constructible_v<Kind, HFrame>) {
            made = new Kind(record->frame);
        } else {
            made = new Kind;
            made->frame = record->frame;
        }
        *record->param = reinterpret_cast<uintptr_t>(made);
        Create(made, r);
        return nullptr;
    }
    case FR_MSG_DETACH:
        AtDetach(record);
        return nullptr;
    default:
        return static_cast<Kind*>(AtOf(record));
    }
}

// A floater whose picture is a graphics model (a number or a text): its
// size, opacity and height follow the curves of its set for 1.25 s.
class AtModelFloat : public AtBase {
public:
    ~AtModelFloat() override;
    bool Update() override;
    // The placement once the model exists: the scale, the first layout,
    // the sideways step against the live floats, then hidden until a tick
    // finds the agent in view.
    void Place();
    // A step of dt seconds; false when the frame was destroyed.
    void Tick(float dt);
    // The model's transform 0 at a size factor: scaled, its run [left,
    // left + width] centred horizontally in the floater's box (the frame
    // draws its content from its lower-left corner and clips it there).
    void SetModelScale(float factor);

    float startOffset[2] = {};
    HHandle model = nullptr;
    float left = 0;   // the model's left edge in model units
    float width = 0;
    float height = 0;
    float alpha = 0;
    uint32_t source = 0;
    uint32_t curveSet = 0;
    float elapsed = 0;
    float scale = 1;
    float sizeFactor = 1;
    bool listed = false;
};
