// CompassWindow: the compass panel (CompassProc), the game view's child 13:
// the circular radar under a row of flag buttons. The frame splits itself
// into the disc and the button row, follows the player (or the marker the
// view follows) and the camera every frame, runs the flag mode (arming a
// flag by key or button, dragging it, dropping it on a marker, the disc or
// a button), shows the tooltip of the marker under a drag, and answers the
// compass messages 64-71 of the game view and of its own layers.
//
// It owns six layers: the flag buttons (CompassAIControl, only where flags
// can be used), the marker icons (CompassMarker), and four layers behind
// one small interface (ICompassLayer): the flags, pings and strokes
// (canvas), the face model, the minimap and the agent dots. Main context.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/WinViewMsg.h"
#include "Products/Kv/Windows/World/Compass.h"
#include "Products/Kv/Windows/World/CompassFlagMode.h"

// The argument of COMPASS_MSG_STROKE: world points.
struct CompassPath {
    uint32_t count;
    const Vec2* points;
};
// The frame's registration: the game view's child id, its title string.
constexpr int32_t COMPASS_CHILD_ID = 13;
constexpr uint32_t COMPASS_TITLE_STRING = 735;
// The flag images handed to the canvas: 8 cells of 32 x 32 on 128 x 64.
constexpr uint32_t COMPASS_FLAG_IMAGES_FILE = 256682;
// Drag cursors by armed slot (slot 0 265536, slot n 265536 + 2n), and the
// named cursor shown while no target accepts the drop.
constexpr uint32_t COMPASS_CURSOR_FIRST_FILE = 265536;
constexpr uint32_t COMPASS_CURSOR_REFUSED_FILE = 89820;
// The drag kind of a flag drag.
constexpr uintptr_t COMPASS_DRAG_KIND = 0;

// A layer of the compass behind the small interface: the compass hands it
// the disc rectangle on every build, lets it add its models to the frame's
// content, ticks it with the centre and view direction, and passes on the
// broadcasts and requests that are the layer's. Every operation does
// nothing by default: a layer that is not built yet is this base.
class ICompassLayer {
public:
    ICompassLayer() = default;
    ICompassLayer(const ICompassLayer&) = delete;
    ICompassLayer& operator=(const ICompassLayer&) = delete;
    virtual ~ICompassLayer() = default;
    virtual void SetDisc(const CompassRect&) {}
    virtual void Build(HFrame) {}
    virtual void Tick(const Vec2& /*centre*/, const Vec2& /*direction*/, float /*dt*/) {}
    virtual void OnBroadcast(uint32_t /*id*/, uintptr_t /*arg*/) {}
    // The canvas's part: flag requests for a slot (0-3; 4 every flag), the
    // ground under a click record of the game view, strokes of frame points.
    virtual void RequestAt(uint32_t /*slot*/, const Vec2& /*world*/) {}
    virtual void RequestAtClick(uint32_t /*slot*/, uintptr_t /*click*/) {}
    virtual void RequestRemove(uint32_t /*slot*/) {}
    virtual void FlagMoved(uint32_t /*hero agent, 0 party*/, const Vec2& /*world*/, uint32_t /*plane*/, bool /*placed*/,
                           bool /*onMarker*/) {}
    virtual void StrokeBegin(const Vec2&) {}
    virtual void StrokeAdd(const Vec2&) {}
    virtual void StrokeEnd(const Vec2& /*point*/) {}
    virtual void ShowStroke(uintptr_t /*{count, points}*/) {}
};

// The layers behind ICompassLayer.
enum : uint32_t {
    COMPASS_LAYER_CANVAS = 0,
    COMPASS_LAYER_FACE = 1,
    COMPASS_LAYER_MINIMAP = 2,
    COMPASS_LAYER_DOTS = 3,
    COMPASS_LAYER_KINDS = 4,
};
// Makes one of the layers for a compass frame with its disc rectangle (the
// canvas also takes the flag images, a handle it duplicates when it keeps it).
ICompassLayer* CompassLayerCreate(uint32_t kind, HFrame compass, const CompassRect& disc, HFrameImageList flagImages);

class CompassAIControl;
class CompassMarker;

// The compass's instance.
struct CompassWindow {
    HFrame frame = 0;
    CompassFlagMode flags;                 // armed and pending slot, start drag
    Vec2 direction = {1, 0};               // the view direction on the disc
    uint32_t hoveredMarker = 0;            // the marker whose tooltip is shown
    float smoothing = COMPASS_SMOOTHING;
    CompassSpring centre;                  // the centre shown and its velocity
    Vec2 target = {0, 0};                  // the centre's target
    CompassRect disc = {0, 0, 0, 0};
    float size = 0;                        // the disc size
    bool built = false;                    // the layers exist
    CompassAIControl* buttons = nullptr;
    CompassMarker* markers = nullptr;
    ICompassLayer* layers[COMPASS_LAYER_KINDS] = {};
    HFrameImageList buttonImages = nullptr;
    HFrameImageList flagImages = nullptr;
};

uint32_t CompassProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The instance of a compass frame (null when the frame has none).
CompassWindow* CompassWindowOf(HFrame frame);
// Whether a slot's flag is placed (message 71): slot 0 the party flag, slot
// n the n-th activated hero's flag has a finite position.
bool CompassFlagPlaced(uint32_t slot);
// Whether a frame point lies inside the disc's circle.
bool CompassInsideDisc(const Vec2& point, const CompassRect& disc);
