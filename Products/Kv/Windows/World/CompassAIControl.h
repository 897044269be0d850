// CompassAIControl: the rules of the compass's flag buttons, the arc above
// the disc with which the player arms a flag: the party flag (slot 0), the
// flags of heroes 1-3 (slots 1-3) and a fifth button that removes every
// placed flag. Which element lies under a point, which slots are usable,
// which image cell each button shows and which tooltip text it gives.
// Main context.
#pragma once

#include <cstdint>

// The button images: 27 cells of 64 x 64 on a 256 x 512 texture; the arc.
constexpr uint32_t COMPASS_BUTTON_IMAGES_FILE = 256681;
constexpr uint32_t COMPASS_BUTTON_ARC_FILE = 256680;
// Cells: slot i normal i, hovered 4 + i, placed 8 + i, hovered and placed or
// armed 12 + i, armed 16 + i, not usable 20 + i; the clear button 24 (some
// flag placed), 25 (hovered), 26 (no flag placed).
enum : uint32_t {
    COMPASS_CELL_HOVERED = 4,
    COMPASS_CELL_PLACED = 8,
    COMPASS_CELL_HOVERED_ACTIVE = 12,
    COMPASS_CELL_ARMED = 16,
    COMPASS_CELL_UNUSABLE = 20,
    COMPASS_CELL_CLEAR = 24,
    COMPASS_CELL_CLEAR_HOVERED = 25,
    COMPASS_CELL_CLEAR_INERT = 26,
};
// The ring of the buttons (squared radius in shares of the size, exclusive).
constexpr float COMPASS_RING_INNER = 0.12915039f;
constexpr float COMPASS_RING_OUTER = 0.23461914f;
// Tooltip indexes and their texts.
enum : uint32_t {
    COMPASS_TIP_CLEAR = 0,
    COMPASS_TIP_PLACED = 1,
    COMPASS_TIP_PARTY = 2,
    COMPASS_TIP_PARTY_LEADER = 3,
    COMPASS_TIP_HERO = 4,    // 4-6: heroes 1-3
    COMPASS_TIP_NONE = 7,
};
constexpr uint32_t COMPASS_TIP_HERO_NAME_PARAM = 10;

// What lies under a point: element 0-3 (a flag slot) or 4 (none); clear is
// set on the clear button while some flag is placed.
struct CompassButtonHit {
    uint32_t element;
    bool clear;
    bool operator==(const CompassButtonHit&) const = default;
};
// The point (x, y) of a w x h button frame.
CompassButtonHit CompassButtonHitTest(float x, float y, float w, float h, bool anyPlaced);
// The element of a direction c = a / |(a, b)| in the ring: a slot's sector
// (open at both ends), else 4, with clear set in the clear button's sector
// while some flag is placed.
CompassButtonHit CompassButtonElementOf(float c, bool anyPlaced);
// Whether the point lies in the button ring (radius and half, without the angle test).
bool CompassButtonRing(float x, float y, float w, float h);
// Whether a slot's flag can be placed: never outside an instance (type 0);
// a hero slot while that many heroes are activated; the party flag with an
// activated hero, or for a leader whose party has members or heroes.
uint32_t CompassFlagAvailable(uint32_t slot);
// The cell of slot i's button (unusable first, then hovered, armed, placed).
uint32_t CompassButtonCell(uint32_t slot, bool usable, bool hovered, bool armed, bool placed);
// The clear button's cell.
uint32_t CompassClearCell(bool anyPlaced, bool hovered);
// The tooltip index for the hovered element (4: none) or the clear button.
uint32_t CompassTipIndex(bool clearHovered, uint32_t element, bool placed, bool leader);
// The string id of a tooltip index (0 for COMPASS_TIP_NONE).
uint32_t CompassTipString(uint32_t index);
// The tooltip's placement from the button frame's origin mapped to the root
// (x) and the screen width: offset {+-w/4, h x 0.1} and the tip parameters.
struct CompassTipPlace {
    float offset[2];
    uint32_t reference, alignment;
};
CompassTipPlace CompassTipPlacement(float mappedX, float screenWidth, float w, float h);

// The flag buttons' object: made by the compass where flags can be used,
// with the disc size and the compass's button images (duplicated). Points
// are the compass frame's; the buttons take its lower (s, s) square.
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/Windows/World/CompassFlagMode.h"

class CompassAIControl {
public:
    CompassAIControl(HFrame compass, float size, HFrameImageList images);
    ~CompassAIControl();
    CompassAIControl(const CompassAIControl&) = delete;
    CompassAIControl& operator=(const CompassAIControl&) = delete;

    void Resize(float size);
    // Draws the backdrop and the five buttons into the frame's content and
    // updates the tooltip.
    void Build();
    // The element under a point (the clear button only while some flag is placed).
    CompassButtonHit HitTest(float x, float y) const;
    // The hover follows the point; an element that is not usable leaves it
    // as it was. A change rebuilds the content.
    void Hover(float x, float y);
    void MouseLeft();
    // True while an element or the clear button is hovered, else when the
    // point lies in the button ring.
    bool Claims(float x, float y) const;
    // The element under a press, with the unusable flag for a slot that is not usable.
    CompassFlagHit PressTest(float x, float y) const;

    HFrame frame;
    uint32_t hovered = 4;
    uint32_t shownTip = COMPASS_TIP_NONE;
    bool clearHovered = false;
    float size[2] = {0, 0};
    HFrameImageList images = nullptr;
    HGrModel backdrop = nullptr;
    // The cells the last build drew: slots 0-3, then the clear button.
    uint32_t cells[5] = {0, 1, 2, 3, COMPASS_CELL_CLEAR_INERT};

private:
    void UpdateTip();
};
