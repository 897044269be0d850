// The Game Explorer and Media Center stand-ins (see HostGameExplorer.h).
//
// Without a test switching it in, the Game Explorer cannot be created, as on
// a Windows system before Vista; the stand-in that tests switch in keeps its
// games in a process-wide table under one lock.
#include "Host/HostGameExplorer.h"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

struct HostGameExplorer {
    uint32_t magic;
};

namespace {

using Guid = std::array<uint8_t, 16>;

std::mutex g_lock;
bool g_present = false;
uint32_t g_result = HOST_S_OK;
bool g_access = true;
// Keyed by the GUID's 16 raw bytes, so adding the same GUID twice leaves one entry with the later
// scope.
std::map<Guid, uint32_t> g_games;
std::atomic<bool> g_mediaCenter{false};

// The caller must pass at least 16 readable bytes. The copy gives the map a key that compares by
// content, where a pointer would compare by address.
Guid ToGuid(const uint8_t* guid)
{
    Guid out{};
    std::memcpy(out.data(), guid, out.size());
    return out;
}

} // namespace

HHostGameExplorer HostGameExplorerCreate(uint32_t* result)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_present) {
        if (result != nullptr)
            *result = HOST_REGDB_E_CLASSNOTREG;
        return nullptr;
    }
    if (result != nullptr)
        *result = HOST_S_OK;
    return new HostGameExplorer{0x47454750};
}

void HostGameExplorerRelease(HHostGameExplorer explorer)
{
    delete explorer;
}

uint32_t HostGameExplorerAddGame(HHostGameExplorer explorer, const char16_t* executable, const char16_t* folder,
                                 uint32_t scope, const uint8_t* guid)
{
    if (explorer == nullptr || executable == nullptr || folder == nullptr || guid == nullptr)
        return 0x80070057u;   // E_INVALIDARG
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_result != HOST_S_OK)
        return g_result;
    g_games[ToGuid(guid)] = scope;
    return HOST_S_OK;
}

uint32_t HostGameExplorerRemoveGame(HHostGameExplorer explorer, const uint8_t* guid)
{
    if (explorer == nullptr || guid == nullptr)
        return 0x80070057u;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_result != HOST_S_OK)
        return g_result;
    // Erasing a GUID that is not in the table does nothing and still reports success.
    g_games.erase(ToGuid(guid));
    return HOST_S_OK;
}

uint32_t HostGameExplorerVerifyAccess(HHostGameExplorer explorer, const char16_t* executable, bool* access)
{
    if (explorer == nullptr || executable == nullptr || access == nullptr)
        return 0x80070057u;
    std::lock_guard<std::mutex> hold(g_lock);
    *access = g_access;
    // The access flag has been written by now even when the scripted result is a failure.
    return g_result;
}

bool HostIsMediaCenter()
{
    return g_mediaCenter.load();
}

void HostGameExplorerSetPresent(bool present)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Switching in either direction resets everything, so a test must call
    // HostGameExplorerSetResult after this, not before.
    g_present = present;
    g_result = HOST_S_OK;
    g_access = true;
    g_games.clear();
}

void HostGameExplorerSetResult(uint32_t result, bool access)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_result = result;
    g_access = access;
}

bool HostGameExplorerHasGame(const uint8_t* guid, uint32_t* scope)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const auto found = g_games.find(ToGuid(guid));
    if (found == g_games.end())
        return false;
    if (scope != nullptr)
        *scope = found->second;
    return true;
}

void HostSetMediaCenter(bool present)
{
    g_mediaCenter.store(present);
}
