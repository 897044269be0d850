// UiIcon: icon textures and icon cells shared by the game windows and the
// front end's screens.
//
// Four caches keep at most a fixed number of icon textures alive each and
// evict the least recently used entry: item icons (54, keyed by item id),
// PvP item icons (54), PvP item entry icons (54) and skill icons (64, keyed
// by skill id). Every getter returns a new handle that the caller closes; a
// zero key is a programming error (callers check ids that come from
// servers). The shared overlay list (five 56 x 56 border cells over texture
// 104946) is made once by the game view or the character creation frame
// and released with everything else by UiIconReleaseAll, which the owners
// call when they are destroyed and UiShutdown calls before the graphics
// engine stops: no icon texture is left to static destruction.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrTypes.h"

// Capacities of the caches.
constexpr uint32_t UI_ICON_ITEM_CAPACITY = 54;
constexpr uint32_t UI_ICON_SKILL_CAPACITY = 64;

// Archive texture ids.
enum : uint32_t {
    UI_ICON_ART_OVERLAY = 104946,      // 256 x 128, five 56 x 56 cells
    UI_ICON_ART_NO_SKILL = 122685,     // the placeholder skill picture
};

// Cells of the overlay list.
enum : uint32_t {
    UI_ICON_OVERLAY_NORMAL = 0,
    UI_ICON_OVERLAY_EMPTY = 1,
    UI_ICON_OVERLAY_ELITE = 2,
    UI_ICON_OVERLAY_EXTRA_A = 3,
    UI_ICON_OVERLAY_EXTRA_B = 4,
};

// Flags of UiIconDrawSkill.
enum : uint32_t {
    UI_ICON_DIMMED = 0x1,         // the finished cell is dimmed
    UI_ICON_PLACEHOLDER = 0x4,    // the placeholder picture, whatever the skill
    UI_ICON_OVERLAY_3 = 0x8,      // overlay cell 3 on top
    UI_ICON_OVERLAY_4 = 0x10,     // overlay cell 4 on top
};

// Flag of UiIconCreateImageList: compressed cells with an alpha layer.
constexpr uint32_t UI_ICON_LIST_COMPRESSED = 0x1;

// The broadcast of UiIconForgetAndAnnounce; its argument points at the record {item}.

// Cached icon textures (new handles; the caller closes them).
HGrTexture UiIconGetTexture(uint32_t item);
// A PvP item's icon, tinted by the caller's colour value.
HGrTexture UiIconGetPvpItemTexture(uint32_t id, uint32_t iconParam);
HGrTexture UiIconGetPvpEntryTexture(uint32_t id);
// The skill's icon texture (not counted as the caller's: kept by the cache).
HGrTexture UiIconGetSkillTexture(uint32_t skill);

// Drops the item's entry (its texture is made again on the next lookup);
// the announcing form also broadcasts UI_ICON_MSG_ITEM_FORGOTTEN {item}.
void UiIconForget(uint32_t item);
void UiIconForgetAndAnnounce(uint32_t item);

// An image list of 56 x 56 icon cells (flags: UI_ICON_LIST_COMPRESSED).
HFrameImageList UiIconCreateImageList(uint32_t flags);
// Draws a skill icon (skill 0: an empty slot) into a cell of such a list.
void UiIconDrawSkill(HFrameImageList list, uint32_t cell, uint32_t skill, uint32_t flags);
// Draws the named texture (required) into the cell, then the normal border.
void UiIconDrawTexture(HFrameImageList list, uint32_t cell, const char16_t* name);

// Makes the shared overlay list (a second one without UiIconReleaseAll in
// between is a programming error).
void UiIconCreateOverlayList();
// The shared overlay list, 0 when none is made.
HFrameImageList UiIconGetOverlayList();
// Closes the overlay list and the placeholder skill texture and empties the
// four caches.
void UiIconReleaseAll();

// The number of entries of cache 0 item, 1 PvP item, 2 PvP entry, 3 skill.
uint32_t UiIconCacheCount(uint32_t cache);
