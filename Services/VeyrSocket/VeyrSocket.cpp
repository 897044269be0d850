// The socket service's sockets, routing and no-data time-out (see VeyrSocket.h).
//
// The platform holds the reference a CVeyrSocket is created with: it drops
// it after OnConnectFailed or OnDisconnect. One process-wide lock guards the
// no-data list; it is taken for every link and unlink and by the no-data
// timer, which may call a waiting socket's Disconnect under it (the platform
// only queues the close then, so no callback comes back on this thread).
#include "Services/VeyrSocket/VeyrSocket.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Services/StsLib/StsTimer.h"
#include "Services/VeyrSocket/Standalone/VsStandalone.h"

#include <new>

using VeyrSocket::CVeyrSocket;

namespace {

// Disconnects accepted sockets whose first bytes have not come in time.
class CVeyrSocketNoDataTimer final : public IStsTimerNotify {
public:
    int32_t OnTimer() override;
};

CSyncLockStatic s_noDataLock;
// The link sits inside each socket, so the list needs only its offset. No reference is taken for a
// listed socket; its destructor takes it off the list instead.
TList<CVeyrSocket> s_noDataList(CVeyrSocket::NoDataLinkOffset());

// Never destroyed: a timer record may still point at it while the process ends.
CVeyrSocketNoDataTimer* NoDataTimer()
{
    // Initialized on the first call. Each later call returns the same address, so every accepted
    // socket arms the same timer object.
    static CVeyrSocketNoDataTimer* const timer = new CVeyrSocketNoDataTimer;
    return timer;
}

uint32_t ReadLe16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t ReadLe32(const uint8_t* p)
{
    // ReadLe16 returns an unsigned 32-bit value, so the shift by 16 cannot overflow a signed int.
    // Bytes 78 56 34 12 give 0x5678 | 0x1234 << 16 = 0x12345678, with no alignment needed.
    return ReadLe16(p) | ReadLe16(p + 2) << 16;
}

// Sockets are appended at the tail, so the walk starts at the longest-waiting one and stops at the
// first that is not yet due. The return value is the delay until the next run. Run at 11000 ms, a
// socket created at 1000 is closed; one created at 9000 gives 8000; one created at 1500 has 500
// left, but 2000 is returned, so it is closed at about 13000, 11.5 seconds old.
int32_t CVeyrSocketNoDataTimer::OnTimer()
{
    const uint32_t now = CoreTimeGetMs();
    CSyncLockScope scope(s_noDataLock.Get());
    while (CVeyrSocket* socket = s_noDataList.Head()) {
        const int32_t remaining =
            CoreTimeDiff(socket->GetCreateTime() + VEYR_NO_DATA_TIMEOUT_MS, now);
        if (remaining > 0)
            return remaining > VEYR_NO_DATA_MIN_INTERVAL_MS ? remaining : VEYR_NO_DATA_MIN_INTERVAL_MS;
        // Unlinking comes first because Disconnect asserts that the socket is off the list. It
        // also moves Head on to the next socket, which is what ends the loop.
        s_noDataList.Unlink(socket);
        socket->Disconnect();
    }
    // The list is empty, so no further run is needed; the next VeyrSocketAccept arms the timer
    // again.
    return STS_TIMER_CANCEL;
}

} // namespace

// ---- Connection header -----------------------------------------------------------------------

uint32_t VeyrSocketConnectionType(uint32_t bytes, const void* data)
{
    // Returning here keeps data unread, so it may be null when bytes is 0.
    if (bytes == 0)
        return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    // The length field is not examined here, unlike in VeyrSocketParseHeader. Bytes 00 05 at the
    // start of 12 give type 5; the same two bytes alone fall through and give 0.
    if (p[0] == 0 && bytes >= VEYR_LONG_HEADER_BYTES)
        return p[1];
    return p[0];
}

VeyrConnectionHeader VeyrSocketParseHeader(uint32_t bytes, const uint8_t* data)
{
    // Zeroed, so each early return below that leaves it untouched reports VEYR_FORM_NONE with
    // length 0.
    VeyrConnectionHeader header{};
    if (bytes == 0)
        return header;
    if (data[0] != 0) {
        header.form = VEYR_FORM_SHORT_HEADER;
        header.type = data[0];
        header.length = 1;
        return header;
    }
    if (bytes < VEYR_LONG_HEADER_BYTES)
        return header;
    const uint32_t length = ReadLe16(data + 2);
    // Callers rely on this range: Route computes bytes - length and data + length without another
    // check. With 20 bytes received and a length of 16, bytes 12 to 15 are skipped and 4 bytes of
    // user data follow.
    if (length < VEYR_LONG_HEADER_BYTES || length > bytes)
        return header;
    header.form = VEYR_FORM_LONG_HEADER;
    header.type = data[1];
    header.length = length;
    header.qualifier1 = ReadLe32(data + 4);
    header.qualifier2 = ReadLe32(data + 8);
    return header;
}

// ---- CVeyrSocket ---------------------------------------------------------------------------------

namespace VeyrSocket {

CVeyrSocket::CVeyrSocket() : m_createTime(CoreTimeGetMs()) {}

CVeyrSocket::~CVeyrSocket()
{
    {
        // The unlink must come before m_socket is released: while the socket is listed, the timer
        // may call Disconnect on it under this lock and needs m_socket alive. Outgoing sockets,
        // which were never listed, pass through here too, so Unlink has to accept an unlinked
        // link.
        CSyncLockScope scope(s_noDataLock.Get());
        m_noDataLink.Unlink();
    }
    if (m_socket != nullptr)
        m_socket->Release();
}

size_t CVeyrSocket::NoDataLinkOffset()
{
    return CalcLinkOffset(&CVeyrSocket::m_noDataLink);
}

CVeyrSocket* CVeyrSocket::Create(IVeyrSocketNotify* notify, uint32_t type)
{
    auto* socket = new (MEM_BASIC_ALLOC(sizeof(CVeyrSocket), false)) CVeyrSocket;
    socket->m_notify = notify;
    // Only the low byte is kept, as the type is one byte in the connection header: 0x105 becomes
    // 5.
    socket->m_type = type & 0xFF;
    return socket;
}

// m_notify stays null, which is how OnRead recognizes a socket still to be routed. The addresses
// are copied because OnAccept needs them only later, when the first bytes arrive.
CVeyrSocket* CVeyrSocket::CreateAccepted(ISocket* socket, const NetAddress* addresses)
{
    CORE_ASSERT(socket);
    auto* created = new (MEM_BASIC_ALLOC(sizeof(CVeyrSocket), false)) CVeyrSocket;
    socket->AddRef();
    created->m_socket = socket;
    created->m_addresses[0] = addresses[0];
    created->m_addresses[1] = addresses[1];
    return created;
}

uint32_t CVeyrSocket::Release()
{
    CORE_ASSERT_MSG(m_refCount.load() != 0, "m_refCount.count");
    // The count is kept in a local because the object may be gone by the return. Memory came from
    // MEM_BASIC_ALLOC with placement new, so the destructor is called explicitly and MemBasicFree
    // replaces delete.
    const uint32_t count = --m_refCount;
    if (count == 0) {
        this->~CVeyrSocket();
        MemBasicFree(this);
    }
    return count;
}

uint32_t CVeyrSocket::AddRef()
{
    return ++m_refCount;
}

uint32_t CVeyrSocket::GetRefCount() const
{
    return m_refCount.load();
}

void CVeyrSocket::Disconnect()
{
    CORE_ASSERT_MSG(m_socket, "m_socket");
    CORE_ASSERT_MSG(!m_noDataLink.IsLinked(), "!m_noDataLink.IsLinked()");
    m_socket->Disconnect();
}

void CVeyrSocket::SetNoDelay(bool nagle)
{
    CORE_ASSERT_MSG(m_socket, "m_socket");
    m_socket->SetNoDelay(nagle);
}

bool CVeyrSocket::Send(uint32_t count, const SocketBuffer* buffers)
{
    CORE_ASSERT_MSG(m_socket, "m_socket");
    if (m_filter != nullptr)
        return m_filter->Send(m_socket, count, buffers);
    return m_socket->Send(count, buffers);
}

bool CVeyrSocket::Send(uint32_t bytes, const void* data)
{
    CORE_ASSERT_MSG(m_socket, "m_socket");
    if (m_filter != nullptr) {
        // A filter takes only the list form, so the single block is wrapped as a list of one. The
        // descriptor lives on this stack frame and is valid only during the call.
        const SocketBuffer buffer{bytes, data};
        return m_filter->Send(m_socket, 1, &buffer);
    }
    return m_socket->Send(bytes, data);
}

bool CVeyrSocket::SendWithNotify(ISocketSendNotify* notify, uint32_t bytes, const void* data)
{
    CORE_ASSERT_MSG(m_socket, "m_socket");
    // The caller's buffer goes out as it is: a filter could not transform it.
    CORE_ASSERT_MSG(!m_filter, "!m_filter");
    return m_socket->SendWithNotify(notify, bytes, data);
}

bool CVeyrSocket::Duplicate(TFArray<uint8_t>* info, uint32_t processId)
{
    CORE_ASSERT_MSG(m_socket, "m_socket");
    return m_socket->Duplicate(info, processId);
}

void CVeyrSocket::Close()
{
    CORE_ASSERT_MSG(m_socket, "m_socket");
    m_socket->Close();
}

// The notify is not reference counted, so its owner must keep it alive until the socket has
// reported its end or another notify is set.
void CVeyrSocket::SetNotify(IVeyrSocketNotify* notify)
{
    CORE_ASSERT_MSG(notify, "notify");
    m_notify = notify;
}

// Call SetNotify first if the filter is to be attached with the new notify. m_filter is set before
// Attach runs, so data sent through this socket from within Attach already passes through the
// filter.
void CVeyrSocket::SetFilter(IVeyrSocketFilter* filter)
{
    CORE_ASSERT_MSG(filter, "filter");
    if (m_filter != nullptr)
        m_filter->Release();
    m_filter = filter;
    filter->Attach(this, m_notify, m_socket);
}

VeyrConnectInfo CVeyrSocket::MakeConnectInfo(const NetAddress* addresses) const
{
    VeyrConnectInfo info;
    info.remote = addresses[0];
    info.local = addresses[1];
    info.type = m_type;
    return info;
}

bool CVeyrSocket::OnConnect(ISocket* socket, const NetAddress* addresses)
{
    CORE_ASSERT_MSG(!m_socket, "!m_socket");
    socket->AddRef();
    // Stored before the notify is called, so that the user can already send from within OnConnect.
    m_socket = socket;
    const VeyrConnectInfo info = MakeConnectInfo(addresses);
    CORE_ASSERT_MSG(m_notify, "m_notify");
    return m_notify->OnConnect(this, &info);
}

void CVeyrSocket::OnConnectFailed(const NetAddress* addresses)
{
    const VeyrConnectInfo info = MakeConnectInfo(addresses);
    CORE_ASSERT_MSG(m_notify, "m_notify");
    m_notify->OnConnectFailed(&info);
    // May destroy this object, so it must stay the last statement.
    Release();
}

void CVeyrSocket::OnDisconnect(ISocket*)
{
    // The filter drops its own reference in its OnDisconnect; the pointer
    // is cleared first so that nothing reaches the filter afterwards.
    IVeyrSocketFilter* filter = m_filter;
    m_filter = nullptr;
    if (m_notify != nullptr) {
        if (filter != nullptr)
            filter->OnDisconnect(m_notify, this);
        else
            m_notify->OnDisconnect(this);
    } else if (filter != nullptr) {
        // Without a notify the filter cannot be told; its reference is still ours.
        filter->Release();
    }
    // Drops the platform's reference and may destroy the object. m_socket is left set until the
    // destructor, so a user holding its own reference does not meet a null pointer.
    Release();
}

// Needs m_notify to be set: OnRead checks it and Route assigns it before calling.
bool CVeyrSocket::DeliverData(uint32_t bytes, uint8_t* data, uint32_t* consumed)
{
    if (m_filter != nullptr)
        return m_filter->OnData(m_notify, this, bytes, data, consumed);
    return m_notify->OnData(this, bytes, data, consumed);
}

bool CVeyrSocket::OnRead(ISocket*, uint32_t bytes, uint8_t* data, uint32_t* processed)
{
    // Outgoing sockets get their notify from Create and skip routing; an accepted one is routed
    // until Route finds a listener and sets m_notify.
    if (m_notify != nullptr)
        return DeliverData(bytes, data, processed);
    return Route(bytes, data, processed);
}

// *processed adds up the header, what OnAccept used and what DeliverData used. With 40 bytes, a
// 16-byte header and 10 bytes used by OnAccept, it reaches 26; the other 14 are delivered from
// data + 26.
bool CVeyrSocket::Route(uint32_t bytes, uint8_t* data, uint32_t* processed)
{
    const VeyrConnectionHeader header = VeyrSocketParseHeader(bytes, data);
    *processed = header.length;
    if (header.form == VEYR_FORM_NONE)
        return false;
    IVeyrSocketNotify* notify = nullptr;
    IRefCount* listener =
        VsStandaloneFind(header.form, header.type, header.qualifier1, header.qualifier2, 0, &notify);
    // The socket is still on the no-data list at this point, so the timer continues to cover a
    // connection without a listener.
    if (listener == nullptr)
        return false;
    // Set before OnAccept, which usually replaces it through SetNotify; assigning it later would
    // overwrite that choice. If OnAccept sets none, the listener's notify receives the later
    // events.
    m_notify = notify;
    {
        // Done before OnAccept, so that the listener may call Disconnect without tripping its
        // assertion and the timer can no longer close the socket.
        CSyncLockScope scope(s_noDataLock.Get());
        m_noDataLink.Unlink();
    }

    uint32_t used = 0;
    VeyrAcceptInfo info;
    info.addresses[0] = m_addresses[0];
    info.addresses[1] = m_addresses[1];
    info.qualifier1 = header.qualifier1;
    info.qualifier2 = header.qualifier2;
    info.port = m_port;
    info.type = header.type;
    info.bytes = bytes - header.length;
    info.data = data + header.length;
    info.consumed = &used;
    bool result = notify->OnAccept(this, &info);
    if (result) {
        CORE_ASSERT_MSG(used <= info.bytes, "used <= info.bytes");
        *processed += used;
        if (*processed < bytes) {
            uint32_t more = 0;
            // DeliverData reads m_notify and m_filter afresh, so a notify or filter installed
            // during OnAccept already gets these bytes.
            result = DeliverData(bytes - *processed, data + *processed, &more);
            *processed += more;
        }
    }
    // The reference from VsStandaloneFind is held across both callbacks and dropped only here.
    listener->Release();
    return result;
}

} // namespace VeyrSocket

// ---- Functions ---------------------------------------------------------------------------------

void VeyrSocketConnect(uint32_t* connectId, const NetAddress& remote, IVeyrSocketNotify* notify,
                       uint32_t initialBytes, const void* initialData, const NetAddress* localAddress,
                       uint32_t timeoutMs, uint16_t localPort, uint32_t sendBufferBytes, uint32_t recvBufferBytes)
{
    // The creation reference passes to the platform with the SocketConnect call, so nothing is
    // released here.
    CVeyrSocket* socket = CVeyrSocket::Create(notify, VeyrSocketConnectionType(initialBytes, initialData));
    SocketConnect(connectId, remote, socket, initialBytes, initialData, timeoutMs, localAddress, localPort,
                  sendBufferBytes, recvBufferBytes, 0);
}

void VeyrSocketListen(uint32_t form, uint32_t type, IVeyrSocketNotify* notify, uint32_t qualifier1,
                      uint32_t qualifier2, const char16_t* name)
{
    VsStandaloneRegister(form, type, notify, qualifier1, qualifier2, name);
}

void VeyrSocketStopListen(IVeyrSocketNotify* notify, uint32_t form, uint32_t type, uint32_t qualifier1,
                          uint32_t qualifier2, const char16_t* name)
{
    VsStandaloneRemove(notify, form, type, qualifier1, qualifier2, name);
}

// The return value tells whether a listener was found, *result whether it accepted: a refusal
// gives true with *result false. Unlike Route, this leaves the socket's notify for OnAccept to set
// and info->consumed for the caller to evaluate.
bool VeyrSocketRouteAccepted(bool* result, IVeyrSocket* socket, uint32_t form, const VeyrAcceptInfo* info)
{
    IVeyrSocketNotify* notify = nullptr;
    IRefCount* listener = VsStandaloneFind(form, info->type, info->qualifier1, info->qualifier2, 0, &notify);
    if (listener == nullptr) {
        *result = false;
        return false;
    }
    *result = notify->OnAccept(socket, info);
    listener->Release();
    return true;
}

ISocketNotify* VeyrSocketAccept(ISocket* socket, const NetAddress* addresses)
{
    CVeyrSocket* created = CVeyrSocket::CreateAccepted(socket, addresses);
    {
        // Linked before the timer is armed, so that a run that comes soon finds the socket instead
        // of an empty list and a reason to cancel.
        CSyncLockScope scope(s_noDataLock.Get());
        s_noDataList.InsertTail(created);
    }
    // A timer already due earlier (for an older socket) stays as it is.
    StsTimerSet(NoDataTimer(), static_cast<int32_t>(VEYR_NO_DATA_TIMEOUT_MS), true);
    return created;
}

IStsTimerNotify* VeyrSocketNoDataTimer()
{
    return NoDataTimer();
}

uint32_t VeyrSocketNoDataCount()
{
    // Held for the whole walk, since sockets are linked and unlinked on other threads; the count
    // may be outdated once it is returned.
    CSyncLockScope scope(s_noDataLock.Get());
    uint32_t count = 0;
    for (CVeyrSocket* socket = s_noDataList.Head(); socket != nullptr; socket = s_noDataList.Next(socket))
        ++count;
    return count;
}
