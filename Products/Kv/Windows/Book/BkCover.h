// BkCover and BkTocCipher: layout 1, the cover (BkCoverProc, child 0 of the
// book window): a 3-D book model beside a page that opens and closes. While
// no page is present the page is the page list (BkCipherProc), a drop
// target listing which pages a dropped item fits with the last one's
// picture in its slot (BkCipherSlotProc); once a page is present the cover
// shows the highest present page (BkCoverPageProc). A change of page closes
// the cover (its openness springs to 0) and it opens again only when the
// shown page agrees with the page mask. Main context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the cover.
enum : int32_t {
    BK_COVER_CLOSE = 0,
    BK_COVER_MODEL = 1,
    BK_COVER_LIST = 2,
    BK_COVER_PAGE = 3,
    BK_COVER_STRIP = 4,
};
// Children of the page list.
enum : int32_t {
    BK_CIPHER_TEXT = 0,
    BK_CIPHER_DIVIDER = 1,
    BK_CIPHER_SLOT = 2,
    BK_CIPHER_VIEW = 3,
    BK_CIPHER_NAME = 4,
    BK_CIPHER_DESCRIPTION = 5,
};

constexpr uint32_t BK_COVER_MODEL_FILE = 329762;
constexpr uint32_t BK_COVER_SEQUENCE = 0x30502BC2;
constexpr uint32_t BK_COVER_TEXT_EMPTY = 72194;

// Control messages.
enum : uint32_t {
    BK_COVER_PAGE_MSG_PAGE = 66,     // cover page: arg page
    BK_COVER_PAGE_MSG_ENABLE = 67,   // cover page: arg 1 enables its take-out button
    BK_CIPHER_MSG_RANGE = 66,        // page list: arg BkContentsRange {first, last, side}
    BK_CIPHER_SLOT_MSG_PAGE = 64,    // page-list slot: arg page
    BK_COVER_MSG_STATE = 69,         // cover: out BkCoverState (tests and end-to-end cases)
};

// The cover's state as its tests read it.
struct BkCoverState {
    uint32_t state;        // 1 open or opening, 0 closing
    int32_t held;          // the item last dropped, -1 none
    uint32_t shown;        // 0: the page list
    float openness, target, velocity;
};

uint32_t BkCoverProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkCoverPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkCipherProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkCipherSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out);
