// PtSearchParty: one party of the party search list (an entry of the party
// client's search store): the request-state icon, the leader's name with
// professions and level, the party size against the map's limit, the
// district and language, and the description. The same procedure makes the
// row's tooltip: a frame of style 0x400 for the same entry, the lines
// stacked, with a request status line and the longer texts.
//
// The row reads its entry from the store on every refresh and keeps only its
// selection and request state. Main event context only.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

struct PyCliSearchEntry;

// Children (the tip form has no icon and no highlight).
enum : int32_t {
    PT_PARTY_ICON = 0,
    PT_PARTY_NAME = 1,
    PT_PARTY_STATUS = 2,       // tip form only
    PT_PARTY_SIZE = 3,
    PT_PARTY_DISTRICT = 4,
    PT_PARTY_DESCRIPTION = 5,
    PT_PARTY_HIGHLIGHT = 6,
};

// Messages of a row.
enum : uint32_t {
    PT_PARTY_MSG_DESELECT = 64,
    PT_PARTY_MSG_SELECT = 65,
    PT_PARTY_MSG_SIZE = 66,       // refresh the size text
    PT_PARTY_MSG_NOTHING = 67,
    PT_PARTY_MSG_REFRESH = 68,    // full refresh and tooltip
    PT_PARTY_MSG_REQUESTS = 69,   // arg: const PtPartyRequests*
    PT_PARTY_MSG_CHANGED = 70,    // arg: change bits (0 everything)
};

// Style bit of the tip form.
constexpr uint32_t PT_PARTY_TIP_STYLE = 0x400;

// Request state bits (a row's and the sort group's input).
enum : uint32_t {
    PT_REQUEST_IN = 1,    // the entry asked the own party
    PT_REQUEST_OUT = 2,   // the own party asked the entry
};
// The request state bits of a search entry, as the search store holds them.
uint32_t PtSearchEntryRequests(uint32_t id);

// Change bits of a store entry.
enum : uint32_t {
    PT_CHANGE_SIZES = 1,
    PT_CHANGE_FLAGS = 2,
    PT_CHANGE_TYPE = 4,
};

// Argument of message 69: requestState = set | (requestState & ~clear).
struct PtPartyRequests {
    uint32_t entry;
    uint32_t one;   // always 1, not read
    uint32_t set;
    uint32_t clear;
};

// Texts.
enum : uint32_t {
    PT_PARTY_SIZE_TIP = 57778,          // {10 = the size text}
    PT_PARTY_DISTRICT_TIP = 57776,      // {10 = the district text}
    PT_PARTY_DESCRIPTION_TIP = 57775,   // {7 = the description}
    PT_PARTY_DESCRIPTION_LIST = 57736,  // {7 = the description}
    PT_PARTY_LINE = 8,
    PT_PARTY_LINE_OWN_FLAGGED = 64898,
    PT_PARTY_LINE_FLAG4 = 64057,
    PT_PARTY_LINE_FLAGGED = 64056,
    PT_PARTY_STATUS_BOTH = 57772,       // {7 = the leader}
    PT_PARTY_STATUS_IN = 57770,
    PT_PARTY_STATUS_OUT = 57771,
    PT_PARTY_NAME_LINE = 1222,          // {10 = professions, 8 = leader}
};

// The art of the request icons (archive file id): four cells of 32 by 16.
constexpr uint32_t PT_PARTY_ICON_ART = 265576;

// Row colours (ARGB).
uint32_t PtPartyColour(bool own, bool selected);
// The size text's string id: fit 0-2 by column 0-2.
uint32_t PtPartySizeTextId(uint32_t fit, uint32_t column);
// The fit of a listed party with the own one: 0 when own or below the limit,
// 1 equal, 2 above.
uint32_t PtPartyFit(bool own, uint32_t ownSize, uint32_t partySize, uint32_t limit);
// The district text's string id: same district and language (and not own).
uint32_t PtPartyDistrictTextId(bool same, bool secondTerritory);
// A language's name string (tip or list form).
uint32_t PtPartyLanguageTextId(uint32_t language, bool tip);
// The description line's id (own: the own entry; flag4: PyCliIsFlag4).
uint32_t PtPartyDescriptionLineId(uint32_t flags, bool own, bool flag4);
// The icon cell of a request state, -1 when the icon is hidden.
int32_t PtPartyIconCell(uint32_t requests);
// The tip form's status string, 0 when the line is hidden.
uint32_t PtPartyStatusTextId(uint32_t requests);
// A text typed by another player as a literal run of marked-up text.
std::u16string PtPartyLiteral(const char16_t* text, uint32_t capacity);

// The texts of an entry as a row of the given form shows them.
EncodedText PtPartySizeText(const PyCliSearchEntry& entry, bool tip);
EncodedText PtPartyDistrictText(const PyCliSearchEntry& entry, bool tip);
EncodedText PtPartyDescriptionText(const PyCliSearchEntry& entry, bool tip);  // null: hidden

// Creation parameter: a pointer to the entry id (uint32_t).
uint32_t PtSearchPartyProc(const FrMsgRecord* record, uintptr_t arg, void* out);
