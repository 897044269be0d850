// kv_drive: the client played through its input alone. The client runs on
// the main thread exactly as the program runs it (KvMain); a driver thread
// reads one command a line on standard input and answers each with one line
// on standard output:
//
//   present N            -> "presents C" once N more frames were presented
//   capture PATH         -> "captured C S" when the next presented frame was
//                           written to PATH as PNG (C: its present count;
//                           S: the interface's drawn steps with this one,
//                           which a playback numbers its captures by, S - 1;
//                           a step the device does not present, as at a
//                           reset, counts in S and not in C)
//   key VK down|up       -> "ok": a key of the game window (VK decimal or 0x..)
//   chars TEXT           -> "ok": each UTF-8 character of TEXT as WM_CHAR
//   move X Y             -> "ok": the cursor to the client point
//   button N down|up     -> "ok": mouse button N (0 left, 1 middle, 2 right)
//                           at the cursor
//   wheel D              -> "ok": the wheel by D (120 a notch) at the cursor
//   close                -> "ok": the desktop's close of the game window
//   stats                -> (the benchmark build only) "stats" and NAME VALUE
//                           pairs, sums since the last stats: frames (the
//                           presents), wall_ns, present_cpu_ns and
//                           present_wall_ns (the device's Present), the main
//                           thread's processor time in the handlers of
//                           network_ns (event 30, network_events of them),
//                           tick_ns (1), frame_ns (2, the Present included),
//                           other_ns (the other types) and step_ns (whole
//                           steps, their dispatches included); the engine's
//                           draws, triangles, models and texture_bytes of the
//                           frames; step_threads and the ids of the threads
//                           that ran steps; then intervals_us and the microseconds
//                           between consecutive presents, comma-separated
//
// Anything else, or a command the client cannot take (no game window yet,
// a wait that ran out), is answered "error TEXT". The input goes through the
// Host's injector, the path the desktop display's events take; the driver
// calls nothing of the client's own. The end of standard input closes the
// game window, so a driver whose caller went away does not leave the client
// running. The exit code is the client's.
//
// Two switches of the driver record and replay a session:
//
//   --record NAME   the client's main context is named NAME: it records the
//                   events it dispatches and writes them to the file NAME
//                   (relative to the client's folder) when it ends
//   --replay FILE   the client plays the recorded event file FILE back in
//                   place of its main context (no input, no server)
//   --no-download   the download service stays off: the client reads its
//                   archive as it is and asks no file server. A replay has
//                   no file server, so a session meant for replay is
//                   recorded with it too (the recording then waits for no
//                   download the replay could not make).
//   --capture-only N,N,...
//                   a replay with a "Capture" folder writes only the BMPs
//                   of these numbers (drawn step S is BMP S - 1), not one
//                   per drawn step: a test that compares a few frames
//
// The first three fill slots of the client's switches that no switch of the
// program fills (the text slots 45 and 41, the on/off slot 14); the other
// arguments are the client's own switches.
#include "Engine/Controls/FrInt.h"
#include "Host/Gfx/HostGfxPresent.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostText.h"
#include "Host/HostWindow.h"
#include "Products/Kv/KvMain.h"
#include "Products/Kv/Shell/Param.h"

#ifdef KV_BENCH_HOOKS
#include "Engine/Gr/GrPerf.h"
#include "Host/Gfx/HostGfxBench.h"
#include "Host/HostThread.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtBench.h"

#include <chrono>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long a wait of the driver may take before it answers an error: only
// a client that hangs reaches it.
constexpr uint32_t kDriveWaitMs = 600000;

std::mutex gDriveOut;

void Answer(const std::string& line)
{
    std::lock_guard<std::mutex> hold(gDriveOut);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The game window: the first shown window with a system menu (the one the
// desktop's close button belongs to), or null.
HHostWnd DriveGameWindow()
{
    std::vector<HHostWnd> windows(64);
    uint32_t n = HostListWindows(windows.data(), static_cast<uint32_t>(windows.size()));
    if (n > windows.size()) {
        windows.resize(n);
        n = std::min<uint32_t>(HostListWindows(windows.data(), n), n);
    }
    windows.resize(n);
    for (HHostWnd wnd : windows) {
        const auto style = static_cast<uint32_t>(HostGetWindowLongPtr(wnd, HOST_GWL_STYLE));
        if (HostIsWindowVisible(wnd) && (style & HOST_WS_SYSMENU) != 0)
            return wnd;
    }
    return nullptr;
}

bool DriveNumber(const std::string& word, long long* out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (end == nullptr || *end != '\0')
        return false;
    *out = v;
    return true;
}

// The UTF-16 units of UTF-8 text; false for malformed text.
bool DriveUtf16(const std::string& text, std::u16string* out)
{
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t len = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (i + len > text.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return true;
}

// What follows the verb and one space: text and paths keep their own spaces.
std::string DriveRest(const std::string& line, const std::string& verb)
{
    const size_t at = line.find(verb);
    const size_t start = at == std::string::npos ? line.size() : at + verb.size() + 1;
    return start < line.size() ? line.substr(start) : "";
}

struct DriveCursor {
    int32_t x = 0;
    int32_t y = 0;
};

#ifdef KV_BENCH_HOOKS
// The measuring hooks' sums since the last stats command. The hooks run on
// the client's threads, the command on the driver's.
struct DriveStats {
    std::mutex lock;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    uint64_t frames = 0, presentCpu = 0, presentWall = 0;
    uint64_t lastPresent = 0;
    std::vector<uint64_t> intervals;   // ns between consecutive presents
    uint64_t network = 0, networkEvents = 0, tick = 0, frame = 0, other = 0, step = 0;
    uint64_t draws = 0, triangles = 0, models = 0, textureBytes = 0;
    uint32_t engineFrames = 0;   // the engine's frame total at the last frame event (main thread)
    std::vector<uint32_t> stepThreads;   // the threads that ran steps (never reset)
};

// Never destroyed: the client's worker threads may still run a step (and
// its hook) while the process runs its exit handlers.
DriveStats& Stats()
{
    static DriveStats* const stats = new DriveStats();
    return *stats;
}

void DrivePresentTimer(uint64_t endedNs, uint64_t processorNs, uint64_t wallNs)
{
    DriveStats& s = Stats();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.frames;
    s.presentCpu += processorNs;
    s.presentWall += wallNs;
    if (s.lastPresent != 0 && s.intervals.size() < 1000000)
        s.intervals.push_back(endedNs - s.lastPresent);
    s.lastPresent = endedNs;
}

void DriveDispatchTimer(uint32_t type, uint32_t code, uint64_t processorNs)
{
    (void)code;
    // The engine's counters of the frame a frame event completed (read on
    // the main thread, where they live).
    uint32_t perFrame[4] = {};
    bool counted = false;
    DriveStats& s = Stats();
    if (type == EVT_FRAME) {
        const uint32_t total = GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_TOTAL);
        if (total != s.engineFrames) {
            s.engineFrames = total;
            counted = true;
            const uint32_t counters[4] = {GR_PERF_DRAWS, GR_PERF_TRIANGLES, GR_PERF_MODELS, GR_PERF_TEXTURE_BYTES};
            for (int k = 0; k < 4; ++k)
                perFrame[k] = GrPerfGetCounter(counters[k], GR_PERF_LAST_FRAME);
        }
    }
    std::lock_guard<std::mutex> hold(s.lock);
    switch (type) {
    case EVT_BENCH_STEP:
        s.step += processorNs;
        if (const uint32_t tid = HostThreadGetCurrentId();
            std::find(s.stepThreads.begin(), s.stepThreads.end(), tid) == s.stepThreads.end())
            s.stepThreads.push_back(tid);
        break;
    case EVT_NETWORK: s.network += processorNs; ++s.networkEvents; break;
    case EVT_TICK: s.tick += processorNs; break;
    case EVT_FRAME: s.frame += processorNs; break;
    default: s.other += processorNs; break;
    }
    if (counted) {
        s.draws += perFrame[0];
        s.triangles += perFrame[1];
        s.models += perFrame[2];
        s.textureBytes += perFrame[3];
    }
}

// The sums since the last call, reset.
std::string DriveStatsLine()
{
    DriveStats& s = Stats();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto now = std::chrono::steady_clock::now();
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(now - s.since).count();
    std::string line = "stats frames " + std::to_string(s.frames) + " wall_ns " + std::to_string(wall);
    const std::pair<const char*, uint64_t> sums[] = {
        {"present_cpu_ns", s.presentCpu}, {"present_wall_ns", s.presentWall}, {"network_ns", s.network},
        {"network_events", s.networkEvents}, {"tick_ns", s.tick}, {"frame_ns", s.frame}, {"other_ns", s.other},
        {"step_ns", s.step}, {"draws", s.draws}, {"triangles", s.triangles}, {"models", s.models},
        {"texture_bytes", s.textureBytes}};
    for (const auto& [name, value] : sums)
        line += std::string(" ") + name + " " + std::to_string(value);
    line += " step_threads ";
    for (size_t k = 0; k < s.stepThreads.size(); ++k)
        line += (k ? "," : "") + std::to_string(s.stepThreads[k]);
    if (s.stepThreads.empty())
        line += "-";
    line += " intervals_us ";
    for (size_t k = 0; k < s.intervals.size(); ++k)
        line += (k ? "," : "") + std::to_string(s.intervals[k] / 1000);
    if (s.intervals.empty())
        line += "-";
    s.since = now;
    s.frames = s.presentCpu = s.presentWall = 0;
    s.intervals.clear();
    s.network = s.networkEvents = s.tick = s.frame = s.other = s.step = 0;
    s.draws = s.triangles = s.models = s.textureBytes = 0;
    return line;
}
#endif

// One command; the answer line.
std::string DriveCommand(const std::string& line, DriveCursor* cursor)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    long long a = 0, b = 0;
    if (verb == "present") {
        if (words.size() != 1 || !DriveNumber(words[0], &a) || a < 0)
            return "error present takes a count";
        const uint64_t target = HostGfxPresentTotal() + static_cast<uint64_t>(a);
        const uint64_t reached = HostGfxWaitPresentTotal(target, kDriveWaitMs);
        if (reached < target)
            return "error presents stopped at " + std::to_string(reached);
        return "presents " + std::to_string(reached);
    }
    if (verb == "capture") {
        const std::string path = DriveRest(line, verb);
        if (path.empty())
            return "error capture takes a path";
        uint64_t at = 0, step = 0;
        if (!HostGfxCaptureNextPresent(path.c_str(), kDriveWaitMs, &at, &step))
            return "error no frame written to " + path;
        return "captured " + std::to_string(at) + " " + std::to_string(step);
    }
    if (verb == "stats") {
#ifdef KV_BENCH_HOOKS
        return DriveStatsLine();
#else
        return "error stats needs the benchmark build (KV_BENCH)";
#endif
    }
    const HHostWnd wnd = DriveGameWindow();
    if (verb == "chars") {
        const std::string text = DriveRest(line, verb);
        std::u16string units;
        if (!DriveUtf16(text, &units))
            return "error chars takes UTF-8 text";
        if (wnd == nullptr)
            return "error no game window";
        for (char16_t u : units)
            if (!HostInjectChar(wnd, u))
                return "error the game window refused a character";
        return "ok";
    }
    if (verb == "close") {
        if (wnd == nullptr)
            return "error no game window";
        return HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0) ? "ok" : "error the close was refused";
    }
    const bool twoArgs = verb == "key" || verb == "move" || verb == "button";
    if (!twoArgs && verb != "wheel")
        return "error unknown command: " + verb;
    if (words.size() != (twoArgs ? 2u : 1u) || !DriveNumber(words[0], &a))
        return "error bad arguments: " + line;
    bool down = false;
    if (verb == "key" || verb == "button") {
        if (words[1] != "down" && words[1] != "up")
            return "error " + verb + " takes down or up";
        down = words[1] == "down";
    } else if (verb == "move" && !DriveNumber(words[1], &b)) {
        return "error move takes X Y";
    }
    if (wnd == nullptr)
        return "error no game window";
    bool done = false;
    if (verb == "key") {
        if (a <= 0 || a > 0xFE)
            return "error no such key";
        const auto vk = static_cast<uint32_t>(a);
        done = HostInjectKey(wnd, vk, down, HostKeyIsExtended(vk));
    } else if (verb == "move") {
        if (a < -32768 || a > 32767 || b < -32768 || b > 32767)
            return "error the point is off every screen";
        cursor->x = static_cast<int32_t>(a);
        cursor->y = static_cast<int32_t>(b);
        done = HostInjectMouseMove(wnd, cursor->x, cursor->y);
    } else if (verb == "button") {
        if (a < HOST_BUTTON_LEFT || a > HOST_BUTTON_X2)
            return "error no such button";
        done = HostInjectMouseButton(wnd, static_cast<uint32_t>(a), down, cursor->x, cursor->y, false);
    } else {
        if (a < -32768 || a > 32767)
            return "error the wheel turns at most 32767";
        done = HostInjectMouseWheel(wnd, cursor->x, cursor->y, static_cast<int32_t>(a));
    }
    return done ? "ok" : "error the game window refused the input";
}

void DriveLoop()
{
    DriveCursor cursor;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        Answer(DriveCommand(line, &cursor));
    }
    // The caller is gone: the client closes by its own path.
    if (HHostWnd wnd = DriveGameWindow())
        HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0);
}

// The on/off slot that keeps the download service off (no switch fills it).
constexpr uint32_t kDriveNoDownloadSlot = 14;

// One argument quoted as the client's parser reads it back.
std::string DriveQuoted(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Takes the driver's own switches out of the arguments into their slots; the
// rest becomes the client's command line. 0, or 2 (with a message) for a
// switch without its value.
int DriveSwitches(int argc, char** argv)
{
    std::string rest;
    bool own = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--no-download") {
            ParamSetFlag(kDriveNoDownloadSlot, 1);
            own = true;
            continue;
        }
        if (argument == "--capture-only") {
            std::vector<uint32_t> numbers;
            std::istringstream list(i + 1 < argc ? argv[i + 1] : "");
            for (std::string word; std::getline(list, word, ',');) {
                long long n = 0;
                if (!DriveNumber(word, &n) || n < 0 || n > 0xFFFFFFFFLL) {
                    numbers.clear();
                    break;
                }
                numbers.push_back(static_cast<uint32_t>(n));
            }
            if (numbers.empty()) {
                std::fprintf(stderr, "kv_drive: --capture-only takes capture numbers, comma-separated\n");
                return 2;
            }
            FrCaptureSelect(numbers.data(), static_cast<uint32_t>(numbers.size()));
            ++i;
            own = true;
            continue;
        }
        uint32_t slot = 0;
        if (argument == "--record")
            slot = PARAM_CONTEXT_NAME;
        else if (argument == "--replay")
            slot = PARAM_PLAYBACK_FILE;
        if (slot == 0) {
            rest += (rest.empty() ? "" : " ") + DriveQuoted(argument);
            continue;
        }
        std::u16string value;
        if (i + 1 >= argc || !DriveUtf16(argv[i + 1], &value) || value.empty()) {
            std::fprintf(stderr, "kv_drive: %s takes a file name\n", argument.c_str());
            return 2;
        }
        ++i;
        own = true;
        ParamTestSetText(slot, value.c_str());
    }
    if (own) {
        // The client's main parses nothing more: its command line is the rest.
        std::u16string line;
        if (!DriveUtf16(rest, &line))
            return 2;
        ParamParseCommandLine(line.c_str());
        // As the client's own parse does: a password among the arguments
        // leaves the process list, and one the launcher handed over through
        // the inherited pipe (KV_SECRET_FD) fills the switch.
        char16_t password[PARAM_TEXT_CHARS] = {};
        const char16_t* const given = ParamGetString(PARAM_PASSWORD);
        for (uint32_t n = 0; given != nullptr && n + 1 < PARAM_TEXT_CHARS && given[n] != 0; ++n)
            password[n] = given[n];
        if (password[0] == 0 && HostTakeInheritedSecret(password, PARAM_TEXT_CHARS) != 0)
            ParamTestSetText(PARAM_PASSWORD, password);
        HostSecretArgumentSet(password);
        volatile char16_t* const wipe = password;
        for (uint32_t n = 0; n < PARAM_TEXT_CHARS; ++n)
            wipe[n] = 0;
    }
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    if (const int refused = DriveSwitches(argc, argv))
        return refused;
#ifdef KV_BENCH_HOOKS
    HostGfxSetPresentTimer(DrivePresentTimer);
    EvtSetDispatchTimer(DriveDispatchTimer);
#endif
    // The present that fulfils a capture runs inside the interface's step
    // (its count already includes the step), on the client's thread.
    HostGfxSetCaptureLabel([]() -> uint64_t { return FrDrawnSteps(); });
    std::thread(DriveLoop).detach();
    return KvMain();
}
