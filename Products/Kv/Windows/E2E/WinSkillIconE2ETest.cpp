// The skill icon end to end on the windows' fixture (WinE2E): game_server.py
// names the own player's agent, sends its skill bar of eight skills (one of
// each border kind, two of them dimmed on the test window) and equips a
// weapon of the kind the first weapon skill needs. A test window shows the
// bar in skill icons with the kind and requirement styles (0xC00), drawn by
// the icon materials' pixel programs through the Host's shader translation;
// the captures are read by skill_icon_pixels.py, a numpy model of every
// icon pixel (picture, border cell or dimming, requirement cells, recharge
// clock). A recharge clock of 4 s is given 1 s elapsed; then the server
// equips a weapon of another kind and the weapon skill's icon shows the
// missing weapon. Last, a capture burst's built-in model is made and drawn
// by the real engine until the burst ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrModel.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"

namespace {

constexpr uint32_t kSlots = CONST_SKILL_BAR_SLOTS;
constexpr uint32_t kOwnPlayer = 4;
constexpr uint32_t kOwnAgent = 9;
// One skill of each border kind: type 8, type 8 elite, type 6, type 6
// elite, type 4, type 4 elite, a type-1 weapon skill (a weapon of item type
// 2) and a type-9 elite.
constexpr uint32_t kBar[kSlots] = {8, 932, 62, 986, 32, 956, 1, 933};
constexpr bool kDimmed[kSlots] = {false, false, true, false, false, false, false, true};
constexpr uint32_t kWeaponSlot = 6;
constexpr uint32_t kClockSlot = 0;
constexpr uint32_t kSkillIconStyle = GMCTL_SK_STYLE_KIND | GMCTL_SK_STYLE_REQUIREMENTS;
constexpr float kSkIconSize = 80, kSkIconY = 250;
float SkIconX(uint32_t n) { return 20.0f + float(n) * 96.0f; }

// What the test window shows: the bar's skills, dimmed flags and owner.
struct SkillBarRecord {
    uint32_t skills[kSlots];
    uint32_t owner;
};

// The test window: a skill icon per slot, given its owner, dimmed flag and
// skill as a skill bar gives them.
uint32_t WinTestSkillBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        const auto* const bar = reinterpret_cast<const SkillBarRecord*>(*reinterpret_cast<const uintptr_t*>(arg));
        for (uint32_t n = 0; n < kSlots; ++n) {
            const HFrame icon = FrCreate(record->frame, kSkillIconStyle, int32_t(n), GmCtlSkImageProc, 0, nullptr);
            const float pos[2] = {SkIconX(n), kSkIconY}, size[2] = {kSkIconSize, kSkIconSize};
            FrSetPos(icon, pos, size);
            FrSendMsg(icon, GMCTL_SK_MSG_SET_OWNER, bar->owner, nullptr);
            FrSendMsg(icon, GMCTL_SK_MSG_DIMMED, kDimmed[n] ? 1 : 0, nullptr);
            FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, bar->skills[n], nullptr);
        }
    }
    return FrCallBaseProc(record, arg, out);
}

class WinSkillIconE2E : public WinE2E {
protected:
    // Runs the pixel model over a capture: its lines. held is the item type
    // of the equipped weapon; the clock, when given, is on kClockSlot.
    std::string SkPixels(const std::string& png, HFrame window, uint32_t held, const float* clock)
    {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"art\": [\"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"" KV_WINDOWS_E2E_DIR
               "/skill_icon_art.json\"], \"icons\": [";
        for (uint32_t n = 0; n < kSlots; ++n) {
            const ConstSkillRecord s = InContext([&] { return *ConstGetSkill(bar.skills[n]); });
            const std::array<float, 4> r = Outer(Child(window, int32_t(n)));
            job << (n != 0 ? ", " : "") << "{\"name\": \"icon" << n << "\", \"rect\": [" << r[0] << ", " << r[1]
                << ", " << r[2] << ", " << r[3] << "], \"picture\": " << s.icon << ", \"type\": " << s.type
                << ", \"flags\": " << s.flags << ", \"profession\": " << unsigned(s.profession)
                << ", \"indicator\": " << unsigned(s.value55) << ", \"weapons\": " << s.values5[2]
                << ", \"held\": " << held << ", \"dimmed\": " << (kDimmed[n] ? "true" : "false") << ", \"clock\": ";
            if (n == kClockSlot && clock != nullptr)
                job << "[" << clock[1] - clock[0] << ", " << clock[1] << "]";
            else
                job << "null";
            job << "}";
        }
        job << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['skill_icon_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/skill_icon_pixels.py', run_name='__main__')\n",
                         job.str());
    }

    // An item of a type (id, file id, type, then plain values) put into
    // equipment slot 0 by the server.
    void Equip(uint32_t item, uint32_t type)
    {
        servers->Send(343, std::to_string(item) + ", 5001, " + std::to_string(type) + ", 0, 0, 0, 0, 0, 0, 10, 1, " +
                               name + ", []");
        servers->Send(308, "1, " + std::to_string(item) + ", 20, 0");
    }

    SkillBarRecord bar = {};
    std::string name;
};

TEST_F(WinSkillIconE2E, SkillBarIconsDrawTheirPicturesBordersDimmingClockAndMissingWeapon)
{
    StartInGame(PackArchive("win-skill-icons", "", "", KV_WINDOWS_E2E_DIR "/skill_icon_art.json"));
    ASSERT_FALSE(HasFatalFailure());
    name = InContext([] {
        std::string out = "\"";
        for (const uint16_t* w = TextEncodeId(1234); *w != 0; ++w) {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04x", unsigned(*w));
            out += unit;
        }
        return out + "\"";
    });

    // The own player 4 (a combat map) is agent 9; its skill bar; an
    // inventory with a backpack and the equipment, a weapon of item type 2
    // (what skill 1 needs) in hand.
    servers->Send(395, std::to_string(kOwnPlayer) + ", 1, 1, 2, 3, 0");
    servers->Send(77, std::to_string(kOwnPlayer) + ", " + std::to_string(kOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
    std::string skills;
    for (uint32_t n = 0; n < kSlots; ++n) skills += (n != 0 ? ", " : "") + std::to_string(kBar[n]);
    servers->Send(206, std::to_string(kOwnAgent) + ", null, [" + skills + "], null, [0, 0, 0, 0, 0, 0, 0, 0], 1");
    servers->Send(314, "1, 0");
    servers->Send(309, "1, 1, 0, 10, 5, 0");
    servers->Send(309, "1, 2, 0, 20, 5, 0");
    Equip(21, 2);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The own character object is made with the world's agents, which this
    // fixture does not load: its player number is set as the character
    // client sets it then.
    InContext([] {
        ChCliGetContext()->ownPlayer = kOwnPlayer;
        return 0;
    });
    bar.owner = InContext([] { return CharCliGetPlayerAgentId(); });
    ASSERT_EQ(bar.owner, kOwnAgent);
    for (uint32_t n = 0; n < kSlots; ++n)
        InContext([&] {
            uint32_t copy = 0;
            CharCliGetSkillBarSlot(kOwnAgent, n, &bar.skills[n], &copy);
            return 0;
        });
    ASSERT_EQ(std::vector<uint32_t>(bar.skills, bar.skills + kSlots), std::vector<uint32_t>(kBar, kBar + kSlots));
    ASSERT_EQ(InContext([] { return ConstGetSkill(kBar[kWeaponSlot])->values5[2]; }), 0x1u)
        << "the weapon skill needs a weapon of item type 2";

    const HFrame window =
        OpenWindow({nullptr, WinTestSkillBarProc, 0, FR_STYLE_FILL}, reinterpret_cast<uintptr_t>(&bar));
    ASSERT_NE(window, 0u);
    EXPECT_EQ(Child(Child(window, int32_t(kWeaponSlot)), GMCTL_SK_CHILD_REQUIREMENTS), 0u)
        << "the weapon in hand is the one skill 1 needs";

    // The pictures load in the background: the captures are read until
    // every pixel matches (a bound of many seconds), then checked.
    const std::string shown =
        CaptureUntil("skill-icons", [&](const std::string& png) { return SkPixels(png, window, 2, nullptr); });
    EXPECT_EQ(shown.find("FAIL"), std::string::npos) << shown;
    for (uint32_t n = 0; n < kSlots; ++n)
        EXPECT_NE(shown.find("ok icon" + std::to_string(n) + ".base"), std::string::npos) << n << "\n" << shown;
    // Each undimmed icon's border cell by its kind; the dimmed show none.
    for (const char* border : {"border icon0 4", "border icon1 5", "border icon3 7", "border icon4 8",
                               "border icon5 9", "border icon6 2"})
        EXPECT_NE(shown.find(border), std::string::npos) << border << "\n" << shown;
    EXPECT_EQ(shown.find("border icon2 "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("border icon7 "), std::string::npos) << shown;
    // Type 6 and type 4 skills show their kind cells.
    for (const char* kind : {"ok icon2.kind", "ok icon3.kind", "ok icon4.kind", "ok icon5.kind"})
        EXPECT_NE(shown.find(kind), std::string::npos) << kind << "\n" << shown;

    // A recharge clock of 4 s with 3 s to run: the sector of 1 s elapsed
    // (the capture's own frame moves it by a frame's time, inside the
    // model's margin along the ray).
    const float recharge[2] = {3.0f, 4.0f};
    InContext([&] {
        FrSendMsg(Child(window, int32_t(kClockSlot)), GMCTL_SK_MSG_RECHARGE, reinterpret_cast<uintptr_t>(recharge),
                  nullptr);
        return 0;
    });
    const std::string clocked = SkPixels(Capture("skill-icons-clock"), window, 2, recharge);
    EXPECT_EQ(clocked.find("FAIL"), std::string::npos) << clocked;
    EXPECT_NE(clocked.find("ok icon0.covered"), std::string::npos) << clocked;
    EXPECT_NE(clocked.find("ok icon0.clear"), std::string::npos) << clocked;

    // The clock is taken off; the server equips a weapon of item type 5:
    // skill 1's weapon is missing.
    InContext([&] {
        FrSendMsg(Child(window, int32_t(kClockSlot)), GMCTL_SK_MSG_RECHARGE, 0, nullptr);
        return 0;
    });
    servers->Send(321, "1, 21, 10, 0");
    Equip(22, 5);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    const std::string missing = SkPixels(Capture("skill-icons-weapon"), window, 5, nullptr);
    EXPECT_EQ(missing.find("FAIL"), std::string::npos) << missing;
    EXPECT_NE(missing.find("ok icon6.weapon"), std::string::npos) << missing;
    EXPECT_NE(missing.find("ok icon6.unusable"), std::string::npos) << missing;

    // The capture burst on the real engine: its built-in model of three
    // quads, each its own palette turned by its own transform, is made
    // (the engine refuses palettes that name more transforms than given),
    // drawn while it runs and gone after 3 s.
    const HFrame burst = InContext([&] {
        const HFrame icon = Child(window, int32_t(kClockSlot));
        FrSendMsg(icon, GMCTL_SK_MSG_CAPTURE, 0, nullptr);
        return Child(icon, GMCTL_SK_CHILD_CAPTURE);
    });
    ASSERT_NE(burst, 0u);
    Seconds(1.0f);
    const uint32_t models = InContext([&] {
        TArray<HGrModel> list;
        if (FrIsValid(burst) == 0 || !FrContentAppendLayer(FrResolve(burst), 4, &list)) return 0u;
        return list.Count();
    });
    EXPECT_EQ(models, 1u) << "the burst's model is in its content layer";
    Seconds(2.5f);
    EXPECT_EQ(InContext([&] { return FrIsValid(burst); }), 0u);
}

} // namespace
