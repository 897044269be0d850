// Server lists and the network layout: parsing of "StServer.ini" and
// "Network.ini", resolution of every server's locality, the program number
// and the address and value lookups.
#include "Services/StsLib/StsServer.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/Hash.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Common/WinIPv6.h"
#include "Services/Config/Config.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Text = std::u16string;

// Room for a key name in ReadSystemType, in characters.
constexpr uint32_t kKeyChars = 256;

// ---- Small helpers -------------------------------------------------------------------

bool EqualI(const Text& a, const Text& b)
{
    return StrCmpNIW(a.c_str(), b.c_str(), -1) == 0;
}

bool EqualI(const char16_t* a, const char16_t* b)
{
    return StrCmpNIW(a, b, -1) == 0;
}

// Converts text for the log calls, whose formats take narrow strings. The buffer is sized first
// and then trimmed to the count that StrToUtf8 returns.
std::string Utf8(const char16_t* text)
{
    std::string out(StrUtf8Length(text), '\0');
    out.resize(StrToUtf8(out.data(), out.size(), text));
    return out;
}

bool IsLoopbackOrAny(const NetAddress& addr)
{
    NetAddress plain;
    AddressUnmapV4(&plain, addr);
    if (AddressIsIPv4(plain))
        return plain.ipv4 == 0 || (AddressGetIPv4(plain) >> 24) == 127;
    if (AddressIsIPv6(plain)) {
        static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const uint8_t kAny[16] = {};
        return CoreMemCmp(plain.ipv6, kLoopback, 16) == 0 || CoreMemCmp(plain.ipv6, kAny, 16) == 0;
    }
    return false;
}

bool Contains(const std::vector<NetAddress>& list, const NetAddress& addr)
{
    for (const NetAddress& a : list) {
        if (AddressEqual(a, addr))
            return true;
    }
    return false;
}

std::vector<NetAddress> HostAddresses()
{
    TFArray<NetAddress> addrs;
    AddressListLocal(&addrs);
    return std::vector<NetAddress>(addrs.Ptr(), addrs.Ptr() + addrs.Count());
}

// The key of an address's range group: the /24 (IPv4) or /64 (IPv6) network.
NetAddress GroupKey(const NetAddress& addr)
{
    NetAddress plain, key;
    // Without the unmapping, an IPv4 address and its mapped IPv6 form would land in different
    // groups.
    AddressUnmapV4(&plain, addr);
    AddressGetNetwork(&key, plain);
    return key;
}

// Compares element by element, and a list that is the beginning of the other sorts first: {A}
// comes before {A, B}. The result is 0 when both have the same length and no pair differs.
int CompareAddressLists(const std::vector<NetAddress>& a, const std::vector<NetAddress>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int c = AddressCompare(a[i], b[i]);
        if (c != 0)
            return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The next blank-separated token of an item into dest; false at the end.
// Longer tokens than the room are reported through *tooLong.
bool NextToken(const char16_t** cursor, char16_t* dest, size_t chars, bool* tooLong)
{
    // The room in chars includes the terminator, and the cursor is moved past the token on
    // success.
    const char16_t* p = *cursor;
    while (*p == u' ' || *p == u'\t')
        ++p;
    if (*p == 0) {
        *cursor = p;
        return false;
    }
    size_t n = 0;
    *tooLong = false;
    // An overlong token is cut but still consumed to its end, so the next call starts at the next
    // token. With room for 4, "abcdef" gives "abc" and sets *tooLong.
    while (*p != 0 && *p != u' ' && *p != u'\t') {
        if (n + 1 < chars)
            dest[n++] = *p;
        else
            *tooLong = true;
        ++p;
    }
    dest[n] = 0;
    *cursor = p;
    return true;
}

} // namespace

// ---- Network layout --------------------------------------------------------------

// A datacenter, in the layout's table by name (without case).
struct StsDatacenter : THashKeyStrCmpI<char16_t> {
    CHashLink m_hashLink;
    Text name;
    uint32_t id = 0;
    // Rewritten by each StsServerResolve: true for "<Local>" and for a datacenter in which
    // MarkLocal marked an address.
    bool local = false;
};

struct StsRange {
    // Both bounds are inclusive, and both must lie in the same range group, because FindRange
    // searches just the group of the address it is given.
    NetAddress first{};
    NetAddress last{};
    // Not owned; it points into the network's m_datacenters.
    StsDatacenter* datacenter = nullptr;
    Text name;
    // 0 for a range made by MarkLocal instead of read from the file. AddRange skips its overlap
    // check for such a range, and ChoosePrimary ignores it.
    uint32_t line = 0;
    // Stays at STS_RIGHTS_NONE until StsServerResolve runs MarkLocal and GiveRights.
    uint32_t rights = STS_RIGHTS_NONE;
    bool local = false;
};

// The key of a range group: a network key, hashed with HashBytes over its
// 28 bytes and compared by them.
class CStsNetworkKey {
public:
    CStsNetworkKey() = default;
    explicit CStsNetworkKey(const NetAddress& key) : m_key(key) {}

    // Hash and equality cover the same raw bytes of the address, so two keys match just when they
    // are identical byte for byte. Build keys through GroupKey so that equal networks give equal
    // bytes.
    uint32_t GetHash() const { return HashBytes(&m_key, sizeof(m_key)); }
    bool operator==(const CStsNetworkKey& other) const { return CoreMemCmp(&m_key, &other.m_key, sizeof(m_key)) == 0; }
    const NetAddress& GetValue() const { return m_key; }
    void SetValue(const NetAddress& key) { m_key = key; }

private:
    NetAddress m_key{};
};

// The ranges of one network key (the /24 of IPv4, the /64 of IPv6).
struct StsRangeGroup : CStsNetworkKey {
    CHashLink m_hashLink;
    // Held by pointer so that a StsRange* stays valid when the vector grows, as it does while
    // MarkLocal cuts a range.
    std::vector<std::unique_ptr<StsRange>> ranges;
};

// The layout owns its datacenters and groups in vectors, and two hash tables index the same
// objects through links embedded in them. An object must therefore be added to both its vector and
// its table, and must stay alive while it is linked.
class CStsNetwork {
public:
    CStsNetwork() = default;
    // Empties the tables while the linked objects still exist; the vectors free those objects
    // afterwards.
    ~CStsNetwork()
    {
        m_byName.Clear();
        m_groupTable.Clear();
    }
    // Not copyable: the tables of a copy would be linked through objects that belong to the
    // original.
    CStsNetwork(const CStsNetwork&) = delete;
    CStsNetwork& operator=(const CStsNetwork&) = delete;

    std::vector<std::unique_ptr<StsDatacenter>> m_datacenters;   // owns them, in file order
    THash<StsDatacenter, THashKeyStrCmpI<char16_t>> m_byName{CalcLinkOffset(&StsDatacenter::m_hashLink)};
    std::vector<std::unique_ptr<StsRangeGroup>> m_groups;        // owns them
    THash<StsRangeGroup, CStsNetworkKey> m_groupTable{CalcLinkOffset(&StsRangeGroup::m_hashLink)};
    // This machine's addresses, read once when the layout is built.
    std::vector<NetAddress> m_host;
    // Stands in for loopback and unspecified addresses during resolution. It stays empty when the
    // machine reported no address.
    NetAddress m_primary{};

    StsDatacenter* FindDatacenter(const char16_t* name) const
    {
        return m_byName.Find(THashKeyStrCmpI<char16_t>(name));
    }
    // Does not check for duplicates; ReadDatacenters tests name and id before it calls this.
    StsDatacenter* AddDatacenter(const char16_t* name, uint32_t id, bool local)
    {
        auto dc = std::make_unique<StsDatacenter>();
        dc->name = name;
        // The key is set from the record's own copy of the name, so it does not depend on how long
        // the caller's text lives.
        dc->SetString(dc->name.c_str());
        dc->id = id;
        dc->local = local;
        StsDatacenter* raw = dc.get();
        m_datacenters.push_back(std::move(dc));
        m_byName.Add(raw);
        return raw;
    }
    // Returns null for an unknown network unless create is set; in that case an empty group is
    // made, owned by m_groups and indexed by m_groupTable.
    StsRangeGroup* FindGroup(const NetAddress& addr, bool create)
    {
        const CStsNetworkKey key(GroupKey(addr));
        StsRangeGroup* group = m_groupTable.Find(key);
        if (group == nullptr && create) {
            auto made = std::make_unique<StsRangeGroup>();
            made->SetValue(key.GetValue());
            group = made.get();
            m_groups.push_back(std::move(made));
            m_groupTable.Add(group);
        }
        return group;
    }
    StsRange* FindRange(const NetAddress& addr) const
    {
        NetAddress plain;
        AddressUnmapV4(&plain, addr);
        const StsRangeGroup* group = m_groupTable.Find(CStsNetworkKey(GroupKey(plain)));
        if (group == nullptr)
            return nullptr;
        for (const auto& range : group->ranges) {
            // Both ends count as inside. Ranges from the file do not overlap each other, so the
            // order of the scan does not affect the answer.
            if (AddressCompare(range->first, plain) <= 0 && AddressCompare(plain, range->last) <= 0)
                return range.get();
        }
        return nullptr;
    }
    // Adds a range to its group; a range from the file (line not 0) that
    // overlaps one already there is reported and dropped.
    StsRange* AddRange(std::unique_ptr<StsRange> range)
    {
        // The group is chosen by the first address alone.
        auto& ranges = FindGroup(range->first, true)->ranges;
        if (range->line != 0) {
            for (const auto& other : ranges) {
                // Two inclusive ranges overlap when each starts no later than the other ends:
                // 10-20 and 20-30 do, 10-19 and 20-30 do not.
                if (AddressCompare(range->first, other->last) <= 0 && AddressCompare(other->first, range->last) <= 0) {
                    CoreLogPrint(2, "StsServer: address range on line %d overlaps range on line %d",
                                 static_cast<int>(range->line), static_cast<int>(other->line));
                    // The dropped range is freed here along with the parameter that owns it.
                    return nullptr;
                }
            }
        }
        ranges.push_back(std::move(range));
        return ranges.back().get();
    }
    template <class F>
    void ForEachRange(F f) const
    {
        // Visits the groups in the order they were made. The callback gets a range it may modify,
        // which GiveRights relies on, but it must not add ranges, because that could invalidate
        // the vectors being walked.
        for (const auto& group : m_groups) {
            for (const auto& range : group->ranges)
                f(range.get());
        }
    }
};

namespace {

// A bad line is reported and skipped, so of two lines with the same name or id the first wins.
// "<Local>" is already in the layout at this point, which makes its name and its id count as
// duplicates as well.
void ReadDatacenters(const Config* config, CStsNetwork* network)
{
    uint32_t line = 0;
    for (const ConfigOccurrence* occ = ConfigFind(config, u"Datacenters", u"center", &line); occ != nullptr;
         occ = ConfigNext(occ, &line)) {
        const char16_t* name = ConfigGetText(occ, 0, u"");
        const size_t length = StrLenW(name);
        const uint32_t id = ConfigGetNumber(occ, 1, 0);
        if (length == 0 || length > STS_SERVER_NAME_CHARS) {
            CoreLogPrint(2, "StsServer: invalid datacenter name, line %u", line);
        } else if (id == 0 || id > STS_DATACENTER_LOCAL_ID) {
            CoreLogPrint(2, "StsServer: invalid datacenter id, line %u", line);
        } else if (network->FindDatacenter(name) != nullptr) {
            CoreLogPrint(2, "StsServer: duplicate datacenter name, line %u", line);
        } else {
            bool taken = false;
            // The table is keyed by name, so a clash of ids has to be found by scanning the list.
            for (const auto& dc : network->m_datacenters)
                taken = taken || dc->id == id;
            if (taken)
                CoreLogPrint(2, "StsServer: duplicate datacenter id, line %u", line);
            else
                network->AddDatacenter(name, id, false);
        }
    }
}

// Reads a decimal octet of at most three digits at *cursor (moved past it);
// 256 (out of range) for anything else.
uint32_t ReadOctet(const char16_t** cursor)
{
    const char16_t* p = *cursor;
    uint32_t value = 0;
    uint32_t digits = 0;
    // From the fourth digit on the value is pinned at 256, so a long number cannot overflow back
    // into range. "007" gives 7, while "0255" is refused although it equals 255.
    for (; *p >= u'0' && *p <= u'9'; ++p, ++digits)
        value = digits < 3 ? value * 10 + static_cast<uint32_t>(*p - u'0') : 256;
    *cursor = p;
    return digits != 0 && value <= 255 ? value : 256;
}

const char16_t* SkipBlanks(const char16_t* text)
{
    while (*text == u' ' || *text == u'\t')
        ++text;
    return text;
}

// Reads a last-octet range ("*", "n", "n-m"); false for bad text or bounds.
bool ParseOctetRange(const char16_t* text, uint32_t* low, uint32_t* high)
{
    text = SkipBlanks(text);
    // The star must stand alone; "*5" falls through to the number parser and fails there.
    if (text[0] == u'*' && *SkipBlanks(text + 1) == 0) {
        *low = 0;
        *high = 255;
        return true;
    }
    const uint32_t n = ReadOctet(&text);
    // A single number is a range of one: "7" gives 7 to 7, and "10-20" gives 10 to 20.
    uint32_t m = n;
    text = SkipBlanks(text);
    if (*text == u'-') {
        text = SkipBlanks(text + 1);
        m = ReadOctet(&text);
    }
    // Trailing text, an octet above 255 and a reversed range such as "20-10" are all refused, and
    // the outputs are then left untouched.
    if (*SkipBlanks(text) != 0 || n > 255 || m > 255 || m < n)
        return false;
    *low = n;
    *high = m;
    return true;
}

void AddRangeFromFile(CStsNetwork* network, StsDatacenter* dc, const Text& name, uint32_t line,
                      const NetAddress& first, const NetAddress& last)
{
    auto range = std::make_unique<StsRange>();
    range->first = first;
    range->last = last;
    range->datacenter = dc;
    range->name = name;
    range->line = line;
    // The result can be ignored, because AddRange reports an overlap itself and the line has
    // nothing else to undo.
    network->AddRange(std::move(range));
}

// A line gives a datacenter, a range name and an address, then any number of further last-octet
// ranges in the same /24. Just the datacenter must exist beforehand, which is why StsNetworkBuild
// reads the datacenters first.
void ReadAddressLine(CStsNetwork* network, const ConfigOccurrence* occ, uint32_t line)
{
    const char16_t* center = ConfigGetText(occ, 0, u"");
    if (*center == 0)
        return;
    StsDatacenter* dc = network->FindDatacenter(center);
    if (dc == nullptr) {
        CoreLogPrint(2, "StsServer: invalid center on line %d", static_cast<int>(line));
        return;
    }
    // An overlong range name is cut to the limit, unlike an overlong datacenter name, which
    // ReadDatacenters refuses.
    const Text name = Text(ConfigGetText(occ, 1, u"")).substr(0, STS_SERVER_NAME_CHARS);
    const char16_t* address = ConfigGetText(occ, 2, u"");
    if (*address == 0)
        return;
    // A bracket introduces an IPv6 address, which is stored as a range of exactly one address;
    // further items on the line are not read.
    if (*address == u'[') {
        NetAddress addr;
        if (!AddressFromString(&addr, address, 0) || !AddressIsIPv6(addr)) {
            CoreLogPrint(2, "StsServer: invalid IPv6 address, line %d", static_cast<int>(line));
            return;
        }
        // A range describes addresses, so a port given in the text is dropped.
        AddressSetPort(0, &addr);
        AddRangeFromFile(network, dc, name, line, addr, addr);
        return;
    }
    const char16_t* dot = StrRChrW(address, u'.');
    if (dot == nullptr) {
        CoreLogPrint(2, "StsServer: invalid address, line %d", static_cast<int>(line));
        return;
    }
    Text prefixText(address, static_cast<size_t>(dot - address) + 1);
    // The added zero completes the prefix to a full address for the parser, here 10.1.2.0.
    prefixText += u'0';
    NetAddress prefix;
    // The address parser refuses 0.0.0.0, which is the unspecified prefix.
    if (prefixText.find_first_not_of(u"0. \t") == Text::npos) {
        CoreLogPrint(2, "StServer:: invalid address (loopback), line %d", static_cast<int>(line));
        return;
    }
    if (!AddressFromString(&prefix, prefixText.c_str(), 0) || !AddressIsIPv4(prefix)) {
        CoreLogPrint(2, "StsServer: invalid address, line %d", static_cast<int>(line));
        return;
    }
    if (IsLoopbackOrAny(prefix)) {
        CoreLogPrint(2, "StServer:: invalid address (loopback), line %d", static_cast<int>(line));
        return;
    }
    const uint32_t base = AddressGetIPv4(prefix) & 0xFFFFFF00u;
    for (uint32_t item = 2;; ++item) {
        const char16_t* text = item == 2 ? dot + 1 : ConfigGetText(occ, item, u"");
        if (*text == 0)
            break;
        uint32_t low = 0, high = 0;
        if (!ParseOctetRange(text, &low, &high)) {
            CoreLogPrint(2, "StsServer: invalid range '%s', line %d", Utf8(text).c_str(), static_cast<int>(line));
            // One bad range does not cost the line its other ranges.
            continue;
        }
        // Drops "0" and "0-0" without a report. A wider range that starts at 0, such as "*" or
        // "0-5", keeps its zero address.
        if (high == 0)
            continue;
        NetAddress first, last;
        AddressFromIPv4(base + low, 0, &first);
        AddressFromIPv4(base + high, 0, &last);
        AddRangeFromFile(network, dc, name, line, first, last);
    }
}

void ChoosePrimary(CStsNetwork* network)
{
    uint32_t best = 0;
    for (const NetAddress& addr : network->m_host) {
        const StsRange* range = network->FindRange(addr);
        if (range != nullptr && range->line != 0 && (best == 0 || range->line < best)) {
            best = range->line;
            network->m_primary = addr;
        }
    }
    // No host address is listed in the file, so the first one the system reported has to do.
    if (best == 0 && !network->m_host.empty())
        network->m_primary = network->m_host.front();
}

} // namespace

// Returns a layout that the caller frees with StsNetworkFree. Its rights and local marks are not
// yet meaningful; StsServerResolve fills them in.
CStsNetwork* StsNetworkBuild(const Config* config)
{
    auto* network = new CStsNetwork();
    network->m_host = HostAddresses();
    // Added before the file is read, so that no line in it can claim this name or id.
    // StsServerResolve later looks for exactly this pair.
    network->AddDatacenter(u"<Local>", STS_DATACENTER_LOCAL_ID, true);
    ReadDatacenters(config, network);
    uint32_t line = 0;
    for (const ConfigOccurrence* occ = ConfigFind(config, u"Addresses", u"Addr", &line); occ != nullptr;
         occ = ConfigNext(occ, &line))
        ReadAddressLine(network, occ, line);
    ChoosePrimary(network);
    return network;
}

void StsNetworkFree(CStsNetwork* network)
{
    delete network;
}

void StsNetworkGetPrimary(const CStsNetwork* network, NetAddress* out)
{
    *out = network->m_primary;
}

// Null outputs are skipped, and none is written when the address lies in no range. The returned
// strings point into the layout, so they must not be used after StsNetworkFree.
bool StsNetworkFindRange(const CStsNetwork* network, const NetAddress& addr, const char16_t** datacenter,
                         uint32_t* datacenterId, const char16_t** rangeName, uint32_t* rights, bool* local)
{
    const StsRange* range = network->FindRange(addr);
    if (range == nullptr)
        return false;
    if (datacenter != nullptr)
        *datacenter = range->datacenter->name.c_str();
    if (datacenterId != nullptr)
        *datacenterId = range->datacenter->id;
    if (rangeName != nullptr)
        *rangeName = range->name.c_str();
    if (rights != nullptr)
        *rights = range->rights;
    if (local != nullptr)
        *local = range->local;
    return true;
}

// The count can grow during resolution, because MarkLocal cuts ranges: marking 15 inside 10-20
// turns one range into three.
uint32_t StsNetworkRangeCount(const CStsNetwork* network)
{
    uint32_t count = 0;
    network->ForEachRange([&](const StsRange*) { ++count; });
    return count;
}

// ---- Server list ----------------------------------------------------------------------

struct StsServerEntry {
    // Has at least one element, since ReadHostLine refuses a line without addresses. ResolveServer
    // and StsServerListFind depend on that when they take the first one.
    std::vector<NetAddress> addrs;
    // Has at least one element too: ReadSystemType skips a server without a valid port.
    std::vector<uint16_t> ports;
    uint32_t appIndex = 0;
    uintptr_t stackIndex = 0;
    bool anyStack = false;
    Text configName;
    Text type;
    // The line in the "Systems.<type>" section, not that of the host's "Addr" line; warnings
    // during resolution name it.
    uint32_t line = 0;
    // Set by resolution.
    uint32_t locality = STS_SERVER_LOCALITY_REMOTE;
    // False until resolution finds a range for the first address. StsServerListFind passes over
    // entries where it is false.
    bool hasDatacenter = false;
    Text datacenter;
    uint32_t datacenterId = 0;
    Text rangeName;
};

// A system, in the list's table by name (without case).
struct StsSystem : THashKeyStrCmpI<char16_t> {
    CHashLink m_hashLink;
    Text name;
    std::vector<StsServerEntry> servers;
};

struct StsRightsEntry {
    uint32_t rights;
    // Compared with the name of a range, not with an address.
    Text network;
    // Empty means that the entry applies in every datacenter.
    Text datacenter;
};

class CStsServerList {
public:
    CStsServerList() = default;
    // Unlinks the systems from the table before m_systemList frees them.
    ~CStsServerList() { m_systems.Clear(); }
    CStsServerList(const CStsServerList&) = delete;
    CStsServerList& operator=(const CStsServerList&) = delete;

    // The system of a name, made when create is set and it is new.
    StsSystem* FindSystem(const char16_t* name, bool create)
    {
        StsSystem* system = m_systems.Find(THashKeyStrCmpI<char16_t>(name));
        if (system == nullptr && create) {
            auto made = std::make_unique<StsSystem>();
            made->name = name;
            // The key comes from the system's own copy of the name, because ReadSystemType passes
            // a local buffer that it overwrites with the next key.
            made->SetString(made->name.c_str());
            system = made.get();
            m_systemList.push_back(std::move(made));
            m_systems.Add(system);
        }
        return system;
    }

    std::vector<std::unique_ptr<StsSystem>> m_systemList;   // owns them, in order of first mention
    THash<StsSystem, THashKeyStrCmpI<char16_t>> m_systems{CalcLinkOffset(&StsSystem::m_hashLink)};
    std::vector<StsRightsEntry> m_rights;
    // The addresses of the first "Addr" line that matches this host and stack index; empty when no
    // line matches.
    std::vector<NetAddress> m_own;
    // Makes StsServerResolve treat all of the host's addresses as its own instead of just m_own.
    bool m_ownAnyStack = false;
    uint32_t m_source = STS_PROGRAM_BAKED;
    uint32_t m_override = 0;
};

namespace {

void ReadProgram(const Config* config, CStsServerList* list)
{
    const ConfigOccurrence* occ = ConfigFind(config, u"Program", u"Source", nullptr);
    const char16_t* source = ConfigGetText(occ, 0, u"Baked");
    if (EqualI(source, u"Baked")) {
        list->m_source = STS_PROGRAM_BAKED;
    } else if (EqualI(source, u"Hash")) {
        list->m_source = STS_PROGRAM_HASH;
    } else if (EqualI(source, u"Hash100")) {
        list->m_source = STS_PROGRAM_HASH100;
    } else if (EqualI(source, u"Override") && ConfigGetNumber(occ, 1, 0) != 0) {
        list->m_source = STS_PROGRAM_OVERRIDE;
        list->m_override = ConfigGetNumber(occ, 1, 0);
    } else {
        // Also reached by "Override" without a non-zero number, which falls back to the default
        // program like an unknown word.
        CoreLogPrint(2, "StsServer: invalid program source, %s", Utf8(source).c_str());
        list->m_source = STS_PROGRAM_BAKED;
    }
}

// Reads the ports of a server line: decimal numbers separated by blanks up
// to the first 0 or non-number; ports above 65535 are reported and skipped.
std::vector<uint16_t> ReadPorts(const char16_t* text, uint32_t line)
{
    // "80 6112 0 90" gives 80 and 6112. Any other character ends the list as well, so "80,90"
    // gives just 80.
    std::vector<uint16_t> ports;
    for (;;) {
        while (*text == u' ' || *text == u'\t')
            ++text;
        if (*text < u'0' || *text > u'9')
            break;
        uint64_t value = 0;
        while (*text >= u'0' && *text <= u'9') {
            // The clamp keeps a very long digit run from wrapping round to a valid port; it ends
            // up above 65535 and is reported.
            value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*text - u'0'), 0xFFFFFFFFull);
            ++text;
        }
        if (value == 0)
            break;
        if (value > 65535) {
            CoreLogPrint(2, "StsServer: invalid port number on line %d", static_cast<int>(line));
            // An oversized port does not end the list: "70000 80" still yields 80.
            continue;
        }
        ports.push_back(static_cast<uint16_t>(value));
    }
    return ports;
}

// The part of an "Addr" line that is copied into each server entry created from it.
struct HostLine {
    std::vector<NetAddress> addrs;
    uintptr_t stackIndex;
    bool anyStack;
};

// Expands one type for one host. Each key of "Systems.<type>" names a system, and each occurrence
// of the key is a server with its ports, application index and config name. A type used by three
// hosts is read three times, each time with another host's addresses.
void ReadSystemType(const Config* config, CStsServerList* list, const HostLine& host, const char16_t* type)
{
    Text section = u"Systems.";
    section += type;
    char16_t keyName[kKeyChars];
    const ConfigKey* key = ConfigFirstKey(config, section.c_str(), kKeyChars, keyName);
    if (key == nullptr) {
        CoreLogPrint(2, "StsServer: undefined system type, %s", Utf8(type).c_str());
        return;
    }
    for (; key != nullptr; key = ConfigNextKey(key, kKeyChars, keyName)) {
        uint32_t line = 0;
        for (const ConfigOccurrence* occ = ConfigFind(config, section.c_str(), keyName, &line); occ != nullptr;
             occ = ConfigNext(occ, &line)) {
            StsServerEntry server;
            server.ports = ReadPorts(ConfigGetText(occ, 0, u""), line);
            if (server.ports.empty()) {
                CoreLogPrint(2, "StsServer: invalid port number on line %d", static_cast<int>(line));
                continue;
            }
            const char16_t* configName = ConfigGetText(occ, 2, u"");
            if (StrLenW(configName) > STS_SERVER_CONFIG_NAME_CHARS) {
                CoreLogPrint(2, "StsServer: config name on line %d was more than %u characters",
                             static_cast<int>(line), STS_SERVER_CONFIG_NAME_CHARS);
                continue;
            }
            server.addrs = host.addrs;
            server.appIndex = ConfigGetNumber(occ, 1, 0);
            server.configName = configName;
            server.stackIndex = host.stackIndex;
            server.anyStack = host.anyStack;
            server.type = type;
            server.line = line;
            // The system is made just when a valid server is ready for it, so a key whose lines
            // are all bad leaves no empty system behind.
            list->FindSystem(keyName, true)->servers.push_back(std::move(server));
        }
    }
}

// Reads one "Addr" line: blank-separated addresses, the types the host runs, and a stack index. It
// records the line as this process's own when it matches, then adds a server for each entry of
// each type.
void ReadHostLine(const Config* config, CStsServerList* list, const ConfigOccurrence* occ, uint32_t line,
                  const std::vector<NetAddress>& hostAddrs, uintptr_t stackIndex, bool* ownFound)
{
    HostLine host;
    host.anyStack = false;
    const char16_t* cursor = ConfigGetText(occ, 0, u"");
    char16_t token[STS_SERVER_ADDRESS_CHARS + 1];
    bool tooLong = false;
    bool bad = false;
    while (NextToken(&cursor, token, sizeof(token) / sizeof(token[0]), &tooLong)) {
        // The star is a flag and not an address, so a line holding nothing else is still refused
        // below.
        if (!tooLong && token[0] == u'*' && token[1] == 0) {
            host.anyStack = true;
            continue;
        }
        NetAddress addr;
        if (tooLong || !AddressFromString(&addr, token, 0)) {
            // One unreadable address rejects the whole line, including the addresses already read
            // from it.
            bad = true;
            break;
        }
        host.addrs.push_back(addr);
    }
    if (bad || host.addrs.empty()) {
        CoreLogPrint(2, "StsServer: missing or invalid address on line %d", static_cast<int>(line));
        return;
    }
    host.stackIndex = ConfigGetNumber(occ, 2, 0);
    // A missing or zero stack index means the first stack with the host's full set of addresses,
    // as if the line held a star.
    if (host.stackIndex == 0) {
        host.stackIndex = 1;
        host.anyStack = true;
    }
    bool thisHost = false;
    // One matching address is enough. A loopback or unspecified address matches on any machine.
    for (const NetAddress& addr : host.addrs)
        thisHost = thisHost || IsLoopbackOrAny(addr) || Contains(hostAddrs, addr);
    // The first matching line defines the own addresses and later ones are reported, but their
    // servers are still added to the list below.
    if (thisHost && host.stackIndex == stackIndex) {
        if (*ownFound) {
            CoreLogPrint(2, "StsServer: duplicate matching system on line %d", static_cast<int>(line));
        } else {
            *ownFound = true;
            list->m_own = host.addrs;
            list->m_ownAnyStack = host.anyStack;
        }
    }
    const char16_t* types = ConfigGetText(occ, 1, u"");
    char16_t type[STS_SERVER_NAME_CHARS + 1];
    bool any = false;
    while (NextToken(&types, type, sizeof(type) / sizeof(type[0]), &tooLong)) {
        any = true;
        ReadSystemType(config, list, host, type);
    }
    if (!any)
        CoreLogPrint(2, "StsServer: missing system type on line %d", static_cast<int>(line));
}

// Orders by address list and then by application index. SortAndDedupe and HashSystems share this
// order, so a change here alters which entries count as duplicates as well as the program number.
bool ServerLess(const StsServerEntry& a, const StsServerEntry& b)
{
    const int c = CompareAddressLists(a.addrs, b.addrs);
    return c != 0 ? c < 0 : a.appIndex < b.appIndex;
}

// Entries with the same addresses and application index are duplicates even when their ports or
// config names differ. The stable sort keeps such entries in reading order, so the one read first
// survives.
void SortAndDedupe(StsSystem* system)
{
    auto& servers = system->servers;
    std::stable_sort(servers.begin(), servers.end(), ServerLess);
    servers.erase(std::unique(servers.begin(), servers.end(),
                              [](const StsServerEntry& a, const StsServerEntry& b) {
                                  // The entries are already sorted, so equal means that neither is
                                  // less than the other.
                                  return !ServerLess(a, b) && !ServerLess(b, a);
                              }),
                  servers.end());
}

// The network name is required and the datacenter is optional. The order of the lines does not
// matter, because GiveRights takes the highest value among the entries that match.
void ReadRights(const Config* config, CStsServerList* list)
{
    uint32_t line = 0;
    for (const ConfigOccurrence* occ = ConfigFind(config, u"Rights", u"Right", &line); occ != nullptr;
         occ = ConfigNext(occ, &line)) {
        const char16_t* keyword = ConfigGetText(occ, 0, u"");
        StsRightsEntry entry;
        if (EqualI(keyword, u"None")) {
            entry.rights = STS_RIGHTS_NONE;
        } else if (EqualI(keyword, u"Basic")) {
            entry.rights = STS_RIGHTS_BASIC;
        } else if (EqualI(keyword, u"Server")) {
            entry.rights = STS_RIGHTS_SERVER;
        } else {
            CoreLogPrint(2, "StsServer: invalid rights on line %d", static_cast<int>(line));
            continue;
        }
        entry.network = ConfigGetText(occ, 1, u"");
        if (entry.network.empty() || entry.network.size() > STS_SERVER_NAME_CHARS) {
            CoreLogPrint(2, "StsServer: invalid network, line %d", static_cast<int>(line));
            continue;
        }
        entry.datacenter = ConfigGetText(occ, 2, u"");
        if (entry.datacenter.size() > STS_SERVER_NAME_CHARS) {
            CoreLogPrint(2, "StsServer: invalid datacenter, line %d", static_cast<int>(line));
            continue;
        }
        list->m_rights.push_back(std::move(entry));
    }
}

} // namespace

// Builds the list from the file and frees nothing on bad lines but those lines. Localities and
// datacenters are not known until StsServerResolve has run. The caller frees the result with
// StsServerListFree.
CStsServerList* StsServerListBuild(const Config* config, uintptr_t stackIndex)
{
    auto* list = new CStsServerList();
    const std::vector<NetAddress> hostAddrs = HostAddresses();
    ReadProgram(config, list);
    bool ownFound = false;
    uint32_t line = 0;
    for (const ConfigOccurrence* occ = ConfigFind(config, u"Systems", u"Addr", &line); occ != nullptr;
         occ = ConfigNext(occ, &line))
        ReadHostLine(config, list, occ, line, hostAddrs, stackIndex, &ownFound);
    // Must wait until all host lines are read, since servers from several hosts can collect in one
    // system.
    for (const auto& system : list->m_systemList)
        SortAndDedupe(system.get());
    ReadRights(config, list);
    return list;
}

void StsServerListFree(CStsServerList* list)
{
    delete list;
}

// Appends to out without clearing it. The result tells whether the process uses the host's whole
// set of addresses.
bool StsServerListGetOwn(const CStsServerList* list, TFArray<NetAddress>* out)
{
    if (!list->m_own.empty())
        out->Add(list->m_own.data(), static_cast<uint32_t>(list->m_own.size()));
    return list->m_ownAnyStack;
}

// The override value is 0 unless the source is STS_PROGRAM_OVERRIDE.
uint32_t StsServerListGetSource(const CStsServerList* list, uint32_t* overrideValue)
{
    if (overrideValue != nullptr)
        *overrideValue = list->m_override;
    return list->m_source;
}

// ---- Resolution -----------------------------------------------------------------------

namespace {

// Marks addr as local: cuts it out of its range into a one-address range
// of its own (or marks a range that held only it), or gives it a range in
// "<Local>"; the datacenter of the marked range becomes local.
void MarkLocal(CStsNetwork* network, StsDatacenter* localCenter, const NetAddress& addr)
{
    NetAddress plain;
    AddressUnmapV4(&plain, addr);
    AddressSetPort(0, &plain);
    StsRange* range = network->FindRange(plain);
    StsRange* marked = nullptr;
    // The address already has a range to itself, either from the file or from an earlier
    // resolution, so resolving again does not cut anything twice.
    if (range != nullptr && AddressEqual(range->first, plain) && AddressEqual(range->last, plain)) {
        marked = range;
    } else if (range != nullptr) {
        auto single = std::make_unique<StsRange>();
        single->first = plain;
        single->last = plain;
        single->datacenter = range->datacenter;
        single->name = range->name;
        if (AddressEqual(range->first, plain)) {
            AddressAdd(&range->first, range->first, 1);
        } else if (AddressEqual(range->last, plain)) {
            AddressSubtract(&range->last, range->last, 1);
        } else {
            // The copy must be taken before the old range is shortened below, as it needs the
            // original upper end. It also keeps the line number, so the upper part still counts as
            // read from the file.
            auto upper = std::make_unique<StsRange>(*range);
            AddressAdd(&upper->first, plain, 1);
            AddressSubtract(&range->last, plain, 1);
            network->FindGroup(plain, true)->ranges.push_back(std::move(upper));
        }
        marked = network->AddRange(std::move(single));
    } else {
        auto single = std::make_unique<StsRange>();
        single->first = plain;
        single->last = plain;
        // An address that the file does not list gets an unnamed range in "<Local>".
        single->datacenter = localCenter;
        marked = network->AddRange(std::move(single));
    }
    marked->local = true;
    marked->rights = STS_RIGHTS_SERVER;
    // One own address makes the whole datacenter local, so servers in its other ranges resolve to
    // STS_SERVER_LOCALITY_DATACENTER.
    marked->datacenter->local = true;
}

void GiveRights(const CStsServerList* list, CStsNetwork* network)
{
    network->ForEachRange([&](StsRange* range) {
        // The host's own addresses get server rights whatever the "Rights" entries say.
        if (range->local) {
            range->rights = STS_RIGHTS_SERVER;
            return;
        }
        uint32_t rights = STS_RIGHTS_NONE;
        for (const StsRightsEntry& entry : list->m_rights) {
            // Names are compared without case, and an empty field matches anything. The highest
            // matching value wins, and a range that no entry matches gets STS_RIGHTS_NONE.
            if ((entry.network.empty() || EqualI(entry.network, range->name)) &&
                (entry.datacenter.empty() || EqualI(entry.datacenter, range->datacenter->name)))
                rights = std::max(rights, entry.rights);
        }
        range->rights = rights;
    });
}

// A loopback or unspecified address becomes the primary address (its port kept).
void ReplaceByPrimary(const CStsNetwork* network, NetAddress* addr)
{
    // Without a primary address there is nothing to substitute, and the address stays as it is.
    if (!IsLoopbackOrAny(*addr) || AddressIsEmpty(network->m_primary))
        return;
    const uint16_t port = AddressGetPort(*addr);
    *addr = network->m_primary;
    AddressSetPort(port, addr);
}

// Substitutes the primary address in place, then derives datacenter, range name and locality. Any
// of the addresses can place the server on this host, but the first alone decides its range.
void ResolveServer(const CStsNetwork* network, uint32_t ownIndex, StsServerEntry* server)
{
    bool onHost = false;
    for (NetAddress& addr : server->addrs) {
        ReplaceByPrimary(network, &addr);
        onHost = onHost || Contains(network->m_host, addr);
    }
    const StsRange* range = network->FindRange(server->addrs.front());
    server->hasDatacenter = range != nullptr;
    server->datacenter = range != nullptr ? range->datacenter->name : Text();
    server->datacenterId = range != nullptr ? range->datacenter->id : 0;
    server->rangeName = range != nullptr ? range->name : Text();
    // The entry stays in the list and in the program hash, yet StsServerListFind will not return
    // it.
    if (range == nullptr)
        CoreLogPrint(2, "StsServer: server on line %d wasn't specified in %s section",
                     static_cast<int>(server->line), "Addresses");
    // The tests run from nearest to farthest, and the first that holds wins. The application level
    // needs a non-zero index, so an index of 0 never matches a server that has none.
    if (onHost && ownIndex != 0 && ownIndex == server->appIndex)
        server->locality = STS_SERVER_LOCALITY_APPLICATION;
    else if (onHost)
        server->locality = STS_SERVER_LOCALITY_HOST;
    else if (range != nullptr && range->datacenter->local)
        server->locality = STS_SERVER_LOCALITY_DATACENTER;
    else
        server->locality = STS_SERVER_LOCALITY_REMOTE;
}

} // namespace

// Ties the list to the layout and can be run again after either is rebuilt. The order matters: own
// addresses are settled first, then ranges are marked, then rights are given, and servers are
// resolved last because their locality depends on the marked datacenters.
void StsServerResolve(CStsServerList* list, CStsNetwork* network, const char16_t* productName, uint32_t appIndex)
{
    for (NetAddress& addr : list->m_own)
        ReplaceByPrimary(network, &addr);
    StsDatacenter* localCenter = nullptr;
    // Clears the marks of an earlier run, leaving just "<Local>" set.
    for (const auto& dc : network->m_datacenters) {
        dc->local = dc->id == STS_DATACENTER_LOCAL_ID && dc->name == u"<Local>";
        if (dc->local)
            localCenter = dc.get();
    }
    CORE_ASSERT(localCenter);   // built with every layout
    network->ForEachRange([](StsRange* range) { range->local = false; });
    const std::vector<NetAddress> local =
        list->m_ownAnyStack ? network->m_host : list->m_own;
    for (const NetAddress& addr : local)
        MarkLocal(network, localCenter, addr);
    GiveRights(list, network);
    for (const auto& entry : list->m_systemList) {
        StsSystem& system = *entry;
        // Unlike the table lookups, this comparison is case-sensitive. Other systems get 0, which
        // keeps their servers from being taken for this application.
        const uint32_t ownIndex =
            productName != nullptr && system.name == productName ? appIndex : 0;
        for (StsServerEntry& server : system.servers)
            ResolveServer(network, ownIndex, &server);
        // Lower locality values come first and ties are ordered by address, so lookups return
        // entries in that order. Entries equal in both keep their earlier order.
        std::stable_sort(system.servers.begin(), system.servers.end(),
                         [](const StsServerEntry& a, const StsServerEntry& b) {
                             if (a.locality != b.locality)
                                 return a.locality < b.locality;
                             return CompareAddressLists(a.addrs, b.addrs) < 0;
                         });
    }
}

// ---- Program number ----------------------------------------------------------------------

namespace {

// Writes each character low byte first, so the bytes do not depend on the machine. The two closing
// zero bytes keep neighbouring texts apart: "ab" with "c" differs from "a" with "bc".
void AppendText(std::string* bytes, const Text& text)
{
    for (char16_t c : text) {
        bytes->push_back(static_cast<char>(c & 0xFF));
        bytes->push_back(static_cast<char>(c >> 8));
    }
    bytes->push_back(0);
    bytes->push_back(0);
}

// Low byte first: 0x01020304 is written as 04 03 02 01.
void AppendU32(std::string* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Serializes the list into one byte string and hashes it. Ports, stack index, locality and line
// numbers are left out, so changing a port in the file keeps the hash. Any change to the fields,
// their order or their encoding changes the resulting program number.
uint32_t HashSystems(const CStsServerList* list)
{
    std::vector<const StsSystem*> systems;
    for (const auto& entry : list->m_systemList)
        systems.push_back(entry.get());
    // Sorting by name removes the influence of the order in which the systems were first
    // mentioned. Pointers are sorted, since the list itself must not change.
    std::sort(systems.begin(), systems.end(),
              [](const StsSystem* a, const StsSystem* b) { return a->name < b->name; });
    std::string bytes;
    for (const StsSystem* system : systems) {
        AppendText(&bytes, system->name);
        std::vector<const StsServerEntry*> servers;
        for (const StsServerEntry& server : system->servers)
            servers.push_back(&server);
        // StsServerResolve has ordered the servers by locality, which depends on the host, so they
        // are put back into address order for the hash.
        std::stable_sort(servers.begin(), servers.end(),
                         [](const StsServerEntry* a, const StsServerEntry* b) { return ServerLess(*a, *b); });
        for (const StsServerEntry* server : servers) {
            for (const NetAddress& addr : server->addrs)
                bytes.append(reinterpret_cast<const char*>(&addr), sizeof(addr));
            AppendU32(&bytes, server->appIndex);
            // These fields are set by resolution, so the hash taken before StsServerResolve can
            // differ from the one taken after it.
            if (server->hasDatacenter) {
                AppendText(&bytes, server->datacenter);
                AppendU32(&bytes, server->datacenterId);
                AppendText(&bytes, server->rangeName);
            }
            AppendText(&bytes, server->configName);
            AppendText(&bytes, server->type);
        }
    }
    return HashBytes(bytes.data(), bytes.size());
}

} // namespace

uint32_t StsServerProgram(const CStsServerList* list, uint32_t defaultProgram)
{
    switch (list->m_source) {
    case STS_PROGRAM_HASH:
        // Maps the hash to 1000000-9999999: a hash of 12345678 leaves 3345678 and gives 4345678.
        return 1000000 + HashSystems(list) % 9000000;
    case STS_PROGRAM_HASH100:
        // Keeps the last two digits of the default program: a hash of 12345678 leaves 15678, which
        // with a default of 42 gives 2567842. The largest result is 9999999.
        return 1000000 + (HashSystems(list) % 90000) * 100 + defaultProgram % 100;
    case STS_PROGRAM_OVERRIDE:
        return list->m_override;
    default:
        return defaultProgram;
    }
}

// ---- Lookups -------------------------------------------------------------------------------

uint32_t ServerListSelectionFlags(const char16_t* letters)
{
    // Case matters, as 'c' and 'C' set different flags. Unknown letters are ignored, and null text
    // or text without a known letter selects STS_SERVER_SELECT_LOCAL_FIRST.
    uint32_t flags = 0;
    for (const char16_t* p = letters; p != nullptr && *p != 0; ++p) {
        switch (*p) {
        case u'p': flags |= STS_SERVER_SELECT_APPLICATION; break;
        case u'c': flags |= STS_SERVER_SELECT_HOST; break;
        case u'd': flags |= STS_SERVER_SELECT_DATACENTER; break;
        case u'a': flags |= STS_SERVER_SELECT_ALL; break;
        case u'C': flags |= STS_SERVER_SELECT_HOST_FIRST; break;
        case u'D': flags |= STS_SERVER_SELECT_LOCAL_FIRST; break;
        case u'x': flags |= STS_SERVER_SELECT_NOT_SELF; break;
        default: break;
        }
    }
    return flags != 0 ? flags : STS_SERVER_SELECT_LOCAL_FIRST;
}

namespace {

// The passes of a lookup under flags f (at most three).
uint32_t MakePasses(uint32_t f, uint32_t passes[3])
{
    // The bits 0x1, 0x10, 0x100 and 0x1000 are tested against a server's locality. This pass keeps
    // just the lowest two of them, the next one the lowest three.
    const uint32_t k = (f & ~0x1100u) | 0x11u;
    const uint32_t d = (f & ~0x1000u) | 0x111u;
    const bool hostFirst = (f & STS_SERVER_SELECT_HOST_FIRST) != 0;
    const bool localFirst = (f & STS_SERVER_SELECT_LOCAL_FIRST) != 0;
    // Each pass admits more localities than the one before: with both flags set they are 0x11,
    // 0x111 and 0x1111. The caller moves on to a wider pass just when the narrower one found
    // nothing.
    if (hostFirst && localFirst) {
        passes[0] = k;
        passes[1] = d;
        passes[2] = f | 0x1111u;
        return 3;
    }
    if (hostFirst) {
        passes[0] = k;
        passes[1] = f | 0x111u;
        return 2;
    }
    if (localFirst) {
        passes[0] = d;
        passes[1] = f | 0x1111u;
        return 2;
    }
    passes[0] = f;
    return 1;
}

} // namespace

// Appends the matching servers to out and returns their number. A null out just counts them, and
// an appIndexFilter of 0 accepts any index.
uint32_t StsServerListFind(const CStsServerList* list, TFArray<StsAddressEntry>* out, const char16_t* name,
                           uint32_t flags, const char16_t* label, uint32_t appIndexFilter,
                           const char16_t** datacenter, const char16_t** network)
{
    Text systemName = name != nullptr ? name : u"";
    Text configPart;
    bool byConfig = false;
    // The text after the first dot selects by config name: "Auth.main" looks for "main" in the
    // system "Auth", and ".main" looks for it in all systems.
    const size_t dot = systemName.find(u'.');
    if (dot != Text::npos) {
        configPart = systemName.substr(dot + 1);
        systemName.resize(dot);
        // Kept apart from the text, because "Auth." asks for entries with an empty config name
        // while "Auth" accepts any.
        byConfig = true;
    }
    std::vector<const StsSystem*> systems;
    if (list == nullptr) {
        // No model yet: nothing to find.
    } else if (systemName.empty()) {
        for (const auto& entry : list->m_systemList)
            systems.push_back(entry.get());
    } else if (const StsSystem* system = list->m_systems.Find(THashKeyStrCmpI<char16_t>(systemName.c_str()))) {
        systems.push_back(system);
    }
    uint32_t passes[3];
    const uint32_t passCount = MakePasses(flags, passes);
    uint32_t found = 0;
    uint32_t pass = 0;
    // Stops after the first pass that finds something. The counter is still advanced after that
    // pass, so 1 means that the preferred servers were found and a larger value that a wider pass
    // was needed.
    for (; pass < passCount && found == 0; ++pass) {
        for (const StsSystem* system : systems) {
            for (const StsServerEntry& server : system->servers) {
                // An entry has to meet all the conditions at once. The NOT_SELF test uses the
                // caller's flags and so applies in each pass.
                if (!server.hasDatacenter || (byConfig && !EqualI(server.configName, configPart)) ||
                    (appIndexFilter != 0 && server.appIndex != appIndexFilter) ||
                    (server.locality & passes[pass]) == 0 ||
                    ((flags & STS_SERVER_SELECT_NOT_SELF) != 0 && server.locality == STS_SERVER_LOCALITY_APPLICATION))
                    continue;
                StsAddressEntry entry{};
                // Just the first address and the first port of a server are returned.
                entry.address = server.addrs.front();
                AddressSetPort(server.ports.front(), &entry.address);
                entry.appIndex = server.appIndex;
                if (out != nullptr)
                    out->Add(entry);
                // With several matches these outputs describe the last one. They point into the
                // list and hold until it is freed or resolved again; without a match they are left
                // untouched.
                if (datacenter != nullptr)
                    *datacenter = server.datacenter.c_str();
                if (network != nullptr)
                    *network = server.rangeName.c_str();
                ++found;
            }
        }
    }
    if (label != nullptr) {
        const char* text = found == 0 ? "no servers found in config file"
                                      : "no local servers found in config file; using remote servers";
        // Reports a lookup that found nothing, or one that succeeded after its first pass. A null
        // label keeps both cases quiet.
        if (found == 0 || pass > 1)
            CoreLogPrint(2, "%s: %s (%s)", Utf8(label).c_str(), text, Utf8(name != nullptr ? name : u"").c_str());
    }
    return found;
}

// Finds the most specific value for a key by trying twelve combinations of key and section; null
// arguments count as empty text.
const ConfigOccurrence* StsServerConfigValue(const Config* config, const char16_t* center, const char16_t* network,
                                             const char16_t* manager, const char16_t* key)
{
    const Text c = center != nullptr ? center : u"";
    const Text w = network != nullptr ? network : u"";
    const Text k = key != nullptr ? key : u"";
    const Text n = manager != nullptr ? manager : u"";
    const Text keys[3] = {k + u".Override", k + u"." + n, k};
    const Text sections[4] = {u"Network." + c + u"." + w, u"Network." + c, u"Network.*." + w, u"Network.*"};
    // The key form outranks the section: for key "K" and manager "M", "K.Override" in "Network.*"
    // beats both "K.M" and "K" in the section of the exact datacenter and network. Swapping the
    // loops would reverse that precedence.
    for (const Text& keyName : keys) {
        for (const Text& section : sections) {
            const ConfigOccurrence* occ = ConfigFind(config, section.c_str(), keyName.c_str(), nullptr);
            if (occ != nullptr)
                return occ;
        }
    }
    return nullptr;
}
