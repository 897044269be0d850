// A TCP test server written in Python (asyncio) on 127.0.0.1, for the
// socket tests of the Host and of the executive. The test gives the body of
//   async def handle(reader, writer, index, state)
// (index counts the connections from 0; state is a dict shared by them);
// the server listens on a port the system chooses, reports it, serves
// `connections` connections and ends (or ends after 20 s). What the handler
// prints goes back to the test through Finish(). A Raw server is a whole
// script of the test's own; Finish creates the file named by its first
// argument, so such a script can end when told.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class HostPyServer {
public:
    HostPyServer(const std::string& handlerBody, int connections = 1)
    {
        Start(Script(handlerBody, connections));
    }
    // A whole script of its own: it prints its port first, and may end when
    // the file named by its first argument exists (Finish makes it).
    struct Raw {
        std::string script;
    };
    explicit HostPyServer(const Raw& raw) { Start(raw.script); }
    HostPyServer(const HostPyServer&) = delete;
    HostPyServer& operator=(const HostPyServer&) = delete;
    ~HostPyServer() { Finish(); }

    // The listening port, 0 when the server did not start.
    uint16_t Port() const { return port_; }

    // Waits for the server to end and returns what its handlers printed.
    std::string Finish()
    {
        if (pipe_ != nullptr) {
            std::ofstream(dir_ / "stop") << "stop";
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe_)) > 0)
                output_.append(buffer, n);
            pclose(pipe_);
            pipe_ = nullptr;
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
        return output_;
    }

private:
    void Start(const std::string& script)
    {
        namespace fs = std::filesystem;
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-pyserver-" + std::to_string(random()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "server.py") << script;
        const std::string command =
            "python3 '" + (dir_ / "server.py").string() + "' '" + (dir_ / "stop").string() + "'";
        pipe_ = popen(command.c_str(), "r");
        char line[64] = {};
        if (pipe_ != nullptr && std::fgets(line, sizeof line, pipe_) != nullptr)
            port_ = static_cast<uint16_t>(std::atoi(line));
    }

    static std::string Script(const std::string& body, int connections)
    {
        std::string script =
            "import asyncio, socket, struct, sys\n"
            "async def handle(reader, writer, index, state):\n";
        size_t start = 0;
        while (start < body.size()) {
            size_t end = body.find('\n', start);
            if (end == std::string::npos)
                end = body.size();
            script += "    " + body.substr(start, end - start) + "\n";
            start = end + 1;
        }
        script +=
            "async def main():\n"
            "    done = asyncio.Event()\n"
            "    state = {'events': {}}\n"
            "    counter = [0, 0]\n"
            "    async def serve(reader, writer):\n"
            "        index = counter[0]\n"
            "        counter[0] += 1\n"
            "        try:\n"
            "            await handle(reader, writer, index, state)\n"
            "        except Exception as e:\n"
            "            print('error', index, repr(e), flush=True)\n"
            "        finally:\n"
            "            writer.close()\n"
            "            counter[1] += 1\n"
            "            if counter[1] >= " + std::to_string(connections) + ":\n"
            "                done.set()\n"
            "    server = await asyncio.start_server(serve, '127.0.0.1', 0)\n"
            "    print(server.sockets[0].getsockname()[1], flush=True)\n"
            "    try:\n"
            "        await asyncio.wait_for(done.wait(), 20)\n"
            "    except asyncio.TimeoutError:\n"
            "        print('timeout', flush=True)\n"
            "    server.close()\n"
            "def event(state, name):\n"
            "    return state['events'].setdefault(name, asyncio.Event())\n"
            "asyncio.run(main())\n";
        return script;
    }

    std::filesystem::path dir_;
    FILE* pipe_ = nullptr;
    uint16_t port_ = 0;
    std::string output_;
};

// A listener whose accept queue is full, so connections to it stay pending.
inline HostPyServer::Raw HostPyFullBacklogServer()
{
    return {"import select, socket, sys, time, os\n"
            "srv = socket.socket()\n"
            "srv.bind(('127.0.0.1', 0))\n"
            "srv.listen(0)\n"
            "fillers = []\n"
            "for i in range(3):\n"
            "    c = socket.socket()\n"
            "    c.setblocking(False)\n"
            "    c.connect_ex(srv.getsockname())\n"
            "    fillers.append(c)\n"
            "# The queue is full once the first filler is connected; the others\n"
            "# stay pending.\n"
            "select.select([], fillers[:1], [], 10)\n"
            "print(srv.getsockname()[1], flush=True)\n"
            "end = time.time() + 20\n"
            "while not os.path.exists(sys.argv[1]) and time.time() < end:\n"
            "    time.sleep(0.01)\n"};
}
