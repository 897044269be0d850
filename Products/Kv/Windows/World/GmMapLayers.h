// GmMapLayers: the mission map's layers (IMapLayer), drawn in list order
// over the window's viewport and offered presses last to first:
// - CMapLayerImage: the map's own DXT1 image cut into 256 x 256 tiles, with
//   a shade frame around the allowed rectangle;
// - CMapLayerWorld: the world map around the mission area (a world map
//   view), with the quest marker and the route dots;
// - CMapLayerFlags: the party flag and the first three activated heroes' flags;
// - CMapLayerMarkers: the character client's map markers as 32-pixel icons
//   packed 16 to a page, and the highlight of the marker the view follows;
// - CMapLayerAgents: observing, every character as a 14-pixel dot, a ring
//   on the followed one.
// Main context only.
#pragma once

#include <cstdint>
#include <map>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Windows/World/GmMapView.h"
#include "Products/Kv/Windows/World/GmMapWindow.h"

// Art (image file ids).
constexpr uint32_t MAP_LAYER_DOT_FILE = 50465;
constexpr uint32_t MAP_LAYER_RING_FILE = 50466;
constexpr uint32_t MAP_LAYER_HIGHLIGHT_FILE = 191421;
constexpr uint32_t MAP_LAYER_FLAGS_FILE = 256682;
// Sizes in pixels on screen, at every zoom: a dot's half side, an icon's
// half side, a flag's half side; the ring is three dots wide.
constexpr float MAP_DOT_HALF = 7.0f;
constexpr float MAP_ICON_HALF = 16.0f;
constexpr float MAP_FLAG_HALF = 16.0f;
// A marker is picked within this many pixels.
constexpr float MAP_MARKER_PICK = 13.0f;
// Icon pages: 16 icons of 32 x 32 on a 128 x 128 page.
constexpr uint32_t MAP_ICONS_PER_PAGE = 16;
constexpr uint32_t MAP_ICON_SIDE = 32;
constexpr uint32_t MAP_PAGE_SIDE = 128;
// Map image tiles.
constexpr uint32_t MAP_IMAGE_TILE = 256;
constexpr float MAP_IMAGE_SHADE_WIDTH = 32.0f;
// A marker's flag: shown even on unexplored ground.
constexpr uint32_t MAP_MARKER_FLAG_ALWAYS = 0x1;
// A flag stands near a marker within 384 game units.
constexpr float MAP_FLAG_NEAR_SQUARED = 147456.0f;
constexpr uint32_t MAP_FLAG_COUNT = 4;
// The world layer's fog refresh reaches this far around the player (5000 game units).
constexpr float MAP_FOG_REFRESH_REACH = 52.083332f;
// Agent selection modes of the selection broadcast: a press with flag 0x1, else.
constexpr uint32_t MAP_SELECT_MODE_FLAGGED = 3;
constexpr uint32_t MAP_SELECT_MODE_PLAIN = 6;

class IMapLayer {
public:
    explicit IMapLayer(CMapViewport* v) : viewport(v) {}
    virtual ~IMapLayer() = default;
    virtual void Update(float) {}
    virtual uint32_t OnPress(const FrMouseRecord*) { return 0; }
    virtual void OnHover(const FrMouseRecord*) {}
    virtual void OnMessage(uint32_t, uintptr_t) {}
    virtual void ZoomChanged() {}
    virtual void Render() {}
    virtual void RenderOverlay() {}

    CMapViewport* viewport;
};

class CMapLayerImage : public IMapLayer {
public:
    explicit CMapLayerImage(CMapViewport* v);
    ~CMapLayerImage() override;
    void Update(float dt) override;
    void Render() override;

    HGrModel shade = nullptr;
    MapDrawRect lastVisible = {0, 0, 0, 0};
    HGrModel tiles = nullptr;
    uint32_t columns = 0, rows = 0;
};

class CMapLayerWorld : public IMapLayer {
public:
    explicit CMapLayerWorld(CMapViewport* v);
    ~CMapLayerWorld() override;
    void Update(float dt) override;
    void OnMessage(uint32_t id, uintptr_t arg) override;
    void Render() override;
    void RenderOverlay() override;
    // The quest marker at a game point (unset: infinite x).
    void SetQuest(uint32_t quest, Vec2 game);

    CMapView* view = nullptr;
};

class CMapLayerFlags : public IMapLayer {
public:
    explicit CMapLayerFlags(CMapViewport* v);
    ~CMapLayerFlags() override;
    void OnMessage(uint32_t id, uintptr_t arg) override;
    void ZoomChanged() override;
    void Render() override;
    // Places flag i at a game point (infinite x: hidden).
    void Place(uint32_t i, Vec2 game);

    HFrameImageList images = nullptr;
    struct Flag {
        HGrModel model;
        Vec2 position;      // game units, MAP_UNSET when unset
        uint32_t nearRow;   // 1 when drawn from the second image row
    } flags[MAP_FLAG_COUNT] = {};
};

class CMapLayerMarkers : public IMapLayer {
public:
    explicit CMapLayerMarkers(CMapViewport* v);
    ~CMapLayerMarkers() override;
    void Update(float dt) override;
    uint32_t OnPress(const FrMouseRecord* mouse) override;
    void OnHover(const FrMouseRecord* mouse) override;
    void OnMessage(uint32_t id, uintptr_t arg) override;
    void ZoomChanged() override;
    void Render() override;
    void Refresh(uint32_t marker);
    // The shown marker nearest a map point within the pick distance, 0 when none.
    uint32_t Pick(Vec2 map) const;

    struct Slot {
        uint32_t marker;    // 0: free
        uint32_t icon;
        uint32_t shown;
    };
    struct Page {
        HGrGeoset geoset;   // null: to be rebuilt
        HGrMaterial material;
        HGrTexture texture;
    };
    // Keyed by marker id: ids come from the server.
    std::map<uint32_t, Slot> slots;
    HGrModel markers = nullptr;
    uint32_t rebuild = 0;
    uint32_t iconCount = 0;
    TArray<Page> pages{21};
    HGrModel highlight = nullptr;
    uint32_t highlightShown = 0;
    uint32_t hovered = 0;
};

class CMapLayerAgents : public IMapLayer {
public:
    explicit CMapLayerAgents(CMapViewport* v);
    ~CMapLayerAgents() override;
    void Update(float dt) override;
    uint32_t OnPress(const FrMouseRecord* mouse) override;
    void OnHover(const FrMouseRecord* mouse) override;
    void OnMessage(uint32_t id, uintptr_t arg) override;
    void Render() override;
    // The agent whose dot lies nearest a map point within a dot's reach, 0 when none.
    uint32_t Pick(Vec2 map) const;

    TArray<uint32_t> agents{64};
    TArray<uint32_t> scratch{64};
    HGrDynaset dots = nullptr;
    uint32_t pressTaken = 0;
    Vec3 boundsMax = {0, 0, 0}, boundsMin = {0, 0, 0};
    HGrModel dotsModel = nullptr;
    TArray<Vec2> positions{32};        // (x, -y)
    uint32_t followed = 0;
    HGrModel ring = nullptr;
    uint32_t hovered = 0;
};

IMapLayer* MapLayerImageCreate(CMapViewport* viewport);
IMapLayer* MapLayerWorldCreate(CMapViewport* viewport);
IMapLayer* MapLayerFlagsCreate(CMapViewport* viewport);
IMapLayer* MapLayerMarkersCreate(CMapViewport* viewport);
IMapLayer* MapLayerAgentsCreate(CMapViewport* viewport);

// Marker icon pages, shared with the compass: an empty page (128 x 128
// ARGB 8888), and a marker's icon (its file, tinted by its colour record
// when it names one) copied into cell n (0-15) of a page; false when the
// marker names no icon or it does not load.
HGrTexture MapIconPageCreate();
bool MapIconPageCopy(HGrTexture page, uint32_t cell, const ChCliMarker& marker);

// Whether a map point is explored: no bitmap counts as explored; a cell
// outside the bitmap as unexplored.
bool MapIsExplored(Vec2 map);
// The agents' collection passes: mask and style bits (0x1 halves the
// colour, 0x2 takes the dot texture's right half).
struct MapAgentPass {
    uint32_t mask;
    uint32_t style;
};
constexpr uint32_t MAP_AGENT_PASSES = 7;
extern const MapAgentPass kMapAgentPasses[MAP_AGENT_PASSES];
// The record of a quest marker broadcast (UI_MSG_QUEST_SET, _MARKER,
// _ACTIVE, _MARKER_KNOWN) that the mission map and the compass show: about
// the active quest, or any while none is active; null for another quest or
// without a record.
const StateMsgQuest* MapActiveQuestMsg(uint32_t id, uintptr_t arg);

// The most dots one dot set draws (16-bit indices, four vertices a dot).
constexpr uint32_t MAP_AGENT_MAX_DOTS = 16383;
// Collects the agents of the passes in pass order (the mission map's and
// the compass's dots): place(agent, &position) puts one where its layer
// draws it, or answers false to leave it out; agents and positions get the
// kept ones, counts[pass] how many each pass kept. Past MAP_AGENT_MAX_DOTS
// the rest is left out, logged once by who.
template <typename Place>
void MapCollectAgentDots(TArray<uint32_t>* scratch, TArray<uint32_t>* agents, TArray<Vec2>* positions,
                         uint32_t (&counts)[MAP_AGENT_PASSES], const char* who, Place place);

template <typename Place>
void MapCollectAgentDots(TArray<uint32_t>* scratch, TArray<uint32_t>* agents, TArray<Vec2>* positions,
                         uint32_t (&counts)[MAP_AGENT_PASSES], const char* who, Place place)
{
    agents->Shrink(0);
    positions->Shrink(0);
    for (uint32_t pass = 0; pass < MAP_AGENT_PASSES; ++pass) {
        counts[pass] = 0;
        scratch->Shrink(0);
        AvCollect(kMapAgentPasses[pass].mask, scratch);
        for (uint32_t i = 0; i < scratch->Count(); ++i) {
            if (agents->Count() == MAP_AGENT_MAX_DOTS) {
                static bool logged = false;
                if (!logged)
                    LogMsg(LOG_LEVEL_WARNING, "%s: more than %u agents to draw; the first %u are shown", who,
                           MAP_AGENT_MAX_DOTS, MAP_AGENT_MAX_DOTS);
                logged = true;
                break;
            }
            Vec2 at;
            if (!place((*scratch)[i], &at)) continue;
            ++counts[pass];
            agents->Add((*scratch)[i]);
            positions->Add(at);
        }
    }
}
