// WinE2E: see the header.
#include "Products/Kv/Windows/E2E/WinE2E.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlText.h"
#include "Host/HostClock.h"
#include "Host/HostInput.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace {

// Set by BuildRoot and cleared by TearDown. 0 means that no root exists, which TearDown checks
// before destroying it.
HFrame g_root = 0;

uint32_t WinE2ERootProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return FrCallBaseProc(record, arg, out);
}

// Handed to Start as the callback that builds the case's frames. The seed is set first, so
// whatever draws random numbers from here on starts from the same state in each case.
void BuildRoot()
{
    RandomSeed(WinE2E::kRandomSeed);
    PrefInitialize();
    g_root = FrCreate(0, FR_STYLE_FILL, 1, WinE2ERootProc, 0, nullptr);
}

} // namespace

// Brings a case up in a fixed order: private archive, fakes, UI context with the root frame, then
// the servers, whose driver needs that context. A failed ASSERT returns from this method only, so
// a test must check HasFatalFailure after the call.
void WinE2E::StartInGame(const std::string& packed)
{
    ASSERT_FALSE(packed.empty()) << "the archive was not packed";
    // A case's own copy: the case writes into it.
    static uint32_t copies = 0;
    // The counter keeps the copies of one process apart; a file left under the same name by an
    // earlier run is overwritten.
    const fs::path copy = fs::path(::testing::TempDir()) / ("win-e2e-" + std::to_string(++copies) + ".dat");
    fs::copy_file(packed, copy, fs::copy_options::overwrite_existing);
    WinE2EFakesReset();
    windows = 0;
    Start(copy.string(), BuildRoot, true);
    // A fatal failure inside Start ends Start alone. Without this check the lines below would go
    // on with a context that may not exist.
    if (HasFatalFailure()) return;
    ASSERT_NE(Root(), 0u);
    // The driver gets the context, a way to run a function inside it, and Turn to keep things
    // moving while the servers are waited for.
    servers = std::make_unique<StateE2EServers>(StateE2EServers::Driver{
        context, [this](const std::function<void()>& f) { InContext([&] { f(); return 0; }); }, [] { Turn(); }});
    ASSERT_TRUE(servers->Enter());
}

// The null checks let this run after a StartInGame that stopped halfway. The servers stop while
// the context still lives, the frames go before the icons are released, and the servers object is
// freed only after the base class has finished.
void WinE2E::TearDown()
{
    if (servers != nullptr && context != nullptr) servers->Stop();
    if (context != nullptr && g_root != 0)
        InContext([] {
            FrDestroy(g_root);
            UiIconReleaseAll();
            return 0;
        });
    g_root = 0;
    UiE2E::TearDown();
    servers.reset();
    WinE2EFakesReset();
}

// Ids count up from kFirstWindowId within a case, so the third window gets kFirstWindowId + 2. The
// result is 0 if the frame could not be made; two frames run either way before the caller sees it.
HFrame WinE2E::OpenWindow(const WinE2ERow& row, uintptr_t parameter)
{
    const int32_t id = kFirstWindowId + windows++;
    const HFrame window = InContext([&] {
        const HFrame frame = FrCreate(g_root, row.style, id, row.proc, parameter, row.form);
        // The dialog procedure goes on top of the window's own one, and only for rows with
        // non-zero flags, which are also its parameter.
        if (frame != 0 && row.dialogFlags != 0) FrAddProc(frame, UiCtlDlgProc, row.dialogFlags);
        return frame;
    });
    Frames(2);
    return window;
}

void WinE2E::MakeOwnCharacter(uint32_t player, uint32_t agent)
{
    InContext([&] {
        ChCliContext* const c = ChCliGetContext();
        // Set before the created handler runs, so that the handler already finds the own player in
        // place.
        c->ownPlayer = player;
        // The player number fills the low bits: player 5 gives 0x30000005.
        ChCliCharOnCreated(c, ChCliCharCreate(c, agent, 0x30000000 | player));
        return 0;
    });
}

HFrame WinE2E::Root() const { return InContext([] { return g_root; }); }

HFrame WinE2E::Child(HFrame parent, int32_t id) const
{
    return InContext([&] { return FrGetChildById(parent, id); });
}

// Moves the manual clock in quarter-second steps with a frame drawn after each, so timers come due
// gradually and not in one jump. Time is rounded up to whole steps: 5.5 makes 22 steps, 0.3 makes
// two (half a second).
void WinE2E::Seconds(float seconds)
{
    // Each drawn frame moves the clock by one frame's time as well.
    for (float t = 0; t < seconds; t += 0.25f) {
        // 234 ms here and 16 ms from the drawn frame make the 250 ms of one step.
        HostClockAdvance(250 - 16);
        Frames(1);
    }
}

void WinE2E::Hover(HFrame frame)
{
    const std::array<int, 4> r = PixelRect(frame);
    ASSERT_TRUE(HostInjectMouseMove(wnd, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2));
    Frames(2);
}

// Only the second press carries the double-click flag. The frame between the clicks lets the first
// be handled by itself. No frame runs after the last release, so the caller must run frames before
// it looks for the effect.
void WinE2E::DoubleClick(HFrame frame)
{
    const std::array<int, 4> r = PixelRect(frame);
    const int x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
    ASSERT_TRUE(HostInjectMouseMove(wnd, x, y));
    Frames(1);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, x, y, false));
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, x, y, false));
    Frames(1);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, x, y, true));
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, x, y, false));
}

// Works with RunPython, which adds a FAIL line when a script dies without one. Empty text passes.
bool WinE2E::NoFail(const std::string& lines) { return lines.find("FAIL") == std::string::npos; }

bool WinE2E::NoFailOrBad(const std::string& lines) { return NoFail(lines) && lines.find("BAD") == std::string::npos; }

// For pictures that take some frames to settle: captures and judges up to the given number of
// tries, running frames after each miss. It returns the last report whether or not it passed, so
// the caller must still check it.
std::string WinE2E::CaptureUntil(const std::string& name, const std::function<std::string(const std::string& png)>& model,
                                 const std::function<bool(const std::string& lines)>& passed, int tries, uint32_t between)
{
    std::string lines;
    for (int i = 0; i < tries; ++i) {
        lines = model(Capture(name));
        if (passed(lines)) break;
        Frames(between);
    }
    return lines;
}

// The message given by get fills the array. Each UTF-16 unit is cut to its low byte, so the result
// is faithful for ASCII only: U+0141 would read as 'A', just like U+0041.
std::string WinE2E::Display(HFrame text, uint32_t get) const
{
    return InContext([&] {
        TArray<char16_t> chars;
        FrSendMsg(text, get, 0, &chars);
        std::string shown;
        // An empty array may have no data to point at, so the literal stands in and the loop ends
        // at once.
        for (const char16_t* c = chars.Count() != 0 ? chars.Data() : u""; *c != 0; ++c) shown += char(*c);
        return shown;
    });
}

std::string WinE2E::Display(HFrame text) const { return Display(text, CTL_TEXT_MSG_GET_DISPLAY); }

// The members callback may be empty; otherwise it gets the party id as text and its messages go
// out between 451 and 452. There is no barrier here, so the caller must wait before relying on the
// party.
void WinE2E::SendOwnParty(uint32_t player, uint32_t party, uint32_t map, uint32_t instanceType,
                          const std::function<void(const std::string& party)>& members, bool named)
{
    servers->Send(395, std::to_string(player) + ", " + std::to_string(map) + ", " + std::to_string(instanceType) +
                           ", 2, 3, 0");
    const std::string p = std::to_string(party);
    servers->Send(451, p);
    servers->Send(444, p + ", " + std::to_string(player) + ", 0");
    if (members) members(p);
    servers->Send(452, p);
    if (named) servers->Send(419, p + ", 1");
}

// Frame coordinates grow upwards and pixel rows downwards, so the frame's lower edge gives the
// larger row. The right and bottom ends are exclusive: corner pixels 10 and 19 give 10 and 20, a
// width of 10.
std::array<int, 4> WinE2E::PixelRect(HFrame frame) const
{
    const std::array<float, 4> r = Outer(frame);
    const auto [x0, y1] = Pixel(r[0], r[1]);
    const auto [x1, y0] = Pixel(r[2], r[3]);
    return {x0, y0, x1 + 1, y1 + 1};
}

void WinE2E::StoreFile(uint32_t id, const std::vector<uint8_t>& bytes, uint32_t stream)
{
    InContext([&] {
        HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        // EXPECT and not ASSERT, because ASSERT cannot return from a lambda that yields a value.
        // The failure is recorded and the null file is skipped.
        EXPECT_NE(file, nullptr) << "file " << id << " stream " << stream << " could not be written";
        if (file != nullptr) {
            FileWrite(file, bytes.data(), uint32_t(bytes.size()));
            HandleClose(file);
        }
        return 0;
    });
}

// The name carries the target: "134.0" is stored as file 134, stream 0. Directory order is
// unspecified, so the files must not depend on one another's order. An empty folder counts as a
// failure.
void WinE2E::StoreFolder(const std::string& folder)
{
    uint32_t stored = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // <file id>.<stream>
        const std::string name = entry.path().filename().string();
        const size_t dot = name.find('.');
        ASSERT_NE(dot, std::string::npos) << name;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        StoreFile(uint32_t(std::stoul(name.substr(0, dot))), bytes, uint32_t(std::stoul(name.substr(dot + 1))));
        ++stored;
    }
    EXPECT_GT(stored, 0u) << "no file was written into " << folder;
}

void WinE2E::StorePictureModels(const std::string& artJson)
{
    static uint32_t runs = 0;
    const fs::path dir = fs::path(::testing::TempDir()) / ("win-e2e-pictures-" + std::to_string(++runs));
    const std::string command = "/usr/bin/python3 '" KV_SOURCE_DIR "/Tools/MdlWrite.py' pictures --kvimg '" KV_BINARY_DIR
                                "/Tools/kvimg' '" + artJson + "' '" + dir.string() + "' 2>&1";
    std::string out;
    // The script must create the folder itself; its error output is merged into the text shown
    // here.
    ASSERT_EQ(KvRunCommand(command, &out), 0) << out;
    StoreFolder(dir.string());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// Script and input travel through files, so neither needs shell quoting. Error output is merged
// into the result, so a mere warning also breaks a caller's exact comparison.
std::string WinE2E::RunPython(const std::string& script, const std::string& input)
{
    // The output is kept whatever the exit code: a model reports its misses
    // and exits 1. A script that ends badly without reporting a miss (a
    // traceback) gets a FAIL line, so no caller takes a crash for a pass.
    static uint32_t runs = 0;
    const fs::path dir = fs::path(::testing::TempDir()) / ("win-e2e-python-" + std::to_string(++runs));
    fs::create_directories(dir);
    std::ofstream(dir / "script.py") << script;
    std::ofstream(dir / "input.txt", std::ios::binary) << input;
    const std::string command =
        "/usr/bin/python3 '" + (dir / "script.py").string() + "' < '" + (dir / "input.txt").string() + "' 2>&1";
    std::string out;
    const int status = KvRunCommand(command, &out);
    if (status != 0 && out.find("FAIL") == std::string::npos)
        out += "FAIL: the script exited with status " + std::to_string(status) + "\n";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return out;
}

// Takes zero-terminated UTF-16 and escapes every unit, so the result is plain ASCII whatever the
// text holds. An escape is six characters, which with the terminator fits the buffer.
std::string WinE2E::JsonText(const uint16_t* words)
{
    std::string out = "\"";
    for (; *words != 0; ++words) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "\\u%04x", unsigned(*words));
        out += unit;
    }
    return out + "\"";
}

std::string WinE2E::MapMaskJson(const MapMask& m)
{
    std::string out = "[";
    for (size_t i = 0; i < m.size(); ++i) out += (i ? ", \"" : "\"") + m[i] + "\"";
    return out + "]";
}

// Packs the '#' cells into bits, row after row: in a mask 64 wide, cell (3, 1) is bit 67, which is
// bit 3 of word 2. Width times height should be a multiple of 32, since the word count is rounded
// down.
void WinE2E::SendMapMask(const MapMask& m)
{
    const std::string blob =
        RunPython("import sys, json\nsys.path.insert(0, '" KV_SOURCE_DIR "/Products/Kv/State/Tests')\n"
                  "import map_mask_codec\nrows = json.loads(sys.stdin.read())\nw, h = len(rows[0]), len(rows)\n"
                  "words = [0] * (w * h // 32)\nfor y, row in enumerate(rows):\n    for x, ch in enumerate(row):\n"
                  "        if ch == '#':\n            words[(x + w * y) // 32] |= 1 << ((x + w * y) % 32)\n"
                  "print(map_mask_codec.encode(w, h, words).hex())\n",
                  MapMaskJson(m));
    std::vector<uint8_t> bytes;
    // Stops at the first character that is not a hex digit, normally the newline. A Python
    // traceback starts with 'T', so it yields no bytes and fails the check below.
    for (size_t i = 0; i + 1 < blob.size() && std::isxdigit(uint8_t(blob[i])); i += 2)
        bytes.push_back(uint8_t(std::stoul(blob.substr(i, 2), nullptr, 16)));
    ASSERT_FALSE(bytes.empty()) << blob;
    // The byte count goes out before the padding is added, so it gives the true length.
    servers->Send(127, std::to_string(m.empty() ? 0 : m[0].size()) + ", " + std::to_string(m.size()) + ", " +
                           std::to_string(bytes.size()));
    // Rounds up to whole words, 5 bytes becoming 8, so the four-byte copies below stay inside the
    // buffer.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    // At most 64 words go in one message: 600 bytes are sent as 64, 64 and 22 words.
    for (size_t at = 0; at < bytes.size(); at += 256) {
        const size_t n = std::min<size_t>(256, bytes.size() - at);
        std::string words;
        for (size_t k = 0; k < n; k += 4) {
            uint32_t word;
            std::memcpy(&word, bytes.data() + at + k, 4);
            words += (k == 0 ? "" : ", ") + std::to_string(word);
        }
        servers->Send(126, std::to_string(n / 4) + ", [" + words + "]");
    }
    ASSERT_TRUE(servers->Barrier());
}

// Reads the client's mask back with the bit numbering SendMapMask uses, so the two can be compared
// row by row. The rows are copied inside the context, and a mask of no size gives no rows.
WinE2E::MapMask WinE2E::HeldMapMask()
{
    return InContext([] {
        uint32_t words = 0, width = 0, height = 0;
        CharCliGetMapMaskInfo(&words, &width, &height);
        const uint32_t* bits = CharCliGetMapMask();
        MapMask rows(height, std::string(width, '.'));
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if ((bits[(x + width * y) / 32] >> ((x + width * y) % 32)) & 1) rows[y][x] = '#';
        return rows;
    });
}
