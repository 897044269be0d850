// Server lists and the network layout of a service that runs with
// configuration files.
//
// "Network.ini" names the datacenters and the address ranges of each
// ("[Datacenters] center = name, id"; "[Addresses] Addr = center, network,
// a.b.c.<range>[, <range>...]" or "Addr = center, network, [ipv6]"). A
// last-octet range is "*", "n" or "n-m". "StServer.ini" names the hosts
// ("[Systems] Addr = addresses, types, stack"), the servers of each type
// ("[Systems.<type>] <system> = ports, application index, config name"),
// the rights of ranges ("[Rights] Right = None|Basic|Server, network,
// datacenter"), how the program number is chosen ("[Program] Source =
// Baked|Hash|Hash100|Override, number") and per-location values
// ("[Network.<center>.<network>]" and its wider forms).
//
// The two models are built from parsed configurations without any lock;
// resolution then ranks every server by its distance from the running
// process (1 this application, 16 this host, 256 a local datacenter, 4096
// remote). Bad lines are logged (severity 2) with their line number and
// skipped; nothing here is fatal. A model is built by one thread and is then
// only read, except by StsServerResolve, which the caller serialises.
#pragma once

#include "Core/Platform/Common/Address.h"
#include "Services/StsLib/StsSocket.h"

#include <cstdint>

struct Config;
struct ConfigOccurrence;
class CStsNetwork;
class CStsServerList;

// Selection flags of address lookups (ServerListSelectionFlags).
enum : uint32_t {
    STS_SERVER_SELECT_APPLICATION = 0x1,        // "p": this very application
    STS_SERVER_SELECT_HOST = 0x11,              // "c": and this host
    STS_SERVER_SELECT_DATACENTER = 0x111,       // "d": and the local datacenters
    STS_SERVER_SELECT_ALL = 0x1111,             // "a": and remote servers
    STS_SERVER_SELECT_HOST_FIRST = 0x20000000,  // "C": search the host first
    STS_SERVER_SELECT_LOCAL_FIRST = 0x40000000, // "D": the local datacenters first
    STS_SERVER_SELECT_NOT_SELF = 0x80000000,    // "x": never this very application
};

// Localities of a resolved server (one bit of the selection flags each).
enum : uint32_t {
    STS_SERVER_LOCALITY_APPLICATION = 0x1,
    STS_SERVER_LOCALITY_HOST = 0x10,
    STS_SERVER_LOCALITY_DATACENTER = 0x100,
    STS_SERVER_LOCALITY_REMOTE = 0x1000,
};

// Rights of address ranges.
enum : uint32_t {
    STS_RIGHTS_NONE = 0,
    STS_RIGHTS_BASIC = 1,
    STS_RIGHTS_SERVER = 2,
};

// Program sources of "[Program] Source".
enum : uint32_t {
    STS_PROGRAM_BAKED = 1,
    STS_PROGRAM_HASH = 2,
    STS_PROGRAM_HASH100 = 3,
    STS_PROGRAM_OVERRIDE = 4,
};

// Longest names, in characters.
constexpr uint32_t STS_SERVER_NAME_CHARS = 31;        // datacenter, network, system type
constexpr uint32_t STS_SERVER_CONFIG_NAME_CHARS = 63; // a server's config name
constexpr uint32_t STS_SERVER_ADDRESS_CHARS = 53;     // one address text of a "Systems" line
constexpr uint32_t STS_DATACENTER_LOCAL_ID = 63;      // id of the built-in "<Local>"

// The letters of a selection text as flags: p 0x1, c 0x11, d 0x111, a
// 0x1111, C 0x20000000, D 0x40000000, x 0x80000000, ORed; other characters
// are ignored; null, empty or letterless text gives 0x40000000.
uint32_t ServerListSelectionFlags(const char16_t* letters);

// ---- Network layout ("Network.ini") ----------------------------------------

// Builds the layout from a parsed "Network.ini" (null: no lines) and the
// machine's own addresses (AddressListLocal). Free with StsNetworkFree.
CStsNetwork* StsNetworkBuild(const Config* config);
// Frees a layout; null is ignored.
void StsNetworkFree(CStsNetwork* network);
// The primary address: the host address whose range has the lowest non-zero
// line, else the first host address.
void StsNetworkGetPrimary(const CStsNetwork* network, NetAddress* out);
// Describes the range holding addr: datacenter name and id, range name,
// rights and local flag (outputs may be null). False when no range holds it.
bool StsNetworkFindRange(const CStsNetwork* network, const NetAddress& addr, const char16_t** datacenter,
                         uint32_t* datacenterId, const char16_t** rangeName, uint32_t* rights, bool* local);
// The number of address ranges (all groups).
uint32_t StsNetworkRangeCount(const CStsNetwork* network);

// ---- Server list ("StServer.ini") -----------------------------------------------

// Builds the list from a parsed "StServer.ini" (null: no lines), the
// machine's own addresses (AddressListLocal) and the service's stack index,
// which picks the "Systems" line that names this process. Free with
// StsServerListFree.
CStsServerList* StsServerListBuild(const Config* config, uintptr_t stackIndex);
// Frees a list; null is ignored.
void StsServerListFree(CStsServerList* list);
// This process's own addresses (appended), and the any-stack flag of their line.
bool StsServerListGetOwn(const CStsServerList* list, TFArray<NetAddress>* out);
// The program source (STS_PROGRAM_*) and the override number.
uint32_t StsServerListGetSource(const CStsServerList* list, uint32_t* overrideValue);

// ---- Resolution, program number and lookups ------------------------------------

// Ranks the servers against the layout: marks the local addresses (cutting
// them out of their ranges), gives every range its rights and every server
// its datacenter, range name and locality. productName and appIndex are the
// service's (they identify the servers of this very application). Changes
// both models: callers hold the write lock of whatever shares them.
void StsServerResolve(CStsServerList* list, CStsNetwork* network, const char16_t* productName, uint32_t appIndex);
// The program number a resolved list chooses: Baked defaultProgram, Hash
// 1000000 + h mod 9000000, Hash100 1000000 + (h mod 90000) * 100 +
// defaultProgram mod 100, Override its number; h hashes the systems.
uint32_t StsServerProgram(const CStsServerList* list, uint32_t defaultProgram);
// Appends one entry per chosen server (a null list finds nothing) of system name ("system.config"
// chooses by config name; null or "" every system) under flags, in up to
// three passes; appIndexFilter 0 takes every application index. With a
// label, logs when the result came from a later pass or is empty. Returns
// the number of entries appended; the datacenter and range names of the
// last server taken go to datacenter and network (unchanged when none;
// both may be null).
uint32_t StsServerListFind(const CStsServerList* list, TFArray<StsAddressEntry>* out, const char16_t* name,
                           uint32_t flags, const char16_t* label, uint32_t appIndexFilter,
                           const char16_t** datacenter, const char16_t** network);
// The first value line of key (then of "<key>.<manager>" forms) in the
// per-location sections for datacenter center and network: "K.Override",
// "K.N", "K", each in "Network.C.W", "Network.C", "Network.*.W",
// "Network.*". Null when none. manager may be null.
const ConfigOccurrence* StsServerConfigValue(const Config* config, const char16_t* center, const char16_t* network,
                                             const char16_t* manager, const char16_t* key);
