// GdCliInt: the gadget table's context (property-context slot 14) and the
// helpers its units share. Main event context's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Agent/AgType.h"
#include "Products/Kv/State/GdCli.h"

struct GdCliSlotEntry {
    uint32_t word0 = 0;
    uint32_t entryFlags = 0;
    uint32_t word2 = 0;
    std::unique_ptr<std::u16string> name;  // null when none
};

struct GdCliContext {
    std::vector<GdCliSlotEntry> entries;
    // The public view of each entry, rebuilt when the table changes.
    std::vector<GdCliEntry> views;
};

// The current property context's gadget table, or null.
GdCliContext* GdCliCtx();
// Grows the table so that index exists (new entries zeroed, no name);
// false (logged) for an index at or above GDCLI_MAX_ENTRIES.
bool GdCliGrow(GdCliContext* ctx, uint32_t index, const char* what);
// Refreshes the public view of entry index.
void GdCliRefreshView(GdCliContext* ctx, uint32_t index);

// The agent factories of types 2 and 3 and the gadget agents' callback.
AgFactoryResult GdCliGadgetFactory(uint32_t agent, uint32_t typeWord, uint32_t reserved);
AgFactoryResult GdCliSilentFactory(uint32_t agent, uint32_t typeWord, uint32_t reserved);
void GdCliGadgetNotify(const AgNotification* notification);
