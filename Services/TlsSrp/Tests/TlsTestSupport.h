// A TLS-SRP login over a loopback connection of the socket service, for
// tests against a real TLS server on 127.0.0.1.
//
// CTlsLogin is the connection's user and the TLS socket's owner, as the
// authentication client is: on connect it creates the TLS socket, installs
// it as the connection's filter, offers the SRP suites (password or hash
// login), writes the early data (buffered until the handshake completes)
// and starts the handshake. It answers OnError with SendAlert and
// OnReadyToFinish with StartExtensionEvents, and records what happens as
// text lines: "connect", "connect failed", "alert L D", "error L D",
// "complete", "disconnect". Received plain bytes are collected in Data().
#pragma once

#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeRandom.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/Tests/HostPyServer.h"
#include "Services/Tls/TlsClient.h"
#include "Services/TlsSrp/TlsSrp.h"
#include "Services/VeyrSocket/VeyrSocket.h"
#include "TestSupport/KvWait.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tlssrptest {

using coretest::Eventually;

// Starts the platform's socket layer and threads (once per process is enough).
inline void StartPlatform()
{
    PlatformInit();
    ThreadSetThreadsReady(true);
}

struct TlsLoginOptions {
    std::string login = "alice";
    std::string password = "password123";
    std::vector<uint8_t> hash;            // when not empty: a hash login with these bytes
    std::string early;                    // written before the handshake completes
    TlsRandomSource random = CoreRandomFill;
    bool nagle = true;                    // false switches the Nagle delay off
};

class CTlsLogin final : public IVeyrSocketNotify, public ITlsNotify {
public:
    explicit CTlsLogin(TlsLoginOptions options) : m_options(std::move(options)) {}
    // Ends a connection that is still open (a test that stopped early).
    ~CTlsLogin() override { Disconnect(); }
    CTlsLogin(const CTlsLogin&) = delete;
    CTlsLogin& operator=(const CTlsLogin&) = delete;

    // Connects to 127.0.0.1:port (no initial bytes).
    void Connect(uint16_t port)
    {
        NetAddress remote;
        AddressFromIPv4(0x7F000001, port, &remote);
        uint32_t id = 0;
        VeyrSocketConnect(&id, remote, this, 0, nullptr, nullptr, 0, 0, 0, 0);
    }

    // Waits (up to the tests' wait limit) until a line equal to event was recorded.
    bool WaitFor(const std::string& event)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kvtest::kWaitMs), [&] {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }
    // Waits (up to the tests' wait limit) until the received plain bytes equal text.
    bool WaitForData(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kvtest::kWaitMs), [&] { return m_data == text; });
    }
    bool Saw(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::string Data()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    // The suite the server chose (read once the handshake is complete).
    uint16_t CipherSuite()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_suite;
    }
    // Writes text through the connection (and so through TLS).
    bool Send(const std::string& text)
    {
        IVeyrSocket* socket = Socket();
        return socket != nullptr && socket->Send(static_cast<uint32_t>(text.size()), text.data());
    }
    // Ends the connection; waits for its "disconnect".
    void Disconnect()
    {
        if (IVeyrSocket* socket = Socket()) {
            socket->Disconnect();
            WaitFor("disconnect");
        }
    }
    IVeyrSocket* Socket()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_socket;
    }

    // IVeyrSocketNotify.
    bool OnConnect(IVeyrSocket* socket, const VeyrConnectInfo*) override
    {
        CTlsClientSocket* tls = TlsClientSocketCreate(this, m_options.random);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_socket = socket;
            m_tls = tls;
        }
        if (!m_options.nagle)
            socket->SetNoDelay(false);
        socket->SetFilter(tls->GetFilter());
        if (m_options.hash.empty())
            TlsSrpClientSetup(tls, m_options.login.c_str(), m_options.password.c_str(), m_options.random);
        else
            TlsSrpClientSetupHash(tls, m_options.login.c_str(), m_options.hash.data(),
                                  static_cast<uint32_t>(m_options.hash.size()), m_options.random);
        if (!m_options.early.empty())
            socket->Send(static_cast<uint32_t>(m_options.early.size()), m_options.early.data());
        Add("connect");
        tls->StartHandshake();
        return true;
    }
    void OnConnectFailed(const VeyrConnectInfo*) override { Add("connect failed"); }
    bool OnAccept(IVeyrSocket*, const VeyrAcceptInfo*) override { return false; }
    void OnListenStopped() override {}
    void OnDisconnect(IVeyrSocket*) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_socket = nullptr;
            m_tls = nullptr;   // the TLS socket destroys itself after this call
        }
        Add("disconnect");
    }
    bool OnData(IVeyrSocket*, uint32_t bytes, uint8_t* data, uint32_t* consumed) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_data.append(reinterpret_cast<const char*>(data), bytes);
        }
        m_changed.notify_all();
        *consumed = bytes;
        return true;
    }

    // ITlsNotify.
    void OnAlert(uint8_t level, uint8_t description) override
    {
        Add("alert " + std::to_string(level) + " " + std::to_string(description));
    }
    void OnError(uint8_t level, uint8_t description) override
    {
        Add("error " + std::to_string(level) + " " + std::to_string(description));
        Tls()->SendAlert(level, description);
    }
    void OnReadyToFinish() override { Tls()->StartExtensionEvents(); }
    void OnHandshakeComplete() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_suite = m_tls->GetCipherSuite();
        }
        Add("complete");
    }

private:
    CTlsClientSocket* Tls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tls;
    }
    void Add(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
        }
        m_changed.notify_all();
    }

    TlsLoginOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    IVeyrSocket* m_socket = nullptr;
    CTlsClientSocket* m_tls = nullptr;
    std::vector<std::string> m_events;
    std::string m_data;
    uint16_t m_suite = 0;
};

// GnuTLS's gnutls-serv as an echo server for TLS-SRP on a free loopback
// port, with a verifier made by srptool for one user in the 1024-bit group
// of RFC 5054. priority is a GnuTLS priority string (it picks the suite).
// The server is stopped when the object goes.
class CGnutlsSrpServer {
public:
    CGnutlsSrpServer(const std::string& user, const std::string& password, const std::string& priority)
        : m_server(HostPyServer::Raw{Script(user, password, priority)})
    {
    }
    // The port gnutls-serv listens on; 0 when it could not be started.
    uint16_t Port() const { return m_server.Port(); }
    // Stops the server; what the script printed after the port: errors and
    // the end of the server's log.
    std::string Finish() { return m_server.Finish(); }

    // Priority strings for the two published SRP suites.
    static std::string Aes256() { return kPriority + ":-CIPHER-ALL:+AES-256-CBC"; }
    static std::string Aes128() { return kPriority + ":-CIPHER-ALL:+AES-128-CBC"; }

private:
    static inline const std::string kPriority = "NORMAL:-KX-ALL:+SRP:-VERS-ALL:+VERS-TLS1.2:-MAC-ALL:+SHA1";

    static std::string Script(const std::string& user, const std::string& password, const std::string& priority)
    {
        return "import os, socket, subprocess, sys, time\n"
               "stop = sys.argv[1]\n"
               "d = os.path.dirname(stop)\n"
               "N = int('EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B'\n"
               "        '4813D692C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B29'\n"
               "        '7BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3', 16)\n"
               "A = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./'\n"
               "def sb64(n):\n"
               "    s = ''\n"
               "    while n:\n"
               "        s = A[n & 63] + s\n"
               "        n >>= 6\n"
               "    return s\n"
               "conf = os.path.join(d, 'tpasswd.conf')\n"
               "pw = os.path.join(d, 'tpasswd')\n"
               "open(conf, 'w').write('1:%s:2\\n' % sb64(N))\n"
               // The SHA-1 SRP client hashes the salt as the number it encodes (a
               // leading zero byte is not hashed) while GnuTLS hashes its bytes:
               // keep making verifiers until the 16-byte salt starts non-zero.
               "def unb64(t):\n"
               "    n = 0\n"
               "    for c in t:\n"
               "        n = n * 64 + A.index(c)\n"
               "    return n\n"
               "for attempt in range(64):\n"
               "    open(pw, 'w').close()\n"
               "    r = subprocess.run(['srptool', '--passwd', pw, '--passwd-conf', conf, '-u', '" + user +
               "', '-i', '1', '-s', '16'],\n"
               "                       input=b'" + password + "\\n', capture_output=True)\n"
               "    if r.returncode != 0:\n"
               "        print(0, flush=True); print('srptool failed', r.stderr); sys.exit(0)\n"
               "    if unb64(open(pw).read().split(':')[2]) >= 1 << 120:\n"
               "        break\n"
               "s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()\n"
               "p = subprocess.Popen(['gnutls-serv', '-p', str(port), '--echo', '-a', '--srppasswd', pw,\n"
               "                      '--srppasswdconf', conf, '--priority', '" + priority + "'],\n"
               "                     stdout=open(os.path.join(d, 'serv.log'), 'w'), stderr=subprocess.STDOUT)\n"
               "def listening():\n"
               "    for name in ('/proc/net/tcp', '/proc/net/tcp6'):\n"
               "        try:\n"
               "            for line in open(name).readlines()[1:]:\n"
               "                f = line.split()\n"
               "                if int(f[1].split(':')[1], 16) == port and f[3] == '0A':\n"
               "                    return True\n"
               "        except OSError:\n"
               "            pass\n"
               "    return False\n"
               "end = time.time() + 10\n"
               "while not listening() and p.poll() is None and time.time() < end:\n"
               "    time.sleep(0.01)\n"
               "print(port if listening() else 0, flush=True)\n"
               "end = time.time() + 120\n"
               "while not os.path.exists(stop) and p.poll() is None and time.time() < end:\n"
               "    time.sleep(0.02)\n"
               "if p.poll() is not None:\n"
               "    print('gnutls-serv ended early', p.returncode)\n"
               "p.terminate()\n"
               "p.wait()\n"
               "print(open(os.path.join(d, 'serv.log')).read()[-4000:])\n";
    }

    HostPyServer m_server;
};

} // namespace tlssrptest
