// UiE2E: the end-to-end harness of the front end, on the real engine: the
// frame framework on a main event context, the Direct3D 9 back end on the
// Host's headless device (KvUseHeadlessGl, called by the test's main), a
// 320 x 240 game window, the real text decoder reading string blocks from
// an archive made by Tools/UiPack.py (with the test's own strings, forms and
// art added), and input only through HostInject* on the game window.
//
// Use: derive a fixture, call Start(archive, build) in the test (build runs
// on the context once the framework started and the form file is loaded),
// then Frames()/Click()/Key() and Capture() (the next drawn step as PNG).
// InContext(f) runs f with the context's properties current (frame calls
// between steps). Pixels: the back buffer is cleared to kClearColour before
// the framework draws; ui_model.py (beside this header) gives the colours
// UiArtGen's pictures produce at sample points (given PixelUnit()). The dump (UiKit.h) works
// here too; its texts are the text controls' display texts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

struct CEvtContext;
struct HostWnd;

class UiE2E : public ::testing::Test {
public:
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 240;
    static constexpr uint32_t kClearColour = 0xFF3060A0;

    // Packs the archive once per process and key: Tools/UiContent plus the
    // given files (empty: none); empty result when UiPack failed. Keys of the
    // same files get copies of one pack.
    static std::string PackArchive(const std::string& key, const std::string& addStrings,
                                   const std::string& addForms, const std::string& addArt);
    // Runs ui_model.py over a capture with the pictures of the art files and
    // the samples (its JSON sample objects, comma-separated); empty when
    // every sample matched, else its lines.
    static std::string RunModel(const std::string& png, float unit, const std::vector<std::string>& art,
                                const std::string& samples);

protected:
    // writable: the archive is opened for writing too (a test's own copy:
    // the sessions store what they learn in it).
    void Start(const std::string& archive, std::function<void()> build, bool writable = false);
    void TearDown() override;

    // One scheduler turn (the manual clock moves one frame's time first).
    static void Turn();
    // Turns until n more frames were drawn.
    static void Frames(uint32_t n = 2);
    // Draws frames one at a time until done() holds: at least `frames` of
    // them, then on until kvtest::kWaitMs of real time have passed, since
    // what another thread delivers (a text decoded asynchronously) can take
    // that long on a loaded machine. Returns done()'s last answer.
    static bool FramesUntil(const std::function<bool()>& done, int frames = 600);
    template <typename F>
    auto InContext(F f) const -> decltype(f());

    std::array<float, 4> Outer(HFrame frame) const;
    // Frame units per window pixel (small windows are scaled up: at 320 x
    // 240 the screen is 792 x 594 units), and the window pixel (x right, y
    // down from the top) holding a root point.
    float PixelUnit() const;
    std::array<int, 2> Pixel(float x, float y) const;
    // Pointer moves and left clicks at a root point (y up), or at a rectangle's centre.
    void Click(float x, float y);
    void ClickRect(const float* rect);
    void Key(uint32_t vk);
    // Types letters (capitals with Shift), digits, blanks, "." and "@" as key presses.
    void Type(const std::string& text);
    // The next drawn step as a PNG in the test's temporary folder.
    std::string Capture(const std::string& name);

    HGrDevice device = nullptr;
    HostWnd* wnd = nullptr;
    CEvtContext* context = nullptr;
    HArchive archive = nullptr;
};

void UiE2EUseContext(CEvtContext* context);

template <typename F>
auto UiE2E::InContext(F f) const -> decltype(f())
{
    UiE2EUseContext(context);
    auto result = f();
    UiE2EUseContext(nullptr);
    return result;
}
