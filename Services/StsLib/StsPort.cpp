// Port settings and listening ports.
//
// The table is built whole outside any lock and swapped in under the write
// lock; lookups take the read lock. Listening-port records live in a list
// with its own lock; a record leaves the list when its listener reports its
// close (or at once when it never had a listener).
#include "Services/StsLib/StsPort.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Common/WinLock.h"
#include "Core/Platform/Windows/Exe/ExeSocket.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Services/Config/Config.h"
#include "Services/VeyrSocket/VeyrSocket.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>

namespace {

using PortTable = std::map<uint32_t, StsPortSettings>;

// Guards s_table and the table it points to. A reader copies the row it wants while holding this
// lock, which lets ReplaceTable delete the old table as soon as it has left the lock.
CLock s_tableLock;
PortTable* s_table = nullptr;   // null while no table is loaded

// Also the starting row for a port that a "Port" line adds, so items missing from that line stay
// at 65535 with Nagle 0.
StsPortSettings DefaultRow(uint32_t port)
{
    return {port, STS_PORT_DEFAULT_BUFFER, STS_PORT_DEFAULT_BUFFER, 0,
            STS_PORT_DEFAULT_BUFFER, STS_PORT_DEFAULT_BUFFER, 0};
}

// The rows present in every loaded table.
constexpr StsPortSettings kBuiltInRows[] = {
    {80, 65535, 0, 0, 65535, 0, 0},
    {6112, 65535, 0, 0, 65535, 0, 0},
    {6124, 262140, 262140, 1, 262140, 262140, 1},
};

// Applies one item of a "Port" line to the row when it is present and valid.
void ApplyItem(const ConfigOccurrence* line, uint32_t lineNumber, uint32_t index, uint32_t* field)
{
    // The text is tested before the number is read: 0 is a valid setting, so a fallback of 0 alone
    // could not tell a missing item from an explicit zero.
    const char16_t* text = ConfigGetText(line, index, nullptr);
    if (text == nullptr || text[0] == 0)
        return;   // a missing item leaves the row's value
    const uint32_t value = ConfigGetNumber(line, index, 0);
    // Index 0 is the port itself; 3 and 6 are the accepted and outgoing Nagle items, and the other
    // indexes up to 6 are buffer sizes.
    const bool nagling = index == 3 || index == 6;
    if (nagling) {
        if (value > 1) {
            CoreLogPrint(2, "StsPort: Tcpip nagling on line %d arg %d not in range [0..1]",
                         static_cast<int>(lineNumber), static_cast<int>(index + 1));
            return;
        }
    } else if (value != 0 && (value < STS_PORT_BUFFER_MIN || value > STS_PORT_BUFFER_MAX)) {
        // A rejected size leaves the row as it was: 8192 is reported, while 0, 16384 and 1048576
        // are stored. The reported argument number counts the port as 1, so index 2 shows as arg
        // 3.
        CoreLogPrint(2, "StsPort: Tcpip buffer on line %d arg %d not in range [%u..%u]", static_cast<int>(lineNumber),
                     static_cast<int>(index + 1), STS_PORT_BUFFER_MIN, STS_PORT_BUFFER_MAX);
        return;
    }
    *field = value;
}

// Returns a table that the caller owns. It touches no shared state, so lookups go on with the old
// table meanwhile.
PortTable* BuildTable(const Config* config)
{
    PortTable* table = new PortTable;
    // The built-in rows go in before the file is read, so that a "Port" line for one of them edits
    // that row.
    for (const StsPortSettings& row : kBuiltInRows)
        (*table)[row.port] = row;
    uint32_t lineNumber = 0;
    for (const ConfigOccurrence* line = ConfigFind(config, u"Tcpip", u"Port", &lineNumber); line != nullptr;
         line = ConfigNext(line, &lineNumber)) {
        const char16_t* portText = ConfigGetText(line, 0, nullptr);
        // A missing or empty port item becomes 0 and is rejected by the range check below.
        const uint32_t port = portText != nullptr && portText[0] != 0 ? ConfigGetNumber(line, 0, 0) : 0;
        if (port < 1 || port > 65535) {
            CoreLogPrint(2, "StsPort: invalid port value in section 'Tcpip' line %d", static_cast<int>(lineNumber));
            continue;
        }
        // A row that exists is changed in place. "6112, 32768" sets just acceptedSend and keeps
        // the built-in acceptedRecv of 0. A second line for the same port is applied on top of the
        // first.
        auto found = table->find(port);
        if (found == table->end())
            found = table->emplace(port, DefaultRow(port)).first;
        StsPortSettings& row = found->second;
        // This order must match the order of the items in the line, and entries 3 and 6 must stay
        // the Nagle fields because ApplyItem picks its range check by index.
        uint32_t* const fields[6] = {&row.acceptedSend, &row.acceptedRecv, &row.acceptedNagle,
                                     &row.outgoingSend, &row.outgoingRecv, &row.outgoingNagle};
        for (uint32_t item = 1; item <= 6; ++item)
            ApplyItem(line, lineNumber, item, fields[item - 1]);
    }
    return table;
}

// ---- Listening ports ----------------------------------------------------------------------

// One listening port: the accept notify of its listener.
struct CStsListenPort final : public ISocketAcceptNotify {
    ISocketNotify* OnAccept(ISocket* socket, const NetAddress* addresses) override;
    void OnListenerClosed() override;

    // Becomes 0 when StsPortsClose has taken the listener; StsPortRegister asserts a non-zero port
    // so that this mark stays unambiguous.
    uint16_t port = 0;
    IListener* listener = nullptr;   // one reference held
    uint32_t acceptedSend = 0;
    uint32_t acceptedRecv = 0;
    // Atomic because OnAccept reads it without s_portLock while UpdateListenPorts may be writing
    // it.
    std::atomic<uint32_t> acceptedNagle{0};
    NetAddress bindAddress{};
    uint32_t flags = 0;
};

// Guards the list and its records. Where both locks are needed this one comes first:
// UpdateListenPorts holds it while StsPortGetSettings takes s_tableLock. Taking them the other way
// round could deadlock.
CSyncLockStatic s_portLock;

std::vector<CStsListenPort*>& ListenPorts()
{
    static std::vector<CStsListenPort*> ports;
    return ports;
}

// The caller holds s_portLock. The record is unlinked but not freed, and one that is not in the
// list is ignored.
void RemovePort(CStsListenPort* record)
{
    auto& ports = ListenPorts();
    const auto it = std::find(ports.begin(), ports.end(), record);
    if (it != ports.end())
        ports.erase(it);
}

ISocketNotify* CStsListenPort::OnAccept(ISocket* socket, const NetAddress* addresses)
{
    // No list lock here: this runs on the listening thread, which the
    // opening and closing of listeners (under that lock) may wait for.
    if (acceptedNagle.load() == 0)
        socket->SetNoDelay(false);
    return VeyrSocketAccept(socket, addresses);   // routed by its connection header
}

// Ends the record's life: it is unlinked under the lock, so no walker of the list can still reach
// it, and then deletes itself. Nothing may use the record afterwards. The shrinking list is what
// StsPortsClose waits for.
void CStsListenPort::OnListenerClosed()
{
    {
        CSyncLockScope scope(s_portLock.Get());
        RemovePort(this);
    }
    delete this;
}

// Pushes the table's accepted settings to the listening ports.
void UpdateListenPorts()
{
    CSyncLockScope scope(s_portLock.Get());
    for (CStsListenPort* record : ListenPorts()) {
        const StsPortSettings row = StsPortGetSettings(record->port);
        // A listener is told just when a size differs, but the record is refreshed either way, so
        // a port opened later by StsPortsOpen starts with the new sizes.
        if (record->listener != nullptr &&
            (row.acceptedSend != record->acceptedSend || row.acceptedRecv != record->acceptedRecv))
            record->listener->SetBufferSizes(row.acceptedSend, row.acceptedRecv);
        record->acceptedSend = row.acceptedSend;
        record->acceptedRecv = row.acceptedRecv;
        record->acceptedNagle = row.acceptedNagle;
    }
}

// Takes ownership of the table; null unloads it. The old table is deleted outside the lock to keep
// the time that lookups are blocked short.
void ReplaceTable(PortTable* table)
{
    s_tableLock.EnterWrite();
    PortTable* const old = s_table;
    s_table = table;
    s_tableLock.LeaveWrite();
    delete old;
}

} // namespace

// Returns a copy, so no caller keeps a pointer into a table that a reload deletes.
StsPortSettings StsPortGetSettings(uint32_t port)
{
    s_tableLock.EnterRead();
    StsPortSettings row = DefaultRow(port);
    if (s_table != nullptr) {
        const auto found = s_table->find(port);
        if (found != s_table->end())
            row = found->second;
    }
    s_tableLock.LeaveRead();
    return row;
}

void CStsPortConfigNotify::OnConfigXml(RapidXml::CXElem*) {}

void CStsPortConfigNotify::OnConfig(const Config* config)
{
    // The new table must be in place first, because UpdateListenPorts and OnSocket both read their
    // settings back through StsPortGetSettings.
    ReplaceTable(BuildTable(config));
    UpdateListenPorts();
    StsSocketEnumAll(this, false, 0);
}

void CStsPortConfigNotify::OnConfigReleased() {}

void CStsPortConfigNotify::OnSocket(const StsAddressEntry* address, IStsSocketNotify*, IStsSocket* socket)
{
    StsSocketInfo info{};
    socket->GetInfo(&info);
    // One row serves both directions; the listening flag decides whether its accepted or its
    // outgoing half is applied.
    const StsPortSettings row = StsPortGetSettings(AddressGetPort(address->address));
    if (info.listening)
        socket->ApplyPortSettings(row.acceptedSend, row.acceptedRecv, row.acceptedNagle);
    else
        socket->ApplyPortSettings(row.outgoingSend, row.outgoingRecv, row.outgoingNagle);
}

CStsPortConfigNotify* StsPortConfigNotify()
{
    static CStsPortConfigNotify notify;
    return &notify;
}

void StsPortTableClear()
{
    ReplaceTable(nullptr);
}

void StsPortRegister(uint16_t port, const NetAddress* bindAddress, uint32_t flags)
{
    CORE_ASSERT(port != 0);
    CStsListenPort* record = new CStsListenPort;
    record->port = port;
    if (bindAddress != nullptr)
        record->bindAddress = *bindAddress;
    record->flags = flags;
    const StsPortSettings row = StsPortGetSettings(port);
    record->acceptedSend = row.acceptedSend;
    record->acceptedRecv = row.acceptedRecv;
    record->acceptedNagle = row.acceptedNagle;
    CSyncLockScope scope(s_portLock.Get());
    ListenPorts().push_back(record);
}

void StsPortsOpen()
{
    CSyncLockScope scope(s_portLock.Get());
    for (CStsListenPort* record : ListenPorts()) {
        // Ports that are already open are skipped, so a further call opens just the records
        // registered since.
        if (record->listener != nullptr)
            continue;
        const NetAddress* bind = AddressIsEmpty(record->bindAddress) ? nullptr : &record->bindAddress;
        if (!ListenerCreate(record->port, record, &record->listener, record->acceptedSend, record->acceptedRecv, bind,
                            record->flags)) {
            char text[64];
            snprintf(text, sizeof(text), "StsPort: can't open port %u", static_cast<unsigned>(record->port));
            CORE_ASSERT_FAIL(text);
        }
    }
    if (ListenPorts().empty())
        CORE_ASSERT_FAIL("Sts: no ports listed in StServer.ini");
}

// Works in two phases: first it takes and closes the listeners one by one, then it polls until
// their OnListenerClosed calls have emptied the list.
void StsPortsClose()
{
    for (;;) {
        IListener* listener = nullptr;
        {
            CSyncLockScope scope(s_portLock.Get());
            auto& ports = ListenPorts();
            // A record that never had a listener has nothing to wait for.
            for (size_t i = 0; i < ports.size();) {
                // A closing record has a null listener too. The port test spares it here, since
                // its own OnListenerClosed will delete it.
                if (ports[i]->listener == nullptr && ports[i]->port != 0) {
                    delete ports[i];
                    ports.erase(ports.begin() + static_cast<ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
            // Closing records are moved to the back, so a marked record at the front means that no
            // open one is left. With A and B open the list goes A B, then B A(0), then A(0) B(0).
            if (ports.empty() || ports.front()->port == 0)
                break;
            CStsListenPort* first = ports.front();
            // The record's reference moves to the local variable, because the record may be
            // deleted as soon as the listener closes.
            listener = first->listener;
            first->listener = nullptr;
            first->port = 0;   // marks a record whose listener is closing
            ports.erase(ports.begin());
            ports.push_back(first);
        }
        // Called outside s_portLock, which OnListenerClosed has to take.
        listener->Close();
        listener->Release();
    }
    for (;;) {
        {
            CSyncLockScope scope(s_portLock.Get());
            if (ListenPorts().empty())
                return;
        }
        ThreadSleep(1);
    }
}

uint32_t StsPortsCount()
{
    CSyncLockScope scope(s_portLock.Get());
    return static_cast<uint32_t>(ListenPorts().size());
}

// The index is a position in the list, which StsPortsClose reorders. Returns 0 for an index past
// the end and for a record that is not open or is closing.
uint16_t StsPortsListenerPort(uint32_t index)
{
    CSyncLockScope scope(s_portLock.Get());
    const auto& ports = ListenPorts();
    if (index >= ports.size() || ports[index]->listener == nullptr)
        return 0;
    return ports[index]->listener->GetPort();
}
