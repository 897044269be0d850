// Tournaments made through the tournament store's own messages, for the
// store's tests and for the party client's, which read them through the
// tournament queries: a tournament record (359, 362) with the fields the
// tests vary, an entry (363-365), a map of a kind (the reminder looks at the
// current map's kind) and the text of a kind-2 reminder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MsKitTourn {
    uint32_t id;
    uint32_t type = 2;          // shown on maps of kinds 4 and 15
    uint32_t startAgo = 0;      // F5
    uint32_t startOffset = 0;   // F8
    uint32_t reminderKind = 1;
    uint32_t format = 2;
    uint32_t name = 5000;
};

// Message 359 or 362: F1-F23, the fields MsKitTourn does not name numbered
// 100 + n (parameters 1 and 2 are 11 and 13).
void MsKitSendTourn(uint32_t code, const MsKitTourn& t);
// Message 363, 364 or 365 with an entry {id, value, status, name}.
void MsKitTournEntry(uint32_t code, uint32_t id, uint32_t value, uint32_t status, const std::u16string& name);
// The first map of the mission table whose kind is kind.
uint32_t MsKitMapOfKind(uint32_t kind);
// The words of the kind-2 reminder text textId for tournament t (as
// MsKitSendTourn sent it) and an entry of that name, built here from the
// text API rather than by the store.
std::vector<uint16_t> MsKitKindTwoText(uint32_t textId, const MsKitTourn& t, const char16_t* entryName);
