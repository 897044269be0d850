// Fakes shared by the socket service's tests: a platform socket that records
// what reaches it, a counting filter that enciphers with a XOR key, and a
// recording notify whose answers the test chooses.
#pragma once

#include "Services/VeyrSocket/VeyrSocket.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veyrtest {

using coretest::Eventually;

inline NetAddress V4(uint32_t ipv4, uint16_t port)
{
    NetAddress a;
    AddressFromIPv4(ipv4, port, &a);
    return a;
}

// A long connection header: type, length field, qualifiers; at least 12
// bytes, padded with 0xEE up to the length field.
inline std::vector<uint8_t> LongHeader(uint8_t type, uint16_t length, uint32_t q1, uint32_t q2)
{
    std::vector<uint8_t> h = {0, type, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    for (uint32_t q : {q1, q2}) {
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<uint8_t>(q >> (8 * i)));
    }
    while (h.size() < length)
        h.push_back(0xEE);
    return h;
}

inline std::string Bytes(const uint8_t* data, uint32_t bytes)
{
    return std::string(reinterpret_cast<const char*>(data), bytes);
}

// A platform socket that records the calls it gets. The test owns it; the
// count it keeps shows the references the code under test holds.
class CFakePlatformSocket final : public ISocket {
public:
    ~CFakePlatformSocket() override = default;

    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(refs.load()); }
    void Disconnect() override { ++disconnects; }
    void SetNoDelay(bool nagle) override { noDelay.push_back(nagle); }
    bool Send(uint32_t count, const SocketBuffer* buffers) override
    {
        for (uint32_t i = 0; i < count; ++i)
            sent.append(static_cast<const char*>(buffers[i].data), buffers[i].bytes);
        ++sends;
        return true;
    }
    bool Send(uint32_t bytes, const void* data) override
    {
        const SocketBuffer buffer{bytes, data};
        return Send(1, &buffer);
    }
    bool SendWithNotify(ISocketSendNotify*, uint32_t bytes, const void* data) override
    {
        sent.append(static_cast<const char*>(data), bytes);
        ++notifySends;
        return true;
    }
    bool Duplicate(TFArray<uint8_t>*, uint32_t) override { return false; }
    void Close() override { ++closes; }
    void Reserved1() override {}
    void Reserved2() override {}

    std::atomic<int> refs{1};   // the test's own
    std::atomic<int> disconnects{0};
    int closes = 0;
    int sends = 0;
    int notifySends = 0;
    std::string sent;
    std::vector<bool> noDelay;
};

// A filter that XORs every byte with its key both ways and counts its calls.
// Release never deletes: the test owns the object.
class CCountingFilter final : public IVeyrSocketFilter {
public:
    explicit CCountingFilter(uint8_t key) : m_key(key) {}
    ~CCountingFilter() override = default;

    uint32_t Release() override
    {
        ++releases;
        return static_cast<uint32_t>(--refs);
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(refs.load()); }

    void Attach(IVeyrSocket* s, IVeyrSocketNotify* n, ISocket* p) override
    {
        ++attaches;
        socket = s;
        notify = n;
        platform = p;
    }
    bool Send(ISocket* p, uint32_t count, const SocketBuffer* buffers) override
    {
        ++sends;
        std::string out;
        for (uint32_t i = 0; i < count; ++i)
            out.append(static_cast<const char*>(buffers[i].data), buffers[i].bytes);
        for (char& c : out)
            c = static_cast<char>(c ^ m_key);
        return p->Send(static_cast<uint32_t>(out.size()), out.data());
    }
    bool OnData(IVeyrSocketNotify* n, IVeyrSocket* s, uint32_t bytes, uint8_t* data, uint32_t* consumed) override
    {
        ++datas;
        std::vector<uint8_t> plain(data, data + bytes);
        for (uint8_t& b : plain)
            b ^= m_key;
        uint32_t used = 0;
        const bool ok = n->OnData(s, bytes, plain.data(), &used);
        *consumed = used;
        return ok;
    }
    void OnDisconnect(IVeyrSocketNotify* n, IVeyrSocket* s) override
    {
        releasesBeforeDisconnect = releases.load();
        disconnectNotify = n;
        disconnectSocket = s;
        n->OnDisconnect(s);
        ++disconnects;
        Release();
    }

    std::atomic<int> refs{1};   // the reference handed to SetFilter
    std::atomic<int> releases{0};
    std::atomic<int> attaches{0};
    std::atomic<int> sends{0};
    std::atomic<int> datas{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> releasesBeforeDisconnect{-1};
    IVeyrSocket* socket = nullptr;
    IVeyrSocketNotify* notify = nullptr;
    ISocket* platform = nullptr;
    IVeyrSocketNotify* disconnectNotify = nullptr;
    IVeyrSocket* disconnectSocket = nullptr;

private:
    uint8_t m_key;
};

// What OnAccept was given.
struct AcceptRecord {
    VeyrAcceptInfo info;
    std::string data;   // the bytes after the header
    IVeyrSocket* socket;
};

// A notify that records every call. As a listener it takes each routed
// socket over (SetNotify, and SetFilter with acceptFilter when given),
// consumes acceptConsume of the bytes after the header and answers
// acceptResult; OnData consumes dataConsume bytes at most (all by default).
class CRecorder final : public IVeyrSocketNotify {
public:
    ~CRecorder() override
    {
        for (IVeyrSocket* s : m_held)
            s->Release();
    }

    bool OnConnect(IVeyrSocket* socket, const VeyrConnectInfo* info) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Hold(socket);
        m_connect = *info;
        m_events.push_back("connect");
        if (connectFilter != nullptr)
            socket->SetFilter(connectFilter);
        return connectResult;
    }
    void OnConnectFailed(const VeyrConnectInfo* info) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connect = *info;
        m_events.push_back("failed");
    }
    bool OnAccept(IVeyrSocket* socket, const VeyrAcceptInfo* info) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_accepts.push_back({*info, Bytes(info->data, info->bytes), socket});
        m_events.push_back("accept");
        EXPECT_EQ(*info->consumed, 0u);
        if (onAccept)
            onAccept();
        if (!acceptResult)
            return false;
        Hold(socket);
        socket->SetNotify(this);
        if (acceptFilter != nullptr)
            socket->SetFilter(acceptFilter);
        *info->consumed = acceptConsume < info->bytes ? acceptConsume : info->bytes;
        return true;
    }
    void OnListenStopped() override { ++stopped; }
    void OnDisconnect(IVeyrSocket*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back("disconnect");
    }
    bool OnData(IVeyrSocket* socket, uint32_t bytes, uint8_t* data, uint32_t* consumed) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        EXPECT_EQ(*consumed, 0u);
        const uint32_t take = bytes < dataConsume ? bytes : dataConsume;
        m_data.append(reinterpret_cast<char*>(data), take);
        m_offered.push_back(bytes);
        *consumed = take;
        if (echo && take != 0)
            socket->Send(take, data);
        return dataResult;
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    bool Saw(const std::string& event)
    {
        for (const std::string& e : Events()) {
            if (e == event)
                return true;
        }
        return false;
    }
    std::string Data()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_data;
    }
    std::vector<AcceptRecord> Accepts()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_accepts;
    }
    VeyrConnectInfo ConnectInfo()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_connect;
    }
    IVeyrSocket* Socket()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_last;
    }

    // Behaviour, set before use.
    bool holdSockets = true;   // keep a reference to each socket until destroyed
    bool connectResult = true;
    bool acceptResult = true;
    uint32_t acceptConsume = 0;
    uint32_t dataConsume = 0xFFFFFFFF;
    bool dataResult = true;
    bool echo = false;
    CCountingFilter* acceptFilter = nullptr;
    CCountingFilter* connectFilter = nullptr;
    std::function<void()> onAccept;

    std::atomic<int> stopped{0};

private:
    // Under the lock: remembers the socket (with a reference when holdSockets).
    void Hold(IVeyrSocket* socket)
    {
        m_last = socket;
        if (holdSockets) {
            socket->AddRef();
            m_held.push_back(socket);
        }
    }

    std::mutex m_lock;
    IVeyrSocket* m_last = nullptr;
    std::vector<IVeyrSocket*> m_held;
    std::vector<std::string> m_events;
    std::vector<AcceptRecord> m_accepts;
    std::vector<uint32_t> m_offered;
    std::string m_data;
    VeyrConnectInfo m_connect{};
};

} // namespace veyrtest
