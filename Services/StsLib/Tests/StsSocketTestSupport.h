// Helpers of the socket-manager and port tests: a recording socket factory
// and notify, a loopback server on the platform's listener, and a fixture
// that runs the timer system on the Host's manual clock.
#pragma once

#include "Services/StsLib/StsSocket.h"

#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeSocket.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Services/StsLib/StsTimer.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ststest {

using coretest::Eventually;

inline StsAddressEntry Entry(uint32_t ipv4, uint16_t port)
{
    StsAddressEntry entry{};
    AddressFromIPv4(ipv4, port, &entry.address);
    return entry;
}

// A timer that only counts its runs: a probe due now has run once every
// timer due by now has been dispatched.
class CProbeTimer final : public IStsTimerNotify {
public:
    ~CProbeTimer() override { StsTimerStop(this); }
    int32_t OnTimer() override
    {
        ++runs;
        return STS_TIMER_CANCEL;
    }
    std::atomic<int> runs{0};
};

inline void Sync()
{
    CProbeTimer probe;
    StsTimerSet(&probe, 0, false);
    ASSERT_TRUE(Eventually([&] { return probe.runs.load() == 1; }));
}

// A loopback port that refuses connections: a socket bound to it that
// never listens holds it for the rest of the run, so no other program can
// start listening there.
inline uint16_t RefusingPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t bytes = sizeof(address);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &bytes), 0);
    return ntohs(address.sin_port);
}

struct Attempt {
    StsAddressEntry entry;
    uint32_t tick;
};

class CTestFactory;

// Records what the socket reports; starts every attempt with connection type 7.
class CTestNotify final : public IStsSocketNotify {
public:
    CTestNotify(CTestFactory* factory, IStsSocket* socket) : m_factory(factory), m_socket(socket) {}
    bool OnData(const StsSocketData* data) override;
    void OnDisconnected() override;
    void Destroy() override;
    void OnConnected() override;
    void OnConnectFailed() override;
    void OnKeepAlive() override;
    void OnConnectNeeded() override;

private:
    CTestFactory* m_factory;
    IStsSocket* m_socket;   // the socket's first reference
};

class CTestFactory final : public IStsSocketFactory {
public:
    IStsSocketNotify* CreateNotify(IStsSocket* socket) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lastSocket = socket;
        return new CTestNotify(this, socket);
    }

    std::vector<Attempt> Attempts()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_attempts;
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_received;
    }
    // The reference count of the socket made last (1 while no event runs on it).
    uint32_t LastSocketRefs()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lastSocket != nullptr ? m_lastSocket->GetRefCount() : 0;
    }
    int Failures() const { return failures.load(); }
    int Connects() const { return connects.load(); }
    int Disconnects() const { return disconnects.load(); }
    int Destroyed() const { return destroyed.load(); }
    int KeepAlives() const { return keepAlives.load(); }

    uint32_t failDelayMs = 0;   // the clock advances this much before a failure is reported
    uint8_t connectionType = 7;   // the one byte each attempt sends first
    std::atomic<int> failures{0}, connects{0}, disconnects{0}, destroyed{0}, keepAlives{0};

private:
    friend class CTestNotify;
    std::mutex m_mutex;
    std::vector<Attempt> m_attempts;
    std::string m_received;
    IStsSocket* m_lastSocket = nullptr;
};

inline bool CTestNotify::OnData(const StsSocketData* data)
{
    std::lock_guard<std::mutex> guard(m_factory->m_mutex);
    m_factory->m_received.append(reinterpret_cast<const char*>(data->data), data->bytes);
    *data->consumed = data->bytes;
    return true;
}
inline void CTestNotify::OnDisconnected()
{
    ++m_factory->disconnects;
}
inline void CTestNotify::Destroy()
{
    {
        std::lock_guard<std::mutex> guard(m_factory->m_mutex);
        if (m_factory->m_lastSocket == m_socket)
            m_factory->m_lastSocket = nullptr;
    }
    ++m_factory->destroyed;
    m_socket->Release();
    delete this;
}
inline void CTestNotify::OnConnected()
{
    ++m_factory->connects;
}
inline void CTestNotify::OnConnectFailed()
{
    if (m_factory->failDelayMs != 0)
        HostClockAdvance(m_factory->failDelayMs);
    ++m_factory->failures;
}
inline void CTestNotify::OnKeepAlive()
{
    ++m_factory->keepAlives;
}
inline void CTestNotify::OnConnectNeeded()
{
    {
        std::lock_guard<std::mutex> guard(m_factory->m_mutex);
        m_factory->m_attempts.push_back({m_socket->Address(), CoreTimeGetMs()});
    }
    const uint8_t type = m_factory->connectionType;
    m_socket->Continue(1, &type);
}

// A loopback server on every address: keeps each accepted connection,
// collects what arrives, and sends or disconnects on request. It is the
// notify of every connection it accepted, so it outlives them: its end
// waits for each one's OnDisconnect, the last call the socket makes on it.
class CTestServer final : public ISocketAcceptNotify, public ISocketNotify {
public:
    CTestServer()
    {
        EXPECT_TRUE(ListenerCreate(0, this, &m_listener, 0, 0, nullptr, 0));
        m_port = m_listener->GetPort();
    }
    ~CTestServer()
    {
        if (HostClockIsManual())
            HostClockUseSystem();   // closing a listener waits on the clock
        m_listener->Close();
        m_listener->Release();
        std::vector<ISocket*> sockets;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            sockets.swap(m_sockets);
        }
        for (ISocket* socket : sockets) {
            socket->Disconnect();
            socket->Release();
        }
        std::unique_lock<std::mutex> guard(m_mutex);
        EXPECT_TRUE(m_changed.wait_for(guard, std::chrono::milliseconds(kvtest::kWaitMs), [&] { return m_connected == 0; }))
            << m_connected << " accepted connections never ended";
    }

    uint16_t Port() const { return m_port; }
    int Accepted()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return static_cast<int>(m_sockets.size());
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_received;
    }
    // The last accepted connection sends text; the server's accept may still
    // be on its way when the client side already counts as connected.
    void SendToLast(const std::string& text)
    {
        ASSERT_TRUE(Eventually([&] { return Accepted() > 0; }));
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sockets.back()->Send(static_cast<uint32_t>(text.size()), text.data());
    }
    // The last accepted connection is disconnected (waiting for its accept).
    void DisconnectLast()
    {
        ASSERT_TRUE(Eventually([&] { return Accepted() > 0; }));
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sockets.back()->Disconnect();
    }

    ISocketNotify* OnAccept(ISocket* socket, const NetAddress*) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        socket->AddRef();
        m_sockets.push_back(socket);
        ++m_connected;
        return this;
    }
    void OnListenerClosed() override {}
    bool OnConnect(ISocket*, const NetAddress*) override { return true; }
    void OnConnectFailed(const NetAddress*) override {}
    void OnDisconnect(ISocket*) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        --m_connected;
        m_changed.notify_all();
    }
    bool OnRead(ISocket*, uint32_t bytes, uint8_t* data, uint32_t* processed) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_received.append(reinterpret_cast<const char*>(data), bytes);
        *processed = bytes;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    IListener* m_listener = nullptr;
    uint16_t m_port = 0;
    std::vector<ISocket*> m_sockets;
    int m_connected = 0;   // accepted connections whose OnDisconnect has not come
    std::string m_received;
};

// Keeps a reference to the last socket it saw.
class CRecordingEnum final : public IStsSocketEnum {
public:
    void OnSocket(const StsAddressEntry* address, IStsSocketNotify*, IStsSocket* socket) override
    {
        seen.push_back(*address);
        if (lastSocket != nullptr)
            lastSocket->Release();
        socket->AddRef();
        lastSocket = socket;
    }
    ~CRecordingEnum()
    {
        if (lastSocket != nullptr)
            lastSocket->Release();
    }
    std::vector<StsAddressEntry> seen;
    IStsSocket* lastSocket = nullptr;
};

// The platform and the timer system on the manual clock.
class StsSocketFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformInit();
        ThreadSetThreadsReady(true);
        HostClockUseManual(1000000);
        StsTimerStart();
    }
    void TearDown() override
    {
        StsTimerShutdown();
        if (HostClockIsManual())
            HostClockUseSystem();
    }
    static void StopAndDelete(CStsSocketManager* manager)
    {
        manager->Stop();
        EXPECT_TRUE(Eventually([&] { return manager->QueryStopped(); }));
        manager->Delete();
    }

    CTestFactory m_factory;
};

} // namespace ststest
