// VnUnlockHero: the hero unlock page of the vendor window (VnUnlockHeroProc,
// kind 14). It lists the heroes the server offers (VnUnlockHeroList, one
// VnUnlockHeroEntry row per hero: name, profession, and the price or the
// unlocked mark), shows the selected hero's figure, name, profession and
// description (VnUnlockHeroDetail) when the list has room for it, shows the
// balance of character total 11 and sends the unlock request (52 with the
// hero id under kind 14 in the top byte). The unlocked heroes are a bit set
// that only grows: from offers marked unlocked and from successes.
//
// Offers come from the server: a hero id without a hero constant or a
// repeated one adds no row (logged). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Panel children.
enum : int32_t {
    VN_HERO_HELP = 0,      // marked-up help text
    VN_HERO_BALANCE = 1,   // total 11
    VN_HERO_PRICE = 2,     // the selected hero's price or unlocked text
    VN_HERO_LIST = 3,      // VnUnlockHeroListProc
    VN_HERO_BUTTON = 4,    // unlock
    VN_HERO_EXIT = 5,
    VN_HERO_DIALOG = 6,    // refusals
};
// List children.
enum : int32_t {
    VN_HERO_LIST_DETAIL = 0,   // VnUnlockHeroDetailProc
    VN_HERO_LIST_VIEW = 1,     // the scrolling selecting list of rows (child id = hero id)
};
// Row children.
enum : int32_t {
    VN_HERO_ROW_NAME = 0,
    VN_HERO_ROW_PRICE = 2,
    VN_HERO_ROW_SELECTION = 3,
};
// Detail children.
enum : int32_t {
    VN_HERO_DETAIL_DOLL = 0,
    VN_HERO_DETAIL_NAME = 1,
    VN_HERO_DETAIL_PROFESSION = 2,
    VN_HERO_DETAIL_TEXT = 3,
};

// Messages.
enum : uint32_t {
    VN_HERO_LIST_MSG_ADD = 64,        // arg: const ChCliHeroPoolEntry*
    VN_HERO_LIST_MSG_BLOCK = 65,      // arg: hero id; out: VnHeroBlock*
    VN_HERO_LIST_MSG_UNLOCKED = 66,   // arg: hero id
    VN_HERO_ROW_MSG_NORMAL = 64,
    VN_HERO_ROW_MSG_SELECTED = 65,
    VN_HERO_ROW_MSG_BLOCK = 66,       // out: VnHeroBlock*
    VN_HERO_ROW_MSG_UNLOCKED = 67,
    VN_HERO_DETAIL_MSG_HIDE = 64,
    VN_HERO_DETAIL_MSG_SHOW = 65,     // arg: const VnHeroBlock*
};
// List notifications to the panel.
enum : uint32_t {
    VN_HERO_NOTIFY_ACTIVATED = 6,
    VN_HERO_NOTIFY_SELECTED = 7,   // arg: hero id, 0 when none
};

// A row's data block.
struct VnHeroBlock {
    uint32_t hero;
    uint32_t profession;
    uint32_t appearanceB;
    uint32_t appearanceA;
    uint32_t price;
    uint32_t flags;   // VN_HERO_UNLOCKED
};
static_assert(sizeof(VnHeroBlock) == 24);
constexpr uint32_t VN_HERO_UNLOCKED = 0x2;

// The points that pay (character total 11) and the request's kind bits.
constexpr uint32_t VN_HERO_TOTAL = 11;
constexpr uint32_t VN_HERO_REQUEST = 0x0E000000;
// Texts.
enum : uint32_t {
    VN_HERO_TEXT_HELP = 54517,
    VN_HERO_TEXT_BALANCE = 1070,
    VN_HERO_TEXT_PRICE = 54516,      // {1: price}
    VN_HERO_TEXT_OWNED = 54559,      // {10: the hero's name}
    VN_HERO_TEXT_UNLOCK = 35046,
    VN_HERO_TEXT_ROW = 56262,        // {10: name, 11: profession}
    VN_HERO_TEXT_ROW_OWNED = 1076,
};
// Colours.
enum : uint32_t {
    VN_HERO_COLOUR_BALANCE = 0xFFFFEAB8,
    VN_HERO_COLOUR_PRICE = 0xFFF0F0F0,
    VN_HERO_COLOUR_SHORT = 0xFFFC423B,
    VN_HERO_COLOUR_OWNED = 0xFFA0A0A0,
    VN_HERO_COLOUR_NAME = 0xFFF0F0F0,
    VN_HERO_COLOUR_NAME_SELECTED = 0xFFFFEAB8,
};

uint32_t VnUnlockHeroListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnUnlockHeroEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnUnlockHeroDetailProc(const FrMsgRecord* record, uintptr_t arg, void* out);
