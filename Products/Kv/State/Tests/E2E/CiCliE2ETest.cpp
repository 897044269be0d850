// The cut-scene player end to end on the login road: game_server.py starts
// a cut-scene (247), streams a script in five pieces and the closing empty
// piece (250), binds two characters (248), begins it (249) and plays scenes
// 1 and 2 (246) with the end request (251); the client's camera, asked
// frame by frame as the game view does, equals what cinematic_model.py
// works out from the keyframe rules; captions and the interface's messages
// arrive in order; the end is reported once and the download hold is
// released.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

std::vector<std::string>& CiKitCalls();

namespace {

// The game view: answers the camera request with the model's view and
// records the cut-scene's interface messages with their texts.
class CiE2EView : public IStateObserver {
public:
    struct Msg {
        uint32_t id;
        std::u16string text;
        uint32_t value;
    };
    std::vector<Msg> messages;

    void OnStateMsg(uint32_t id, const void* arg) override
    {
        Msg m{id, {}, 0};
        if (id == CICLI_UI_CAMERA_REQUEST) {
            const auto* r = static_cast<const CiCliCameraRequest*>(arg);
            *r->eye = Vec3{4, 0, -3};
            *r->lookAt = Vec3{0, 0, 0};
            *r->fieldOfView = 1.0f;
        } else if (id == CICLI_UI_CAPTION) {
            const auto* r = static_cast<const CiCliCaptionMsg*>(arg);
            for (const uint16_t* w = r->text; *w != 0; ++w)
                m.text.push_back(char16_t(*w));
            m.value = r->ms;
        } else if (id == CICLI_UI_BEGIN) {
            m.value = uint32_t(uintptr_t(arg));
        }
        messages.push_back(m);
    }
};

std::string Hex(const uint16_t* words)
{
    std::string out;
    char b[8];
    for (const uint16_t* w = words;; ++w) {
        std::snprintf(b, sizeof b, "%02x%02x", *w & 0xff, *w >> 8);
        out += b;
        if (*w == 0)
            break;
    }
    return out;
}

struct ModelFrame {
    int index;
    float eye[3], look[3], fov;
    uint32_t flags;
};

struct Model {
    std::vector<uint8_t> script;
    std::vector<ModelFrame> frames;
    int scene2 = -1;
    int ended = -1;
};

Model RunModel(const std::string& caption, const std::string& line)
{
    Model m;
    const std::string cmd = std::string("python3 ") + KV_SOURCE_DIR "/Products/Kv/State/Tests/E2E/cinematic_model.py " +
                            caption + " " + line;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return m;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    std::istringstream in(out);
    std::string word;
    while (in >> word) {
        if (word == "script") {
            std::string hex;
            in >> hex;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                m.script.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        } else if (word == "frame") {
            ModelFrame f{};
            in >> f.index >> f.eye[0] >> f.eye[1] >> f.eye[2] >> f.look[0] >> f.look[1] >> f.look[2] >> f.fov >> f.flags;
            m.frames.push_back(f);
        } else if (word == "scene2") {
            in >> m.scene2;
        } else if (word == "ended") {
            in >> m.ended;
        }
    }
    return m;
}

std::string Bytes(const std::vector<uint8_t>& s, size_t from, size_t to)
{
    std::string out = "null, [";
    for (size_t i = from; i < to; ++i)
        out += (i > from ? "," : "") + std::to_string(s[i]);
    return out + "]";
}

class CiCliE2E : public StateE2E {
protected:
    void SetUp() override
    {
        StateE2E::SetUp();
        config_ = std::make_unique<CScopedConfigHome>();
        StateMsgAddObserver(0x1000006e, 0x1000007c, &view_);
    }
    void TearDown() override
    {
        StateMsgRemoveObserver(&view_);
        StateE2E::TearDown();
        config_.reset();
    }

    std::unique_ptr<CScopedConfigHome> config_;
    CiE2EView view_;
};

TEST_F(CiCliE2E, AStreamedCutScenePlaysItsCameraCaptionsAndEnd)
{
    uint32_t mapId = 0;
    while (mapId < CONST_MISSION_COUNT && ConstGetMission(mapId)->mapType != 2)
        ++mapId;
    ASSERT_LT(mapId, CONST_MISSION_COUNT);
    const uint8_t key[16] = {4, 5, 6};
    ASSERT_TRUE(LoginAndPlay(mapId, key));

    // The script's texts: the caption and the spoken line, as encoded texts.
    std::u16string caption, line;
    std::string captionHex, lineHex;
    Inside([&] {
        const EncodedText c = TextEncodeId(1234);
        const EncodedText l = TextEncodeId(1235);
        captionHex = Hex(c);
        lineHex = Hex(l);
        caption.assign(reinterpret_cast<const char16_t*>(c), TextLength(c));
        line.assign(reinterpret_cast<const char16_t*>(l), TextLength(l));
    });
    const Model model = RunModel(captionHex, lineHex);
    ASSERT_FALSE(model.script.empty());
    ASSERT_GT(model.ended, model.scene2);
    ASSERT_EQ(model.frames.size(), size_t(model.ended + 1));

    CiKitCalls().clear();
    Send(247, "1");
    const size_t size = model.script.size();
    const size_t cuts[] = {0, 1, size / 4, size / 2, size / 2 + 3, size};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i)
        Send(250, Bytes(model.script, cuts[i], cuts[i + 1]));
    Send(250, "null, []");
    Send(248, R"(7, 1001, "Ann")");
    Send(248, R"(8, 1002, "Bo")");
    Send(249);
    Send(246, "1");
    ASSERT_TRUE(Barrier()) << Transcript();
    uint32_t running = 0;
    Inside([&] { running = CiCliIsRunning(); });
    ASSERT_EQ(running, 1u);

    int endedAt = -1;
    for (const ModelFrame& f : model.frames) {
        if (f.index == model.scene2) {
            Send(246, "2");
            Send(251);
            ASSERT_TRUE(Barrier()) << Transcript();
        }
        Vec3 eye{}, target{};
        float fov = 0;
        uint32_t flags = 0;
        Inside([&] { CiCliGetCamera(&eye, &target, 0.125f, &fov, &flags); });
        EXPECT_NEAR(eye.x, f.eye[0], 1e-4) << "frame " << f.index;
        EXPECT_NEAR(eye.y, f.eye[1], 1e-4) << "frame " << f.index;
        EXPECT_NEAR(eye.z, f.eye[2], 1e-4) << "frame " << f.index;
        EXPECT_NEAR(target.x, f.look[0], 1e-4) << "frame " << f.index;
        EXPECT_NEAR(target.y, f.look[1], 1e-4) << "frame " << f.index;
        EXPECT_NEAR(target.z, f.look[2], 1e-4) << "frame " << f.index;
        EXPECT_NEAR(fov, f.fov, 1e-4) << "frame " << f.index;
        EXPECT_EQ(flags, f.flags) << "frame " << f.index;
        if ((flags & CICLI_CAMERA_ENDED) != 0 && endedAt < 0)
            endedAt = f.index;
    }
    EXPECT_EQ(endedAt, model.ended);
    Inside([&] { running = CiCliIsRunning(); });
    EXPECT_EQ(running, 0u);
    // A query after the end reports nothing more.
    Vec3 eye{}, target{};
    float fov = 0;
    uint32_t flags = 99;
    Inside([&] { CiCliGetCamera(&eye, &target, 0.125f, &fov, &flags); });
    EXPECT_EQ(flags, 0u);

    // The interface's messages in order: the start with its flag (247 begins
    // an empty cut-scene), its end when the script's first piece replaces it,
    // the begin of the loaded one (249), the caption (kind 34, 10 x 200 ms),
    // Ann's spoken line (40), Bo's (41), the fade to black (11), the fade-out
    // (10) and the one end.
    std::vector<uint32_t> ids;
    for (const CiE2EView::Msg& m : view_.messages)
        if (m.id != CICLI_UI_CAMERA_REQUEST)
            ids.push_back(m.id);
    const std::vector<uint32_t> expected = {CICLI_UI_BEGIN,   CICLI_UI_START,   CICLI_UI_END,     CICLI_UI_BEGIN,
                                            CICLI_UI_CAPTION, CICLI_UI_CAPTION, CICLI_UI_CAPTION, CICLI_UI_FADE_TO,
                                            CICLI_UI_FADE_OUT, CICLI_UI_END};
    EXPECT_EQ(ids, expected);
    std::vector<CiE2EView::Msg> captions;
    for (const CiE2EView::Msg& m : view_.messages)
        if (m.id == CICLI_UI_CAPTION)
            captions.push_back(m);
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[0].text, caption);
    EXPECT_EQ(captions[0].value, 2000u);
    std::u16string spoken[2];
    Inside([&] {
        const char16_t* names[2] = {u"Ann", u"Bo"};
        for (int i = 0; i < 2; ++i) {
            const EncodedText t = TextEncodeIdArgs(754, 10, TextEncodeIdArgs(8, 7, names[i], 0), 11,
                                                   reinterpret_cast<const uint16_t*>(line.c_str()), 0);
            spoken[i].assign(reinterpret_cast<const char16_t*>(t), TextLength(t));
        }
    });
    EXPECT_EQ(captions[1].text, spoken[0]);
    EXPECT_EQ(captions[2].text, spoken[1]);
    EXPECT_EQ(captions[1].value, 10000u);
    const auto begins = std::count_if(view_.messages.begin(), view_.messages.end(),
                                      [](const CiE2EView::Msg& m) { return m.id == CICLI_UI_BEGIN; });
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(view_.messages.back().id, CICLI_UI_END);

    // The download hold: taken by each begin, released by each end; the last
    // call releases it.
    std::vector<std::string> holds;
    for (const std::string& c : CiKitCalls())
        if (c.rfind("DnSuspend", 0) == 0)
            holds.push_back(c);
    EXPECT_EQ(holds, (std::vector<std::string>{"DnSuspend(1)", "DnSuspend(0)", "DnSuspend(1)", "DnSuspend(0)"}));
}

} // namespace
