// The front end's end-to-end harness on the real engine: a frame drawing a
// nine-part border of one picture and a picture quad of another is captured
// and matches the pixel model of the art writer's pictures (ui_model.py);
// a click injected at a button's dumped rectangle reaches the frame as the
// button's notification 6. The archive is packed by Tools/UiPack.py with the
// test's own art, form and string (this folder).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNineArt = 90101, kSolidArt = 90102, kCaption = 90200;
constexpr int32_t kSceneId = 1, kButtonId = 6;
// The scene frame (root coordinates) and what it draws (its client coordinates).
constexpr float kScenePos[2] = {20, 20}, kSceneSize[2] = {280, 200};
constexpr float kNineRect[4] = {10, 40, 138, 168};
constexpr float kSolidRect[4] = {150, 20, 214, 84};

HFrame g_scene = 0;
std::vector<std::array<uint32_t, 2>> g_notes;   // {child id, code}

uint32_t SceneProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_BUILD) {
        char16_t nine[FILE_ID_NAME_CHARS], solid[FILE_ID_NAME_CHARS];
        FileIdEncode(kNineArt, 0, nine);
        FileIdEncode(kSolidArt, 0, solid);
        const uint32_t nineSize[2] = {64, 64}, solidSize[2] = {32, 32};
        const float origin[2] = {0, 0}, whole[2] = {32, 32};
        FrAddTextureBorder(record->frame, kNineRect, nine, nineSize, 0, 0, 2, nullptr);
        FrAddTexture(record->frame, kSolidRect, solid, solidSize, origin, whole, 0, 0, 2, nullptr);
    } else if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code >= FR_NOTIFY_CONTROL) g_notes.push_back({uint32_t(n->childId), n->code});
    }
    return FrCallBaseProc(record, arg, out);
}

void BuildScene()
{
    g_notes.clear();
    g_scene = FrCreate(0, FR_STYLE_TOP_LEVEL, kSceneId, SceneProc, 0, u"UiCtlE2EScene");
    FrSetPos(g_scene, kScenePos, kSceneSize);
    FrCreate(g_scene, 0, kButtonId, CtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeId(kCaption)), u"Press");
    FrApplyForm(g_scene, u"UiCtlE2EScene");
}

std::string Archive()
{
    return UiE2E::PackArchive("uictl", KV_E2E_DIR "/strings.csv", KV_E2E_DIR "/forms.json", KV_E2E_DIR "/art.json");
}

// Runs ui_model.py over a capture; empty output means every sample matched.
std::string Model(const std::string& png, float unit, const std::string& samples)
{
    return UiE2E::RunModel(png, unit, {KV_E2E_DIR "/art.json"}, samples);
}

class UiCtlE2E : public UiE2E {
protected:
    // A sample at fractions (fx, fy) of a drawn rectangle (scene client
    // coordinates), as window pixel and root rectangle.
    std::string Sample(const char* name, const char* kind, uint32_t id, const float* rect, float fx, float fy) const
    {
        const float root[4] = {kScenePos[0] + rect[0], kScenePos[1] + rect[1], kScenePos[0] + rect[2],
                               kScenePos[1] + rect[3]};
        const auto [x, y] = Pixel(root[0] + (root[2] - root[0]) * fx, root[1] + (root[3] - root[1]) * fy);
        char text[256];
        std::snprintf(text, sizeof text,
                      "{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"kind\": \"%s\", \"id\": %u, "
                      "\"rect\": [%g, %g, %g, %g]}",
                      name, x, y, kind, id, root[0], root[1], root[2], root[3]);
        return text;
    }
};

TEST_F(UiCtlE2E, ArtMatchesTheModelAndAClickReachesTheFrame)
{
    Start(Archive(), BuildScene);
    if (HasFatalFailure()) return;
    Frames(4);

    const std::string samples =
        Sample("left border", "nine", kNineArt, kNineRect, 0.06f, 0.5f) + ", " +
        Sample("bottom border", "nine", kNineArt, kNineRect, 0.5f, 0.06f) + ", " +
        Sample("right border", "nine", kNineArt, kNineRect, 0.94f, 0.5f) + ", " +
        Sample("centre", "nine", kNineArt, kNineRect, 0.5f, 0.5f) + ", " +
        Sample("centre, off middle", "nine", kNineArt, kNineRect, 0.35f, 0.62f) + ", " +
        Sample("quad", "solid", kSolidArt, kSolidRect, 0.5f, 0.3f) + ", " +
        "{\"name\": \"outside\", \"x\": 5, \"y\": 5, \"kind\": \"clear\"}";
    EXPECT_EQ(Model(Capture("art"), PixelUnit(), samples), "");

    // The button where the form put it, found through the dump.
    const UiKitNode dump = InContext([] { return UiKitSnapshot(g_scene); });
    const UiKitNode* button = UiKitQuery(dump, {kButtonId});
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->nameHash, UiKitNameHash(u"Press"));
    EXPECT_EQ(std::vector<float>(button->rect, button->rect + 4),
              (std::vector<float>{kScenePos[0] + 180, kScenePos[1] + 200 - 150 - 30, kScenePos[0] + 260,
                                  kScenePos[1] + 200 - 150}));
    ClickRect(button->rect);
    EXPECT_EQ(g_notes, (std::vector<std::array<uint32_t, 2>>{{uint32_t(kButtonId), CTL_BTN_CLICKED}}));
}

} // namespace

// Every case runs headless on Mesa's llvmpipe.
int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    // An assertion's report goes to the test's output.
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
