// Recording fakes of the item client's neighbours outside the game-state
// folder (the download manager, the composites and the item avatars), shared
// by the folder's tests and the end-to-end tests; the download manifests of
// the map and mission client use the same download and composite fakes.
#include "Products/Kv/State/Tests/ItCliKit.h"

#include "Engine/Agent/AgItemAvatar.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/Content/DnApi.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

// Stands in for the download manager, the composites and the item avatars, with this one global
// object as the shared state. Most fakes append a line of text to its call list, file requests go
// to a list of their own, and the answers given back are read from fields a test sets beforehand.
// Download callbacks are held until ItKitCompleteDownloads runs them, unless callAtOnce is set.
// Because the object outlives a test, fixtures reset it before each one.
ItCliKit g_itKit;

std::string ItKitCall(const char* name, std::initializer_list<uint32_t> args)
{
    // Callers still push the empty string, so the number of recorded calls stays right in quiet
    // mode.
    if (g_itKit.quiet)
        return {};
    // Written in place: the stream benchmark records every call.
    std::string text;
    // Room for the two brackets and, per argument, a comma and up to 10 digits (4294967295), so
    // the text is allocated once at most.
    text.reserve(std::strlen(name) + 2 + 11 * args.size());
    text += name;
    text += '(';
    char digits[16];
    bool first = true;
    for (uint32_t a : args) {
        if (!first)
            text += ',';
        // to_chars writes no terminator; its ptr marks the end of the digits. A 32-bit value
        // always fits the 16 bytes, so the error code isn't looked at.
        text.append(digits, std::to_chars(digits, digits + sizeof digits, a).ptr);
        first = false;
    }
    text += ')';
    return text;
}

std::string ItKitJsonText(const uint16_t* words)
{
    std::string out = "\"";
    for (; *words != 0; ++words) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "\\u%04x", unsigned(*words));
        out += unit;
    }
    return out + "\"";
}

void DnRequestFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags)
{
    g_itKit.requests.push_back({std::vector<uint32_t>(baseIds, baseIds + count), flags});
}

void DnAddCallback(DnCallback fn, uint32_t done)
{
    g_itKit.calls.push_back(ItKitCall("DnAddCallback", {done}));
    // The callback runs before DnAddCallback returns and is not kept, so a later
    // ItKitCompleteDownloads does not run it again.
    if (g_itKit.callAtOnce) {
        fn();
        return;
    }
    if (std::find(g_itKit.callbacks.begin(), g_itKit.callbacks.end(), fn) == g_itKit.callbacks.end())
        g_itKit.callbacks.push_back(fn);
}

void DnRemoveCallback(DnCallback fn)
{
    g_itKit.calls.push_back("DnRemoveCallback()");
    g_itKit.callbacks.erase(std::remove(g_itKit.callbacks.begin(), g_itKit.callbacks.end(), fn),
                            g_itKit.callbacks.end());
}

void DnCancelAll() { g_itKit.calls.push_back("DnCancelAll()"); }

uint32_t DnIsTrackingRestricted() { return g_itKit.trackingRestricted ? 1 : 0; }

void ItKitCompleteDownloads()
{
    std::vector<void (*)()> callbacks;
    // Swapped out before the loop, so a callback that registers itself again lands in the emptied
    // list and waits for the next completion, instead of changing the vector being walked.
    callbacks.swap(g_itKit.callbacks);
    for (auto fn : callbacks)
        fn();
}

void CompositeItemChanged(uint32_t item) { g_itKit.calls.push_back(ItKitCall("CompositeItemChanged", {item})); }

void CompositeCollectItemFiles(uint32_t count, const uint32_t* ids, std::vector<uint32_t>* files)
{
    // Only the count and the first id are recorded; the id is read only when count is above 0, so
    // ids may be null for an empty list.
    g_itKit.calls.push_back(ItKitCall("CompositeCollectItemFiles", {count, count > 0 ? ids[0] : 0}));
    // Appended, so what the caller already collected stays in front.
    files->insert(files->end(), g_itKit.compositeFiles.begin(), g_itKit.compositeFiles.end());
}

void CompositeCollectAllFiles(std::vector<uint32_t>* files)
{
    g_itKit.calls.push_back("CompositeCollectAllFiles()");
    files->insert(files->end(), g_itKit.allCompositeFiles.begin(), g_itKit.allCompositeFiles.end());
}

uint32_t CompositeGetEquipment(HHandle composite, CompositeEquipment* out)
{
    g_itKit.calls.push_back(ItKitCall("CompositeGetEquipment", {composite != nullptr ? 1u : 0u}));
    *out = CompositeEquipment{};
    out->appearance = g_itKit.ownAppearance;
    return g_itKit.ownAppearance != 0 ? 1 : 0;
}

void AvRefreshItemAvatar(uint32_t agent) { g_itKit.calls.push_back(ItKitCall("AvRefreshItemAvatar", {agent})); }
void AvHandItemAvatar(uint32_t agent, uint32_t character)
{
    g_itKit.calls.push_back(ItKitCall("AvHandItemAvatar", {agent, character}));
}
void AvItemMessage(uint32_t value, uint32_t agent) { g_itKit.calls.push_back(ItKitCall("AvItemMessage", {value, agent})); }
void AvCreateItemAvatar(uint32_t agent, uint32_t item)
{
    g_itKit.calls.push_back(ItKitCall("AvCreateItemAvatar", {agent, item}));
}
void AvSetItemAssignee(uint32_t agent, uint32_t assignee)
{
    g_itKit.calls.push_back(ItKitCall("AvSetItemAssignee", {agent, assignee}));
}
void AvRemoveItemAvatar(uint32_t agent) { g_itKit.calls.push_back(ItKitCall("AvRemoveItemAvatar", {agent})); }
