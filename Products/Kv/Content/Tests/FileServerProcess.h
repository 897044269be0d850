// The scripted Python file server (file_server.py) as a process with its
// control port, a temporary folder and a few loopback helpers; used by the
// download service's tests and its benchmark.
#pragma once

#include "Base/platform/Tests/ExeTestSupport.h"
#include "Host/Tests/HostPyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace content {

// 127.0.0.n in network order.
inline uint32_t Loopback(uint32_t n)
{
    return htonl(0x7F000000u | n);
}

// Reads the whole file unformatted. A file that cannot be opened gives an empty vector, just as an
// empty file does.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary folder removed with its object.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("kv-content-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        // The overload with an error code reports a failed removal instead of throwing, since an
        // exception leaving a destructor would end the test process.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would hold the same path, and the first of the two to go would remove the folder
    // under the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The scripted file server with a JSON configuration (see file_server.py).
class FileServer {
public:
    // Runs the script through a small Python wrapper that keeps its own first argument and adds
    // config as the second. The raw triple-quoted literal passes JSON quotes and backslashes
    // unchanged, so config must not contain three single quotes in a row.
    explicit FileServer(const std::string& config)
        : m_server(HostPyServer::Raw {std::string("import runpy, sys\nscript = '" KV_SOURCE_DIR
                                                  "/Products/Kv/Content/Tests/file_server.py'\n"
                                                  "sys.argv = [script, sys.argv[1], r'''") +
                                      config + "''']\nrunpy.run_path(script, run_name='__main__')\n"})
    {
        // Without a port m_control stays -1: Ok() is false and each Command returns no lines.
        if (m_server.Port() == 0)
            return;
        m_control = socket(AF_INET, SOCK_STREAM, 0);
        // Bounds each recv to 20 s, so a server that stops answering ends Command instead of
        // hanging the test.
        timeval timeout {20, 0};
        setsockopt(m_control, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_server.Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_control, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_control);
            m_control = -1;
        }
    }
    ~FileServer()
    {
        if (m_control >= 0)
            close(m_control);
    }
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    bool Ok() const { return m_control >= 0; }

    // The reply lines of a control request (JSON text).
    std::vector<std::string> Command(const std::string& request)
    {
        // A reply is a run of lines closed by a line holding just a dot: "a", "b", "." gives {"a",
        // "b"}. If the connection fails or times out midway, the lines read so far are returned.
        std::vector<std::string> lines;
        if (m_control < 0)
            return lines;
        // The newline ends the request, so the JSON text itself has to stay on one line.
        const std::string line = request + "\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could kill the test process.
        if (send(m_control, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return lines;
        for (;;) {
            const size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                std::string reply = m_pending.substr(0, end);
                // One recv may bring several lines or part of one, so only the finished line is
                // taken out and the rest waits for the next pass.
                m_pending.erase(0, end + 1);
                if (reply == ".")
                    return lines;
                lines.push_back(reply);
                continue;
            }
            char buffer[65536];
            const ssize_t n = recv(m_control, buffer, sizeof buffer, 0);
            if (n <= 0)
                return lines;
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }
    std::string Reply(const std::string& request)
    {
        const std::vector<std::string> lines = Command(request);
        // An empty string stands both for a failed command and for a reply without lines.
        return lines.empty() ? std::string() : lines[0];
    }

    // The ports of instance i.
    std::vector<uint16_t> Ports(size_t i)
    {
        std::vector<uint16_t> ports;
        const std::vector<std::string> lines = Command(R"({"cmd": "ports"})");
        if (i >= lines.size())
            return ports;
        std::istringstream words(lines[i]);
        std::string host;
        words >> host;
        for (unsigned port; words >> port;)
            ports.push_back(static_cast<uint16_t>(port));
        return ports;
    }
    uint16_t Port(size_t i) { return Ports(i).empty() ? 0 : Ports(i)[0]; }

    std::vector<std::string> Transcript() { return Command(R"({"cmd": "transcript"})"); }
    // The transcript lines that begin with prefix.
    std::vector<std::string> Lines(const std::string& prefix)
    {
        // Fetches the transcript anew on each call. The match is plain text, so "info 1" also
        // takes in "info 10"; a trailing space in the prefix keeps them apart.
        std::vector<std::string> out;
        for (const std::string& line : Transcript())
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }
    size_t Count(const std::string& prefix) { return Lines(prefix).size(); }
    // Waits until at least n transcript lines begin with prefix.
    bool WaitLines(const std::string& prefix, size_t n = 1, int limitMs = 20000)
    {
        // Counts matching lines already in the transcript too, so waiting for a new one takes the
        // earlier count plus one, as RoundTrip does with "held".
        return WaitUntil([&] { return Count(prefix) >= n; }, limitMs);
    }

    // A message of instance i's newest connection (see "message"), sent.
    void SendMessage(size_t i, const std::string& fields)
    {
        // The fields are pasted in as bare JSON members without braces, such as "type": 1, "body":
        // "00000000". The server builds the message and returns it as hex, which then goes out by
        // a second command.
        const std::string hex = Reply(R"({"cmd": "message", "inst": )" + std::to_string(i) + ", " + fields + "}");
        SendRaw(i, hex);
    }
    std::string BuildMessage(size_t i, const std::string& fields)
    {
        // Returns the hex without sending it, two characters per byte, so a test can cut the
        // message at even offsets and send the parts with SendRaw.
        return Reply(R"({"cmd": "message", "inst": )" + std::to_string(i) + ", " + fields + "}");
    }
    void SendRaw(size_t i, const std::string& hex)
    {
        // Reads the reply though it drops the text: left unread, it would be taken as the answer
        // to the next command.
        Reply(R"({"cmd": "raw", "inst": )" + std::to_string(i) + R"(, "hex": ")" + hex + R"("})");
    }
    void Simple(const std::string& cmd, size_t i)
    {
        Reply(R"({"cmd": ")" + cmd + R"(", "inst": )" + std::to_string(i) + "}");
    }

    std::string Finish() { return m_server.Finish(); }

private:
    HostPyServer m_server;
    int m_control = -1;
    // Bytes received but not yet split into lines; kept between commands because a recv can end
    // anywhere in a line.
    std::string m_pending;
};

} // namespace content
