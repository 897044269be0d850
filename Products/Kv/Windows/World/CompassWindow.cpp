// CompassWindow: see the header.
#include "Products/Kv/Windows/World/CompassWindow.h"

#include <cmath>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/World/CompassAIControl.h"
#include "Products/Kv/Windows/World/CompassCanvas.h"
#include "Products/Kv/Windows/World/CompassMap.h"
#include "Products/Kv/Windows/World/CompassModel.h"
#include "Products/Kv/Windows/World/CompassMarker.h"
#include "Products/Kv/Windows/World/CompassTarget.h"

namespace {

// Mouse flag bit 8 of the frame: a drop target.
constexpr uint32_t kMouseFlags = FR_MOUSE_DROP;
// The image lists: format, operation, flags; cell and sheet sizes; cells.
constexpr uint32_t kButtonOp = 7, kButtonFlags = 18, kFlagOp = 7, kFlagFlags = 18;
// Sheets divide into whole cells: 4 x 8 = 32 places for the 27 button cells, and 4 x 2 = 8 for the
// flags. A larger cell count needs a larger sheet.
constexpr uint32_t kButtonCell[2] = {64, 64}, kButtonSheet[2] = {256, 512}, kButtonCells = 27;
constexpr uint32_t kFlagCell[2] = {32, 32}, kFlagSheet[2] = {128, 64}, kFlagCells = 8;
// The marker tooltip's offset from the marker's disc point.
constexpr float kTipOffset = 12.0f;

// The broadcasts the compass hears.
constexpr uint32_t kPartyChanges[] = {UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED,
                                      UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_LEADER};
// Passed on to the dots layer, which moves, shows or hides the quest arrow.
constexpr uint32_t kQuestChanges[] = {UI_MSG_QUEST_SET,    UI_MSG_QUEST_MARKER,       UI_MSG_QUEST_ACTIVE,
                                      UI_MSG_QUEST_MARKER_KNOWN, UI_MSG_ACTIVE_QUEST_CLEARED, UI_MSG_QUEST_REMOVED};
// The hero and party points are turned into FlagMoved calls on the canvas; the other three go to
// it as they come.
constexpr uint32_t kCanvasBroadcasts[] = {UI_MSG_NOTICE_133, UI_MSG_NOTICE_134, UI_MSG_HERO_COMMAND_POINT,
                                          UI_MSG_MARKED_POSITION, UI_MSG_PARTY_MARK};

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

CompassWindow* Instance(const FrMsgRecord* record)
{
    return CtlInstanceOf<CompassWindow>(record);
}

bool Finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// Null until the first build has made the layers, so callers test the result.
ICompassLayer* Canvas(CompassWindow* w) { return w->layers[COMPASS_LAYER_CANVAS]; }

// What the flag mode asks of the compass, carried out on its frame and layers.
class Sink final : public ICompassFlagSink {
public:
    // Made on the stack for the length of one call into the flag mode; it borrows the window and
    // owns nothing.
    explicit Sink(CompassWindow* window) : w(window) {}
    bool HasButtons() override { return w->buttons != nullptr; }
    bool Available(uint32_t slot) override { return CompassFlagAvailable(slot) != 0; }
    bool Placed(uint32_t slot) override { return CompassFlagPlaced(slot); }
    void StartKeyTimer(float seconds) override { FrSetTimer(w->frame, COMPASS_KEY_TIMER, seconds); }
    void StopKeyTimer() override { FrKillTimer(w->frame, COMPASS_KEY_TIMER); }
    void BeginDrag() override
    {
        // The frame is invalidated as well, so that its next build reflects the new state.
        FrBeginDrag(w->frame, 1, 0, COMPASS_DRAG_KIND, nullptr, 0);
        FrInvalidate(w->frame);
    }
    void EndDrag() override
    {
        // Only a drag that this compass started may be ended here; one from another frame is left
        // running.
        if (FrGetDragSource() == w->frame) FrEndDrag();
    }
    void Rebuild() override { FrInvalidate(w->frame); }
    void RemoveFlag(uint32_t slot) override
    {
        if (Canvas(w) != nullptr) Canvas(w)->RequestRemove(slot);
    }
    void PlaceFlag(uint32_t slot, const Vec2& point) override
    {
        // A point outside the disc is dropped without a request. The others are turned back into
        // world coordinates with the centre and direction of the last tick, the ones the player
        // sees on the disc.
        if (Canvas(w) == nullptr || !CompassInsideDisc(point, w->disc)) return;
        Canvas(w)->RequestAt(slot, CompassUnproject(point, w->centre.centre, w->direction, w->disc));
    }
    void SendFlag(uint32_t slot, float x, float y, uint32_t plane) override
    {
        // The party's flag has no agent of its own, so it goes out by a separate request; a hero's
        // flag names the agent behind the slot.
        if (slot == COMPASS_SLOT_PARTY)
            CharCliSendCompassPing2(x, y, plane);
        else
            CharCliSendCompassPing(CompassHeroAgent(slot), x, y, plane);
    }

private:
    CompassWindow* w;
};

// Sets up what does not depend on the frame's size: registrations, mouse flags and image lists.
// Markers, layers and buttons wait for the first Build, which knows the disc.
void Create(const FrMsgRecord* record)
{
    // Stored in the frame's parameter slot before anything else, because that is where the later
    // messages look for their window.
    auto* const w = new CompassWindow{};
    *record->param = reinterpret_cast<uintptr_t>(w);
    w->frame = record->frame;
    for (uint32_t id : kPartyChanges) FrRegisterMsg(w->frame, id);
    for (uint32_t id : kQuestChanges) FrRegisterMsg(w->frame, id);
    for (uint32_t id : kCanvasBroadcasts) FrRegisterMsg(w->frame, id);
    FrRegisterMsg(w->frame, UI_MSG_MAP_MASK);
    FrRegisterMsg(w->frame, UI_MSG_MARKER);
    FrRegisterMsg(w->frame, FR_MSG_FRAME_TIME);
    FrSetMouseFlags(w->frame, kMouseFlags, 0);
    // Both lists are made once and lent to the buttons and the canvas; the window keeps ownership.
    w->buttonImages = FrImageListCreate(IMG_FORMAT_ARGB_4444, kButtonOp, kButtonFlags, kButtonCell, kButtonSheet,
                                        IdName(COMPASS_BUTTON_IMAGES_FILE).c_str(), kButtonCells);
    w->flagImages = FrImageListCreate(IMG_FORMAT_DXT3, kFlagOp, kFlagFlags, kFlagCell, kFlagSheet,
                                      IdName(COMPASS_FLAG_IMAGES_FILE).c_str(), kFlagCells);
}

void Destroy(CompassWindow* w)
{
    // What borrows an image list goes before the list: the layers before flagImages, the buttons
    // before buttonImages. Any of them may still be null if the frame was never built.
    for (uint32_t kind : {COMPASS_LAYER_CANVAS, COMPASS_LAYER_FACE, COMPASS_LAYER_MINIMAP, COMPASS_LAYER_DOTS}) {
        delete w->layers[kind];
        w->layers[kind] = nullptr;
    }
    delete w->markers;
    delete w->buttons;
    HandleCloseSafe(w->buttonImages);
    HandleCloseSafe(w->flagImages);
    delete w;
}

// Whether flags can be used here: an instance, with activated heroes or a
// leader whose party has members or heroes.
bool FlagsUsable()
{
    // The cheap test comes first: with instance type 0 neither heroes nor party are looked at.
    if (MsCliGetInstanceType() == 0) return false;
    if (CompassHeroCount() != 0) return true;
    const uint32_t party = PyCliGetOwnPartyId();
    return PyCliIsFlag7() && (PyCliGetPartyMemberCount(party) != 0 || PyCliGetPartyHeroCount(party) != 0);
}

// Declared ahead because Build ends with a tick.
void Tick(CompassWindow* w, float dt);

// Runs on first show, on a resize and after each invalidation, so it has to cope with parts that
// exist already: those are given the new size, and only absent ones are made.
void Build(CompassWindow* w, const FrBuildRecord* build)
{
    w->size = CompassDiscSize(build->width, build->height);
    w->disc = CompassDiscRect(build->width, build->height);
    // Buttons are made by the first build that finds flags usable, which may come long after the
    // layers, for instance when a hero joins. Once made they stay, even if flags stop being
    // usable.
    if (w->buttons != nullptr)
        w->buttons->Resize(w->size);
    else if (FlagsUsable())
        w->buttons = new CompassAIControl(w->frame, w->size, w->buttonImages);
    // Markers and layers are made once. Later builds only hand them the new disc, so what they
    // hold survives a resize.
    if (!w->built) {
        w->built = true;
        w->markers = new CompassMarker(w->disc);
        for (uint32_t kind = 0; kind < COMPASS_LAYER_KINDS; ++kind)
            w->layers[kind] = CompassLayerCreate(kind, w->frame, w->disc, w->flagImages);
    } else {
        w->markers->SetDisc(w->disc);
        for (ICompassLayer* layer : w->layers)
            if (layer != nullptr) layer->SetDisc(w->disc);
    }
    if (w->buttons != nullptr) w->buttons->Build();
    w->markers->Build(w->frame);
    // The layers add their models in this order, not in the order of their kind numbers; Tick and
    // Destroy walk them the same way.
    for (uint32_t kind : {COMPASS_LAYER_CANVAS, COMPASS_LAYER_FACE, COMPASS_LAYER_MINIMAP, COMPASS_LAYER_DOTS})
        if (w->layers[kind] != nullptr) w->layers[kind]->Build(w->frame);
    // A tick of zero seconds puts everything in place at once, so the frame is not drawn with the
    // old disc's positions.
    Tick(w, 0);
}

// Settles the centre and the view direction first, then gives the same pair to the layers and the
// markers, so that all of them agree within a frame.
void Tick(CompassWindow* w, float dt)
{
    // A drag requested by the flag mode is started here, on the next tick, and before the test
    // below, so it does not depend on the layers.
    if (w->flags.startDrag) {
        Sink sink(w);
        w->flags.Tick(sink);
    }
    // Without the minimap layer nothing further moves: neither the centre nor the other layers or
    // the markers.
    if (!w->built || w->layers[COMPASS_LAYER_MINIMAP] == nullptr) return;
    const uint32_t controlled = AvGetControlledAgent();
    // The controlled agent comes first, then the followed marker's entry. If neither gives a
    // position the target keeps its last value and the compass stays where it was.
    if (controlled != 0 && AvExists(controlled)) {
        Vec3 p;
        AvGetPosition(controlled, &p);
        w->target = {p.x, p.y};
    } else if (const uint32_t followed = AvGetMarker(); followed != 0) {
        ChCliMarker m;
        if (CharCliGetMarkerEntry(followed, &m) != 0) w->target = {m.position.x, m.position.y};
    }
    // While observing, the watched agent can change, so the centre glides to the target on a
    // spring. Otherwise it sits exactly on the target with zero velocity, and a later glide starts
    // from rest.
    if (MsCliIsObserving())
        CompassFollow(&w->centre, w->target, dt, w->smoothing);
    else
        w->centre = {w->target, {0, 0}};
    Vec3 view = {0, 0, 0};
    GmCamGetViewDirection(&view, 0);
    w->direction = CompassViewDirection(view, w->direction);
    const Vec2 c = w->centre.centre, d = w->direction;
    for (uint32_t kind : {COMPASS_LAYER_CANVAS, COMPASS_LAYER_FACE, COMPASS_LAYER_MINIMAP, COMPASS_LAYER_DOTS})
        if (w->layers[kind] != nullptr) w->layers[kind]->Tick(c, d, dt);
    w->markers->Tick(c, d);
}

void ClearMarkerTip(CompassWindow* w)
{
    // With no marker hovered the frame's tip is not touched.
    if (w->hoveredMarker == 0) return;
    w->hoveredMarker = 0;
    if (w->markers != nullptr) w->markers->highlighted = 0;
    FrClearTip(w->frame);
}

// Keeps highlight and tooltip in step with the marker under the pointer during a flag drag. The
// highlight is set on each call, the tip only when the marker changes.
void MarkerTip(CompassWindow* w, const Vec2& point)
{
    if (w->markers == nullptr) return;
    Vec2 at = {0, 0};
    const uint32_t id = w->markers->Pick(point, &at);
    w->markers->highlighted = id;
    // Same marker as before: its tip is already up and need not be set again on each mouse move.
    if (id == w->hoveredMarker) return;
    ChCliMarker m;
    // Nothing under the pointer, or a marker whose entry has gone: the old tip must not stay up
    // for it.
    if (id == 0 || CharCliGetMarkerEntry(id, &m) == 0) {
        ClearMarkerTip(w);
        return;
    }
    w->hoveredMarker = id;
    // The size is in bytes and includes the terminator: a name of five characters passes 12.
    FrSetTip(w->frame, 0, UiTipProc, m.name.c_str(), uint32_t((m.name.size() + 1) * sizeof(char16_t)));
    float origin[2] = {0, 0}, mapped[2] = {0, 0}, screen[2] = {0, 0};
    FrMapPoint(w->frame, origin, 0, mapped);
    FrGetGeometry(0, nullptr, screen, nullptr, nullptr);
    // The half of the root frame holding the compass's origin picks the tip's alignment and the
    // offset's sign. With the origin at x 100 of 1000 the tip aligns left and moves 12 units right
    // of the marker. The vertical offset takes the opposite sign: negative in the lower half.
    const bool left = mapped[0] < screen[0] / 2, low = mapped[1] < screen[1] / 2;
    const uint32_t flags = (left ? FR_TIP_ALIGN_LEFT : FR_TIP_ALIGN_RIGHT) | (low ? FR_TIP_ALIGN_TOP : FR_TIP_ALIGN_BOTTOM);
    const float offset[2] = {at.x + (left ? kTipOffset : -kTipOffset), at.y + (low ? -kTipOffset : kTipOffset)};
    FrSetTipParams(w->frame, FR_TIP_REF_BOTTOM | FR_TIP_REF_LEFT, flags, offset);
}

// Without buttons a default hit is returned, so callers need no test of their own.
CompassFlagHit ButtonsAt(CompassWindow* w, float x, float y)
{
    return w->buttons != nullptr ? w->buttons->PressTest(x, y) : CompassFlagHit{};
}

// The buttons see the release first, and only for a usable point. The stroke is ended in either
// case, since otherwise it would go on growing with the next moves.
void OnRelease(CompassWindow* w, const FrMouseRecord* mouse)
{
    if (Finite(mouse->x, mouse->y)) {
        Sink sink(w);
        w->flags.Release(ButtonsAt(w, mouse->x, mouse->y), sink);
    }
    if (Canvas(w) != nullptr) Canvas(w)->StrokeEnd(Vec2{mouse->x, mouse->y});
}

void OnDrop(CompassWindow* w, const FrDragRecord* drag)
{
    if (!Finite(drag->x, drag->y)) return;
    const Vec2 point = {drag->x, drag->y};
    CompassFlagMarker marker;
    const CompassFlagHit hit = ButtonsAt(w, drag->x, drag->y);
    // Markers are looked up only when the drop missed the buttons, so a button wins over a marker
    // beneath it. If none is found, marker keeps its default values.
    if (hit.element == COMPASS_SLOT_NONE && !hit.clear && w->markers != nullptr) {
        ChCliMarker m;
        const uint32_t id = w->markers->Pick(point, nullptr);
        if (id != 0 && CharCliGetMarkerEntry(id, &m) != 0) marker = {id, m.position.x, m.position.y, m.position.plane};
    }
    Sink sink(w);
    w->flags.Drop(hit, (drag->modifiers & 1) != 0, marker, point, sink);
}

void OnDragEnd(CompassWindow* w, const FrDragRecord* drag)
{
    if (drag->value != COMPASS_DRAG_KIND) return;
    FrClearCursor(w->frame);
    ClearMarkerTip(w);
    // No acceptance means the drop was refused, so the flag mode must not stay armed. After an
    // accepted drop the state is left to what Drop made of it.
    if (drag->acceptance == 0) w->flags.Disarm();
}

void OnDragMove(CompassWindow* w, const FrDragRecord* drag)
{
    // Drags of another kind and a mode with nothing armed leave the cursor alone. The comparison
    // also keeps an out-of-range slot out of the file id below.
    if (drag->value != COMPASS_DRAG_KIND || w->flags.armed >= COMPASS_SLOT_NONE) return;
    // Cursor files lie two ids apart: slot 3 uses the first id plus 6.
    FrSetCursorImage(w->frame, IdName(COMPASS_CURSOR_FIRST_FILE + 2 * w->flags.armed).c_str(), 0, 0);
    if (drag->acceptance == 0) FrSetCursorByName(w->frame, IdName(COMPASS_CURSOR_REFUSED_FILE).c_str());
}

void OnDragOver(CompassWindow* w, const FrDragRecord* drag)
{
    if (drag->value != COMPASS_DRAG_KIND) return;
    // In this message acceptance carries the address for the answer. It is written before the
    // point is tested, so an unusable point does not refuse the drag.
    if (drag->acceptance != 0) *reinterpret_cast<uint32_t*>(drag->acceptance) = 1;
    if (!Finite(drag->x, drag->y)) return;
    if (w->buttons != nullptr) w->buttons->Hover(drag->x, drag->y);
    MarkerTip(w, Vec2{drag->x, drag->y});
}

// Answers 1 where the compass takes the mouse. Buttons and markers are tested before the disc
// because they may lie outside its circle.
uint32_t HitTest(CompassWindow* w, const FrHitTestMsg* hit)
{
    const Vec2 p = {hit->x, hit->y};
    if (!Finite(p.x, p.y)) return 0;
    if (w->buttons != nullptr && w->buttons->Claims(p.x, p.y)) return 1;
    if (w->markers != nullptr && w->markers->Pick(p, nullptr) != 0) return 1;
    return CompassInsideDisc(p, w->disc) ? 1 : 0;
}

// Sorts broadcasts by receiver: markers, canvas, the frame itself for party changes, and the dots
// layer for quests. Each receiver may not exist yet, and the message is then dropped.
void OnBroadcast(CompassWindow* w, uint32_t id, uintptr_t arg)
{
    switch (id) {
    case UI_MSG_MAP_MASK:
        if (w->markers != nullptr) w->markers->Retest();
        return;
    case UI_MSG_MARKER:
        if (w->markers != nullptr) w->markers->Update(FrUiArg<UI_MSG_MARKER>(arg));
        return;
    case UI_MSG_HERO_COMMAND_POINT: {
        const StateMsgHeroPoint* const h = FrUiArg<UI_MSG_HERO_COMMAND_POINT>(arg);
        if (h == nullptr || Canvas(w) == nullptr) return;
        const Vec2 at = {h->x, h->y};
        // One finite coordinate or a non-zero plane is enough to count as placed; a cleared flag
        // has none of these.
        const bool placed = std::isfinite(h->x) || std::isfinite(h->y) || h->plane != 0;
        // Near runs only for a placed flag, so a cleared one is not compared with the markers.
        Canvas(w)->FlagMoved(h->agent, at, h->plane, placed, placed && w->markers != nullptr && w->markers->Near(at) != 0);
        return;
    }
    case UI_MSG_MARKED_POSITION: {
        const StateMsgPoint* const p = FrUiArg<UI_MSG_MARKED_POSITION>(arg);
        if (p == nullptr || Canvas(w) == nullptr) return;
        const Vec2 at = {p->x, p->y};
        const bool placed = std::isfinite(p->x) || std::isfinite(p->y) || p->plane != 0;
        // Agent 0 stands for the whole party here, where the hero case passes the hero's own
        // agent.
        Canvas(w)->FlagMoved(0, at, p->plane, placed, placed && w->markers != nullptr && w->markers->Near(at) != 0);
        return;
    }
    case UI_MSG_NOTICE_133:
    case UI_MSG_NOTICE_134:
    case UI_MSG_PARTY_MARK:
        if (Canvas(w) != nullptr) Canvas(w)->OnBroadcast(id, arg);
        return;
    default: break;
    }
    for (uint32_t party : kPartyChanges)
        if (id == party) {
            // A rebuild is enough: it makes the buttons if the party change has just made flags
            // usable, and builds them again if they exist.
            FrInvalidate(w->frame);
            return;
        }
    for (uint32_t quest : kQuestChanges)
        if (id == quest && w->layers[COMPASS_LAYER_DOTS] != nullptr) w->layers[COMPASS_LAYER_DOTS]->OnBroadcast(id, arg);
}

// The compass's own messages (64-72); false for any other.
bool OnOwnMessage(CompassWindow* w, uint32_t message, uintptr_t arg, void* out)
{
    // Callers may send a message without wanting its answer, so a null out is allowed.
    auto answer = [out](uint32_t value) {
        if (out != nullptr) *static_cast<uint32_t*>(out) = value;
    };
    Sink sink(w);
    // Read before the cases run: CLICK disarms and must still answer 1 for the click it used up.
    const uint32_t armed = w->flags.armed;
    switch (message) {
    case COMPASS_MSG_CLICK:
        if (armed != COMPASS_SLOT_NONE) {
            if (Canvas(w) != nullptr) Canvas(w)->RequestAtClick(armed, arg);
            w->flags.Disarm();
        }
        answer(armed != COMPASS_SLOT_NONE ? 1 : 0);
        return true;
    case COMPASS_MSG_POSITION:
        // arg points at two floats, the world position. With nothing armed or no position the
        // message is taken but has no effect.
        if (armed != COMPASS_SLOT_NONE && arg != 0) {
            const auto* const p = reinterpret_cast<const float*>(arg);
            if (Canvas(w) != nullptr) Canvas(w)->RequestAt(armed, Vec2{p[0], p[1]});
            w->flags.Disarm();
        }
        return true;
    case COMPASS_MSG_ARMED_ANY: answer(armed != COMPASS_SLOT_NONE ? 1 : 0); return true;
    case COMPASS_MSG_STROKE:
        if (Canvas(w) != nullptr && arg != 0) Canvas(w)->ShowStroke(arg);
        return true;
    case COMPASS_MSG_KEY:
        // COMPASS_SLOT_NONE itself passes and reaches the flag mode; only larger values are logged
        // and ignored.
        if (arg > COMPASS_SLOT_NONE) {
            LogMsg(LOG_LEVEL_ERROR, "Compass: flag key slot %u out of range; ignored", uint32_t(arg));
            return true;
        }
        w->flags.Key(uint32_t(arg), sink);
        return true;
    case COMPASS_MSG_CANCEL: w->flags.Cancel(sink); return true;
    case COMPASS_MSG_ARMED: answer(armed); return true;
    // An argument of 4 or more answers 0 without a lookup.
    case COMPASS_MSG_PLACED: answer(arg < 4 && CompassFlagPlaced(uint32_t(arg)) ? 1 : 0); return true;
    case COMPASS_MSG_INSTANCE:
        if (arg != 0) *reinterpret_cast<CompassWindow**>(arg) = w;
        return true;
    default: return false;
    }
}

} // namespace

// The party's flag has its own record; a hero slot is a position in the walk over the active
// heroes. One finite coordinate is enough to count as placed.
bool CompassFlagPlaced(uint32_t slot)
{
    if (slot == COMPASS_SLOT_PARTY) {
        ChCliPlace party = {};
        CharCliGetMarkedPosition(&party);
        return std::isfinite(party.x) || std::isfinite(party.y);
    }
    uint32_t cursor = 0;
    const ChCliActiveHero* hero = nullptr;
    // Slot n needs n steps of the walk, so slot 2 reads the second active hero. A walk that ends
    // sooner means the slot is empty.
    for (uint32_t i = 0; i < slot && i < COMPASS_HERO_SLOTS; ++i) {
        hero = CharCliNextActiveHero(&cursor);
        if (hero == nullptr) return false;
    }
    return hero != nullptr && (std::isfinite(hero->commandX) || std::isfinite(hero->commandY));
}

// Measures from the disc's middle in shares of its width and height, so a rectangle that is not
// square gives an ellipse.
bool CompassInsideDisc(const Vec2& point, const CompassRect& disc)
{
    const float w = disc.x1 - disc.x0, h = disc.y1 - disc.y0;
    // An empty rectangle contains nothing and must not reach the divisions.
    if (w <= 0 || h <= 0) return false;
    const float a = (point.y - disc.y0) / h - 0.5f, b = (point.x - disc.x0) / w - 0.5f;
    // The limit is 0.40625 squared, the edge itself being outside. On a disc of 200 that is 81.25
    // units: 80 from the middle gives 0.16 and is inside, 82 gives 0.1681 and is not.
    return a * a + b * b < 0.1650390625f;
}

// The compass writes its pointer through the address sent with the message. Any frame that does
// not answer leaves null.
CompassWindow* CompassWindowOf(HFrame frame)
{
    CompassWindow* found = nullptr;
    FrSendMsg(frame, COMPASS_MSG_INSTANCE, reinterpret_cast<uintptr_t>(&found), nullptr);
    return found;
}

// Attach and detach are handled ahead of the instance lookup because they make and end the
// instance. Messages that arrive without one go to the base procedure.
uint32_t CompassProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        Create(record);
        return FrCallBaseProc(record, arg, out);
    case FR_MSG_DETACH:
        // Deleted before the base procedure sees the detach, and the slot is cleared so that
        // whatever follows finds no window.
        if (Instance(record) != nullptr) Destroy(Instance(record));
        *record->param = 0;
        return FrCallBaseProc(record, arg, out);
    default: break;
    }
    CompassWindow* const w = Instance(record);
    if (w == nullptr) return FrCallBaseProc(record, arg, out);
    const uint32_t message = record->message;
    switch (message) {
    case FR_MSG_BUILD: {
        // The base procedure builds first, then the compass adds its own models to the frame.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        Build(w, reinterpret_cast<const FrBuildRecord*>(arg));
        return result;
    }
    case FR_MSG_HIT_CLIENT: {
        const auto* const hit = reinterpret_cast<const FrHitTestMsg*>(arg);
        const uint32_t code = HitTest(w, hit);
        // The code goes out both through the message and as the call's result, whichever the
        // sender reads.
        if (hit->code != nullptr) *hit->code = code;
        if (out != nullptr) *static_cast<uint32_t*>(out) = code;
        return 0;
    }
    case FR_MSG_MOUSE_DOWN: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // Button 0 on a free part of the compass begins a stroke. A press on the flag buttons must
        // not draw, so their claim is tested first.
        if (mouse->button == 0 && Finite(mouse->x, mouse->y) &&
            (w->buttons == nullptr || !w->buttons->Claims(mouse->x, mouse->y)) && Canvas(w) != nullptr)
            Canvas(w)->StrokeBegin(Vec2{mouse->x, mouse->y});
        return 0;
    }
    case FR_MSG_MOUSE_OVER:
        // A zero arg means the pointer has left, which lets the buttons drop their hover state.
        if (arg == 0 && w->buttons != nullptr) w->buttons->MouseLeft();
        return 0;
    case FR_MSG_DRAG_END: OnDragEnd(w, reinterpret_cast<const FrDragRecord*>(arg)); return 0;
    case FR_MSG_DRAG_MOVE: OnDragMove(w, reinterpret_cast<const FrDragRecord*>(arg)); return 0;
    case FR_MSG_DROP: OnDrop(w, reinterpret_cast<const FrDragRecord*>(arg)); return 0;
    case FR_MSG_DROP_TARGET:
        // A zero arg here means the drag has left the compass, and the marker's tip goes with it.
        if (arg == 0) ClearMarkerTip(w);
        return 0;
    case FR_MSG_DRAG_OVER: OnDragOver(w, reinterpret_cast<const FrDragRecord*>(arg)); return 0;
    case FR_MSG_MOUSE_MOVE: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (!Finite(mouse->x, mouse->y)) return 0;
        if (w->buttons != nullptr) w->buttons->Hover(mouse->x, mouse->y);
        // Sent for each move, with or without a button held, so the canvas itself has to know
        // whether a stroke is open.
        if (Canvas(w) != nullptr) Canvas(w)->StrokeAdd(Vec2{mouse->x, mouse->y});
        return 0;
    }
    case FR_MSG_MOUSE_UP: OnRelease(w, reinterpret_cast<const FrMouseRecord*>(arg)); return 0;
    case FR_MSG_MEASURE: {
        // The base measures first, so the compass's own measure is the one that stands.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr)
            CompassMeasure(m->size);
        return result;
    }
    case FR_MSG_TIMER: {
        const auto* const timer = reinterpret_cast<const FrTimerMsg*>(arg);
        // Only the flag key's timer is taken; other timers go on to the base procedure.
        if (timer != nullptr && timer->id == COMPASS_KEY_TIMER) {
            Sink sink(w);
            w->flags.KeyTimer(sink);
            return 0;
        }
        break;
    }
    case FR_MSG_FRAME_TIME: Tick(w, arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f); return 0;
    default:
        // Interface broadcasts end here, whether or not a part used them, and do not reach the
        // base procedure. Smaller numbers are tried as the compass's own messages first.
        if (message >= FR_MSG_UI) {
            OnBroadcast(w, message, arg);
            return 0;
        }
        if (OnOwnMessage(w, message, arg, out)) return 0;
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The layers ------------------------------------------------------------------------------------
//
// Weak, so that the tests link recording ones.

__attribute__((weak)) ICompassLayer* CompassLayerCreate(uint32_t kind, HFrame compass, const CompassRect& disc,
                                                         HFrameImageList flagImages)
{
    // The caller owns the new layer; Destroy deletes it. The canvas alone borrows the flag images,
    // which must outlive it.
    switch (kind) {
    case COMPASS_LAYER_CANVAS: return new CompassCanvas(compass, disc, flagImages);
    case COMPASS_LAYER_FACE: return new CompassModel(compass, disc);
    case COMPASS_LAYER_MINIMAP: return new CompassMap(disc);
    case COMPASS_LAYER_DOTS: return new CompassTarget(compass, disc);
    default: break;
    }
    // An unknown kind is a programming error; if execution goes on, the null it returns is skipped
    // wherever the window walks its layers.
    ED_ASSERT_MSG(false, "CompassWindow: no such layer");
    return nullptr;
}
