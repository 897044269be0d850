// Helpers of the download windows' tests: a headless fixture with the
// Host's exact test font, a dialog that records its commands, a control that
// paints a known background, the numpy pixel model as oracle, and a scripted
// user that drives a modal window through injected input from the window
// thread's own message polls.
#pragma once

#include "Base/platform/OsInput.h"
#include "Base/platform/OsWindow.h"
#include "Host/HostDisplay.h"
#include "Host/HostGdi.h"
#include "Host/HostInput.h"
#include "Products/Kv/Content/DnCtl.h"
#include "TestSupport/KvTest.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace content {

// Virtual keys the tests type.
enum : uint32_t {
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkSpace = 0x20,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
};

class DnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostUnregisterClass(OS_WINDOW_CLASS);
        HostDisplaySetMode(HOST_DISPLAY_HEADLESS);
        HostInputReset();
        OsInputReset();
        HostGdiUseTestFont(true);
    }
    void TearDown() override
    {
        HostGdiUseTestFont(false);
        OsInputReset();
        HostInputReset();
    }
    // Pumps until no message waits (idle passes repaint dirty dialogs).
    static void Drain()
    {
        HostMsg msg {};
        while (HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_NOREMOVE))
            OsWindowPump(false);
        OsWindowPump(false);
    }
};

// A dialog that records what reaches it.
class RecordingDialog : public DnDialog {
public:
    std::vector<uint32_t> commands;
    uint32_t arrivals = 0;
    void OnCommand(uint32_t id) override { commands.push_back(id); }
    void OnDeviceArrival() override { ++arrivals; }
};

// Paints fixed pixels (blue, green, red) over the whole canvas.
class BackgroundControl : public DnControl {
public:
    std::vector<uint8_t> pixels;
    BackgroundControl(int32_t w, int32_t h, std::vector<uint8_t> bgr)
        : DnControl(0, {0, 0, w, h}, 0, nullptr, 0), pixels(std::move(bgr))
    {
    }
    void Draw(DnCanvas* canvas) override { std::memcpy(canvas->pixels, pixels.data(), pixels.size()); }
};

inline std::vector<uint8_t> RandomPixels(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    for (uint8_t& b : out)
        b = uint8_t(random());
    return out;
}

// The window's pixels (rows of width * 3 bytes: the widths used are
// multiples of 4).
inline std::vector<uint8_t> WindowPixels(HHostWnd wnd, int32_t* width = nullptr, int32_t* height = nullptr)
{
    const uint8_t* p = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    if (!HostGetWindowPixels(wnd, &p, &w, &h, &stride))
        return {};
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(out.data() + size_t(y) * size_t(w) * 3, p + size_t(y) * size_t(stride), size_t(w) * 3);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return out;
}

inline uint32_t PixelAt(const std::vector<uint8_t>& pixels, int32_t w, int32_t x, int32_t y)
{
    const uint8_t* p = pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Cases for the numpy model (Tests/dn_model.py), checked in one run.
class PixelModel {
public:
    // A folder private to this process and model (shards run side by side).
    PixelModel()
        : m_dir(std::filesystem::path(testing::TempDir()) /
                ("kv-dn-model-" + std::to_string(::getpid()) + "-" + std::to_string(Counter()++)))
    {
        std::filesystem::create_directories(m_dir);
    }
    ~PixelModel()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // A path in the model's folder (for screenshots).
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    // A file of bytes for an operation's argument (picture blocks).
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
    // ops: a JSON list of operations; ignore: a JSON list of rectangles.
    // after may be a PNG file path instead of pixels (afterPng).
    void Add(const std::string& name, int32_t w, int32_t h, const std::vector<uint8_t>& before,
             const std::vector<uint8_t>& after, const std::string& ops, const std::string& ignore = "[]")
    {
        const std::string b = File(name + ".before", before);
        const std::string a = File(name + ".after", after);
        m_input << "{\"name\": \"" << name << "\", \"w\": " << w << ", \"h\": " << h << ", \"before\": \"" << b
                << "\", \"after\": \"" << a << "\", \"ops\": " << ops << ", \"ignore\": " << ignore << "}\n";
        m_names.push_back(name);
    }
    void AddPng(const std::string& name, int32_t w, int32_t h, const std::vector<uint8_t>& before,
                const std::string& png, const std::string& ops, const std::string& ignore = "[]")
    {
        const std::string b = File(name + ".before", before);
        m_input << "{\"name\": \"" << name << "\", \"w\": " << w << ", \"h\": " << h << ", \"before\": \"" << b
                << "\", \"after\": \"" << png << "\", \"ops\": " << ops << ", \"ignore\": " << ignore << "}\n";
        m_names.push_back(name);
    }
    // Runs the model and expects every case to match.
    void Check()
    {
        std::ifstream script(KV_DN_MODEL);
        std::ostringstream text;
        text << script.rdbuf();
        ASSERT_FALSE(text.str().empty()) << "no model at " << KV_DN_MODEL;
        const std::string output = KvRunPython(text.str(), m_input.str());
        ASSERT_FALSE(output.empty()) << "the model did not run";
        for (const std::string& name : m_names)
            EXPECT_NE(output.find("ok " + name + "\n"), std::string::npos) << output;
    }

private:
    static uint32_t& Counter()
    {
        static uint32_t counter = 0;
        return counter;
    }
    std::filesystem::path m_dir;
    std::ostringstream m_input;
    std::vector<std::string> m_names;
};

// Drives the newest toolkit window from the message polls of its own thread:
// every other poll with an empty queue runs the next step (the polls between
// let the pump's idle pass repaint); a step that answers false is tried
// again at the next such poll (a wait on a condition). Once the steps are done, a window that
// is still open after many polls is closed (WM_CLOSE) and `overran` set, so a
// script that misses its mark fails instead of hanging.
class ScriptedUser {
public:
    using Step = std::function<bool(HHostWnd)>;
    explicit ScriptedUser(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        HostMsgSetInputPoll(Poll, this, 5);
    }
    ~ScriptedUser() { HostMsgSetInputPoll(nullptr, nullptr, 0); }
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    size_t done = 0;
    bool overran = false;

    // Steps that type or click.
    static Step Key(uint32_t vk, bool extended = false)
    {
        return [vk, extended](HHostWnd wnd) {
            HostInjectKey(wnd, vk, true, extended);
            HostInjectKey(wnd, vk, false, extended);
            return true;
        };
    }
    static Step Click(int32_t x, int32_t y)
    {
        return [x, y](HHostWnd wnd) {
            HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, x, y, false);
            HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, x, y, false);
            return true;
        };
    }
    static Step Move(int32_t x, int32_t y)
    {
        return [x, y](HHostWnd wnd) { return HostInjectMouseMove(wnd, x, y), true; };
    }

private:
    static void Poll(void* context)
    {
        auto* self = static_cast<ScriptedUser*>(context);
        const HHostWnd wnd = OsGetLastWindow();
        if (wnd == nullptr)
            return;
        if (++self->m_polls > 40000) {   // a condition that never came: give up, and fail
            self->overran = true;
            HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0);
            return;
        }
        if (HostMsgQueuedCount() != 0)
            return;
        if (self->m_rest) {
            self->m_rest = false;
            return;
        }
        if (self->done < self->m_steps.size()) {
            if (self->m_steps[self->done](wnd))
                ++self->done;
            self->m_rest = true;
            return;
        }
        if (++self->m_after > 400) {
            self->overran = true;
            HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0);
        }
    }
    std::vector<Step> m_steps;
    bool m_rest = true;
    uint32_t m_after = 0;
    uint32_t m_polls = 0;
};

} // namespace content
