// The network diagnostic run end to end: its dialog (headless), the six
// tests against loopback servers and stand-in tools, and the report file.
#include "Products/Kv/Session/Diag.h"
#include "Products/Kv/Session/DiagInternal.h"

#include "Host/HostDialog.h"
#include "Host/HostLookup.h"
#include "Host/HostShell.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostPyServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The Win32 command message, with which the cancel test presses the dialog's button without a
// user.
constexpr uint32_t kWmCommand = 0x0111;

// Each byte becomes one UTF-16 unit with no decoding, so the result is right for ASCII text alone.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Keeps the low byte of each unit, which suits the dialog's ASCII texts. The text must be non-null
// and end with a zero.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<char>(*text);
    return out;
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps carriage returns as they are on disk, since the line ends themselves are
    // under test. A file that does not exist yet reads as no text, so WaitForFile simply tries
    // again.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "a.b.c.d:port" right-aligned in 20 columns, as the connect lines show it.
std::string ConnectLine(const std::string& address, uint16_t port, const char* result)
{
    char line[128];
    std::snprintf(line, sizeof line, "%20s - connect %s\n", (address + ":" + std::to_string(port)).c_str(), result);
    return line;
}

// The text of the report's section with the label, up to the next section.
std::string Section(const std::string& report, const std::string& label)
{
    const std::string rule(78, '=');
    // The label is matched together with the rules around it, so the same words inside a section's
    // text are not taken for its heading.
    const std::string head = rule + "\n= " + label + "\n" + rule + "\n";
    const size_t start = report.find(head);
    if (start == std::string::npos)
        return std::string();
    // Searching from behind the heading skips the heading's own rules. The line feed just before
    // the next rule is left out of the result, and the last section runs to the end of the report.
    const size_t end = report.find("\n" + rule, start + head.size());
    return report.substr(start + head.size(), end == std::string::npos ? std::string::npos : end - start - head.size());
}

// A web server answering one request with response; it prints the request's head.
std::string WebHandler(const std::string& response)
{
    // The response is pasted into a single-quoted Python bytes literal, where a raw line break
    // would be a syntax error. Quotes and backslashes are passed through as they are, so a
    // response must not contain them.
    std::string escaped;
    for (const char c : response) {
        if (c == '\r')
            escaped += "\\r";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    // The request may arrive in pieces, so the handler reads until the blank line that ends its
    // head, or until the client closes. It prints the head as one line with bars for line breaks,
    // which the test later gets from Finish.
    return "data = b''\n"
           "while b'\\r\\n\\r\\n' not in data:\n"
           "    chunk = await reader.read(1024)\n"
           "    if not chunk:\n"
           "        break\n"
           "    data += chunk\n"
           "print(data.split(b'\\r\\n\\r\\n')[0].decode().replace('\\r\\n', '|'), flush=True)\n"
           "writer.write(b'" + escaped + "')\n"
           "await writer.drain()\n";
}

// A listener that never accepts: the system completes the connections.
HostPyServer::Raw Listener()
{
    // Binding to port 0 lets the system pick a free port, which the script prints for Port to
    // return. It then polls for the file named by its argument and gives up after 20 seconds, so a
    // forgotten listener ends by itself.
    return {"import socket, sys, time, os\n"
            "srv = socket.socket()\n"
            "srv.bind(('127.0.0.1', 0))\n"
            "srv.listen(64)\n"
            "print(srv.getsockname()[1], flush=True)\n"
            "end = time.time() + 20\n"
            "while not os.path.exists(sys.argv[1]) and time.time() < end:\n"
            "    time.sleep(0.01)\n"};
}

// A loopback port nobody listens on (a listener's, closed again).
uint16_t ClosedPort()
{
    // A port the system has just handed out is a valid number, and once its listener has ended a
    // connection to it is refused.
    HostPyServer server(Listener());
    const uint16_t port = server.Port();
    server.Finish();
    return port;
}

class DiagTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random suffix keeps test processes running at the same time out of each other's
        // directories.
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-diag-" + std::to_string(random()));
        fs::create_directories(dir_);
        report_ = dir_ / "NetworkDiag.log";
        Tool(DIAG_TOOL_ADDRESSES, "ip", "printf 'adapter lo\\ninet 127.0.0.1/8\\nno newline at the end'\n");
        Tool(DIAG_TOOL_SOCKETS, "ss", "echo 'sockets listed'\necho 'warning on stderr' >&2\nexit 3\n");
        Tool(DIAG_TOOL_ROUTE, "tracepath", "echo \"trace $*\"\n");
        HostLookupClearHosts();
        // With the resolver off, a name no test has set, such as nowhere.test, fails to resolve
        // without depending on the machine's network.
        HostLookupUseResolver(false);
        HostLookupSetHost("both.test", "127.0.0.1,127.0.0.2");
        HostShellRecord(true);
        HostDialogScriptClear();
    }

    void TearDown() override
    {
        for (uint32_t tool = 0; tool < DIAG_TOOL_COUNT; ++tool)
            DiagTestSetTool(static_cast<DiagTool>(tool), nullptr);
        DiagTestSetHosts(nullptr, nullptr, nullptr);
        DiagTestSetTcpPorts(0, 0);
        HostLookupClearHosts();
        HostLookupUseResolver(true);
        HostShellRecord(false);
        // The overload with an error code does not throw, so a leftover file cannot turn cleanup
        // into a test failure.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A stand-in tool: a shell script with body.
    void Tool(DiagTool tool, const std::string& name, const std::string& body)
    {
        const fs::path path = dir_ / name;
        // The stream is a temporary and closes at the end of this statement. The script must be
        // closed before it is run, because Linux refuses to execute a file that is open for
        // writing.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        DiagTestSetTool(tool, path.c_str());
    }

    // Runs the diagnostic into a new report file and returns the report
    // with "\r\n" checked and turned into "\n".
    std::string RunDiag()
    {
        // A new name for each run keeps WaitForFile from accepting the finished report of an
        // earlier run in the same test.
        report_ = dir_ / ("NetworkDiag" + std::to_string(++runs_) + ".log");
        DiagRun(Wide(report_.string()).c_str());
        const std::string raw = WaitForFile(report_, "<EOF>\r\n");
        std::string text;
        // A carriage return followed by a line feed is skipped, and the line feed then checks that
        // it was there. Stray ones are reported but kept in the text. The checks are EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
                continue;
            EXPECT_NE(raw[i], '\r') << "a lone carriage return at " << i;
            if (raw[i] == '\n') {
                EXPECT_TRUE(i > 0 && raw[i - 1] == '\r') << "a bare line feed at " << i;
            }
            text += raw[i];
        }
        return text;
    }

    // File writes are queued: waits (up to 10 s) until the file ends with ending.
    static std::string WaitForFile(const fs::path& path, const std::string& ending)
    {
        std::string raw;
        // After the last try the partial text is returned, not an error, so the caller's own
        // comparison fails and shows what was written.
        for (int i = 0; i < 1000; ++i) {
            raw = ReadFile(path);
            if (raw.size() >= ending.size() && raw.compare(raw.size() - ending.size(), ending.size(), ending) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return raw;
    }

    // Everything a test creates lies below this directory, so removing it is the whole file
    // cleanup.
    fs::path dir_;
    fs::path report_;
    int runs_ = 0;
};

// One run takes all six tests through to the end and checks the file, the dialog's final texts and
// the shell call against each other. The servers must be listening before the run starts.
TEST_F(DiagTest, AFinishedRunReportsEveryTestAndOffersTheReport)
{
    HostPyServer web(WebHandler("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
                                "<html><body>203.0.113.7</body></html>"));
    HostPyServer listener(Listener());
    const uint16_t open = listener.Port();
    const uint16_t closed = ClosedPort();
    ASSERT_NE(web.Port(), 0);
    ASSERT_NE(open, 0);
    // The address carries a port, which sends the web test to the loopback server's random port.
    HostLookupSetHost("web.test", ("127.0.0.1:" + std::to_string(web.Port())).c_str());
    DiagTestSetTcpPorts(open, closed);
    // The repeated host shows that entries are tested one by one and not merged, and the
    // unresolved one between them shows that a failed lookup does not stop the list.
    const char16_t* tcp[] = {u"both.test", u"nowhere.test", u"both.test"};
    DiagTestSetHosts(u"web.test", tcp, u"both.test");

    const std::string report = RunDiag();

    EXPECT_THAT(report, StartsWith("Veyranth diagnostic utility [36202]\n\nWindows version: "));
    EXPECT_THAT(report, EndsWith("= Result\n" + std::string(78, '=') + "\nTest complete\n<EOF>\n"));
    const char* labels[] = {"Gathering adapter settings", "Detecting network connections",
                            "Discovering external address", "Checking server connectivity",
                            "Tracing network paths", "Running DirectX diagnostic"};
    // Each heading must lie behind the one before it. Zero works as the start because the report
    // opens with its title, so the first heading is at a later position.
    size_t previous = 0;
    for (const char* label : labels) {
        const size_t at = report.find(std::string("= ") + label + "\n");
        ASSERT_NE(at, std::string::npos) << label;
        EXPECT_GT(at, previous) << label << " out of order";
        previous = at;
        EXPECT_THAT(Section(report, label), ContainsRegex("\nCompleted in [0-9]+\\.[0-9][0-9] seconds\n\n$"))
            << label;
    }

    // Tools: the command line, every line (the last one had no line end), stderr, the exit code.
    EXPECT_THAT(Section(report, labels[0]),
                StartsWith("*--> ip addr <--*\nadapter lo\ninet 127.0.0.1/8\nno newline at the end\nCompleted in "));
    // The tool writes to both output streams, so these lines are looked for separately and their
    // order is left open.
    const std::string sockets = Section(report, labels[1]);
    EXPECT_THAT(sockets, StartsWith("*--> ss -n <--*\n"));
    EXPECT_THAT(sockets, HasSubstr("sockets listed\n"));
    EXPECT_THAT(sockets, HasSubstr("warning on stderr\n"));
    EXPECT_THAT(sockets, HasSubstr("'ss -n' exit code 3\n"));

    // Web: the request, and the page's body.
    EXPECT_THAT(Section(report, labels[2]), StartsWith("203.0.113.7\n\nCompleted in "));
    EXPECT_THAT(web.Finish(), HasSubstr("GET /index.html HTTP/1.1|Host: web.test"));

    // TCP: both ports of every address; an unresolved host says so.
    const std::string tcpSection = Section(report, labels[3]);
    for (const auto& line : {ConnectLine("127.0.0.1", open, "succeeded"), ConnectLine("127.0.0.2", open, "failed"),
                             ConnectLine("127.0.0.1", closed, "failed"), ConnectLine("127.0.0.2", closed, "failed")}) {
        // The second search starts one character behind the first hit, so it succeeds when the
        // line occurs twice, once for each both.test entry.
        const size_t first = tcpSection.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_NE(tcpSection.find(line, first + 1), std::string::npos) << "second host: " << line;
    }
    EXPECT_THAT(tcpSection, StartsWith("both.test\n"));
    EXPECT_THAT(tcpSection, HasSubstr("\n\nnowhere.test - address lookup failed\nboth.test\n"));

    // Route: one trace per address, in address order.
    EXPECT_THAT(Section(report, labels[4]), StartsWith("*--> tracepath -n 127.0.0.1 <--*\ntrace -n 127.0.0.1\n"
                                                       "*--> tracepath -n 127.0.0.2 <--*\ntrace -n 127.0.0.2\n"
                                                       "Completed in "));
    EXPECT_THAT(Section(report, labels[5]), HasSubstr("not available"));

    // The dialog ended finished, and the report was opened with the shell.
    char16_t text[HOST_DIALOG_TEXT_CHARS];
    // Labels and states have consecutive item ids, so the index of a test selects both of its
    // items.
    for (uint32_t i = 0; i < DIAG_TEST_COUNT; ++i) {
        HostDialogLastItemText(DIAG_ITEM_LABEL + i, text, HOST_DIALOG_TEXT_CHARS);
        EXPECT_EQ(Narrow(text), labels[i]);
        HostDialogLastItemText(DIAG_ITEM_STATUS + i, text, HOST_DIALOG_TEXT_CHARS);
        EXPECT_EQ(Narrow(text), "Complete");
    }
    HostDialogLastItemText(DIAG_ITEM_BUTTON, text, HOST_DIALOG_TEXT_CHARS);
    EXPECT_EQ(Narrow(text), "&View results");
    // ASSERT, because the next step reads the recorded call at index 0.
    ASSERT_EQ(HostShellRecordedCount(), 1u);
    const char* verb = nullptr;
    const char* file = nullptr;
    bool wide = false;
    ASSERT_TRUE(HostShellRecordedCall(0, &verb, &file, &wide));
    EXPECT_STREQ(verb, "open");
    EXPECT_EQ(std::string(file), report_.string());
}

// A page without a usable body must be told apart from a refused connection, and in each case the
// run must still reach its normal end.
TEST_F(DiagTest, TheWebTestReadsTheBodyOrSaysWhatWentWrong)
{
    struct Case {
        const char* response;   // null: nobody listens
        const char* expected;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>198.51.100.4</body></html>", "198.51.100.4\n\n"},
        {"HTTP/1.1 200 OK\r\n\r\n<html>no body here</html>", "Invalid http response\n"},
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>cut off", "Invalid http response\n"},
        {"", "Invalid http response\n"},
        {nullptr, "Connect failed\n"},
    };
    const char16_t* tcp[] = {u"nowhere.test", u"nowhere.test", u"nowhere.test"};
    for (const Case& c : cases) {
        // Declared outside the branch so that the server outlives RunDiag; it is destroyed at the
        // end of each pass.
        std::unique_ptr<HostPyServer> server;
        uint16_t port = 0;
        // A null response takes a closed port, so the connect itself fails and no page is read.
        if (c.response != nullptr) {
            server = std::make_unique<HostPyServer>(WebHandler(c.response));
            port = server->Port();
        } else {
            port = ClosedPort();
        }
        ASSERT_NE(port, 0);
        HostLookupSetHost("web.test", ("127.0.0.1:" + std::to_string(port)).c_str());
        DiagTestSetHosts(u"web.test", tcp, u"nowhere.test");
        const std::string report = RunDiag();
        EXPECT_THAT(Section(report, "Discovering external address"),
                    StartsWith(std::string(c.expected) + "Completed in "))
            << (c.response != nullptr ? c.response : "(closed)");
        EXPECT_THAT(report, EndsWith("Test complete\n<EOF>\n"));
    }
}

// Each of the three network tests does its own lookup and writes its own line. The TCP test lists
// the same name three times and must report it three times.
TEST_F(DiagTest, AHostThatDoesNotResolveIsReportedInEveryNetworkTest)
{
    const char16_t* tcp[] = {u"nowhere.test", u"nowhere.test", u"nowhere.test"};
    DiagTestSetHosts(u"noweb.test", tcp, u"noroute.test");
    const std::string report = RunDiag();
    EXPECT_THAT(Section(report, "Discovering external address"),
                StartsWith("noweb.test - address lookup failed\nCompleted in "));
    EXPECT_THAT(Section(report, "Tracing network paths"),
                StartsWith("noroute.test - address lookup failed\nCompleted in "));
    EXPECT_THAT(Section(report, "Checking server connectivity"),
                StartsWith("nowhere.test - address lookup failed\nnowhere.test - address lookup failed\n"
                           "nowhere.test - address lookup failed\nCompleted in "));
}

TEST_F(DiagTest, AMissingToolWritesAClearLineAndTheRunGoesOn)
{
    // The path lies in the test's own directory, where no such file is made. The report names the
    // command and the program, not this path.
    DiagTestSetTool(DIAG_TOOL_ADDRESSES, (dir_ / "no-such-tool").c_str());
    const char16_t* tcp[] = {u"nowhere.test", u"nowhere.test", u"nowhere.test"};
    DiagTestSetHosts(u"nowhere.test", tcp, u"nowhere.test");
    const std::string report = RunDiag();
    EXPECT_THAT(Section(report, "Gathering adapter settings"),
                StartsWith("*--> ip addr <--*\n'ip addr' is not available: the program 'ip' was not found\n"
                           "Completed in "));
    EXPECT_THAT(Section(report, "Detecting network connections"), HasSubstr("sockets listed\n"));
    EXPECT_THAT(report, EndsWith("Test complete\n<EOF>\n"));
}

// Reads the state from the process's stat file under /proc. A zombie has already ended and merely
// waits to be collected, so it counts as gone.
bool ProcessGone(int pid)
{
    // Gone, or a zombie waiting for whoever adopted it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The program name stands in parentheses and may itself contain spaces or parentheses, so the
    // search is for the last one. The state letter follows two characters on: in "4711 (sleep) Z
    // 1" the parenthesis is at index 11 and the Z at 13.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// RunDiag blocks this thread until the dialog ends, so the cancel has to come from a second one.
// The traces sleep for 30 seconds, longer than the 20 allowed, so a run that merely waited for
// them would fail the time check.
TEST_F(DiagTest, CancellingDuringTheRouteTraceEndsItsProgramsAndTheReport)
{
    const fs::path pids = dir_ / "pids";
    // Each trace records its own id, writes its first line, records its
    // child's id, then waits for the child. The line is in the pipe before
    // the second id is on file, so a cancel sent once all four ids are known
    // finds both lines to drain.
    Tool(DIAG_TOOL_ROUTE, "tracepath",
         "echo $$ >> '" + pids.string() + "'\nsleep 30 &\necho 'hop 1 started'\necho $! >> '" +
             pids.string() + "'\nwait\n");
    const char16_t* tcp[] = {u"nowhere.test", u"nowhere.test", u"nowhere.test"};
    DiagTestSetHosts(u"nowhere.test", tcp, u"both.test");

    // Written by the canceller and read here after join, so it needs no lock.
    std::vector<int> started;
    std::thread canceller([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            std::ifstream in(pids);
            // Each pass reads the whole file again, so the ids of the previous pass must go first.
            started.clear();
            for (int pid = 0; in >> pid;)
                started.push_back(pid);
            // Two addresses give two traces, each with a shell and its sleeping child, which makes
            // four ids. The dialog's window must exist as well, since the message is posted to it.
            if (started.size() == 4 && DiagTestDialogWindow() != nullptr)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Also reached when the time limit runs out, so the run is still asked to stop and the
        // count check below reports the missing ids.
        HostPostMessage(DiagTestDialogWindow(), kWmCommand, DIAG_ITEM_BUTTON, 0);
    });
    const auto begin = std::chrono::steady_clock::now();
    const std::string report = RunDiag();
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));

    ASSERT_EQ(started.size(), 4u);
    for (const int pid : started) {
        bool gone = false;
        // A program may take a moment to disappear after the run has returned, so each gets up to
        // 2000 tries with a millisecond between them.
        for (int i = 0; i < 2000 && !gone; ++i) {
            gone = ProcessGone(pid);
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(gone) << "process " << pid << " still runs";
    }
    const std::string trace = Section(report, "Tracing network paths");
    // Both traces were running when the cancel came, yet their output must stand grouped by
    // address. Programs ended by the cancel get no exit code line.
    EXPECT_THAT(trace, StartsWith("*--> tracepath -n 127.0.0.1 <--*\nhop 1 started\n"
                                  "*--> tracepath -n 127.0.0.2 <--*\nhop 1 started\nCompleted in "));
    EXPECT_THAT(trace, Not(HasSubstr("exit code")));
    EXPECT_THAT(report, Not(HasSubstr("= Running DirectX diagnostic")));
    EXPECT_THAT(report, EndsWith("= Result\n" + std::string(78, '=') + "\nTest canceled\n<EOF>\n"));

    // The dialog closed without offering the report.
    char16_t text[HOST_DIALOG_TEXT_CHARS];
    HostDialogLastItemText(DIAG_ITEM_BUTTON, text, HOST_DIALOG_TEXT_CHARS);
    EXPECT_EQ(Narrow(text), "Canceling");
    // Index 4 is the route trace, which was cut short but still counts as complete; index 5 is the
    // DirectX test, which did not start.
    HostDialogLastItemText(DIAG_ITEM_STATUS + 4, text, HOST_DIALOG_TEXT_CHARS);
    EXPECT_EQ(Narrow(text), "Complete");
    HostDialogLastItemText(DIAG_ITEM_STATUS + 5, text, HOST_DIALOG_TEXT_CHARS);
    EXPECT_EQ(Narrow(text), "");
    EXPECT_EQ(HostShellRecordedCount(), 0u);
}

TEST_F(DiagTest, TheSystemsOwnToolsAreFoundAndRun)
{
    for (uint32_t tool = 0; tool < DIAG_TOOL_COUNT; ++tool)
        DiagTestSetTool(static_cast<DiagTool>(tool), nullptr);
    for (const char* name : {"/usr/sbin/ip", "/usr/bin/ss", "/usr/bin/tracepath"}) {
        if (!fs::exists(name))
            GTEST_SKIP() << name << " is not installed";
    }
    const char16_t* tcp[] = {u"nowhere.test", u"nowhere.test", u"nowhere.test"};
    DiagTestSetHosts(u"nowhere.test", tcp, u"loop.test");
    HostLookupSetHost("loop.test", "127.0.0.1");
    const std::string report = RunDiag();
    // The loopback adapter, the connection table's heading, a one-hop route.
    EXPECT_THAT(Section(report, "Gathering adapter settings"), ContainsRegex("^\\*--> ip addr <--\\*\n[^\n]* lo: "));
    EXPECT_THAT(Section(report, "Detecting network connections"), ContainsRegex("^\\*--> ss -n <--\\*\n(.*\n)?Netid "));
    EXPECT_THAT(Section(report, "Tracing network paths"),
                ContainsRegex("^\\*--> tracepath -n 127.0.0.1 <--\\*\n(.*\n)?[^\n]*127\\.0\\.0\\.1[^\n]*reached"));
    EXPECT_THAT(report, Not(HasSubstr("not found")));
}

TEST_F(DiagTest, TheReportFileHasWindowsLineEndsAndNoStrayBytes)
{
    DiagReport report;
    DiagReportInit(&report);
    const char text[] = "one\ntwo\r\nthree\rfour\0five\n";
    // The literal holds a line feed, a full line end, a lone carriage return and a zero byte.
    // Subtracting 1 drops the terminator but keeps the zero inside, so lengths must be passed
    // along explicitly.
    DiagReportAppend(&report, text, sizeof text - 1);
    DiagReportPrintf(&report, "%s %u\n", "six", 6u);
    EXPECT_EQ(std::string(DiagReportText(&report), DiagReportLength(&report)),
              std::string(text, sizeof text - 1) + "six 6\n");
    ASSERT_TRUE(DiagReportWrite(&report, Wide(report_.string()).c_str()));
    // The report in memory keeps its bytes, and the change happens on writing: a bare line feed
    // gains a carriage return, a full line end stays single, and the lone carriage return and the
    // zero byte are dropped.
    EXPECT_EQ(WaitForFile(report_, "six 6\r\n"), "one\r\ntwo\r\nthreefourfive\r\nsix 6\r\n");
    // Although writes are queued, a directory that does not exist is reported by the call itself.
    EXPECT_FALSE(DiagReportWrite(&report, Wide((dir_ / "missing" / "x.log").string()).c_str()));
    DiagReportFree(&report);
}

} // namespace
