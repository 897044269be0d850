// The rename prompt end to end: the real engine on the headless device (the
// UI kit's harness) and the real account session against auth_server.py on
// 127.0.0.1 (the end-to-end servers of the game state). After a login the
// prompt opens for a character that must be renamed; the new name is typed
// with injected keys, and the rule lines' icons flip as ui_model.py predicts
// from the rule icons' art for the cells the name rules give. The click on
// rename reaches the server as message 42 with both names; the server's
// answer ends the prompt with notification 6 and both names, or, refused,
// shows the error dialog with the server's code.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Ui/Tests/LoginE2E/SessionE2E.h"
#include "Products/Kv/Ui/UiChPrompt.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "TestSupport/KvTest.h"

namespace {

// What the prompt's parent (standing for the selection screen) heard.
struct Heard {
    uint32_t code = 0;
    std::u16string oldName, newName;
};
Heard g_heard;
HFrame g_parent = 0, g_prompt = 0;

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == UI_CHRENAME_CHILD && n->code >= 6) {
            g_heard.code = n->code;
            if (n->code == 6 && n->arg != 0) {
                const auto* done = reinterpret_cast<const UiChRenameDone*>(n->arg);
                g_heard.oldName = done->oldName;
                g_heard.newName = done->newName;
            }
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void Build()
{
    UiE2EInitInstallOnce();
    PrefInitialize();
    g_heard = Heard{};
    g_parent = FrCreate(0, FR_STYLE_FILL, 50, ParentProc, 0, u"RenameE2EParent");
}

class UiChRenameE2E : public SessionE2E {
protected:
    void StartAll(uint32_t result)
    {
        StartUi(Build);
        StartSession(
            R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
            R"( {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
            std::string(StateE2EServers::kLoginAccountId) + R"(", ")" + StateE2EServers::kLoginCharacterId +
            R"(", 0, null, "", 1, 9]}, {"send": 3, "values": ["$txn", 0]}, {"expect": 42, "seconds": 60},)"
            R"( {"send": 3, "values": ["$txn", )" + std::to_string(result) + R"(]}, {"wait_stop": true}]})");
        InContext([] {
            GcLogin(u"ann@example.org", u"secret words", u"Old Name", u"", 0);
            return 0;
        });
        ASSERT_TRUE(PumpUntil([this] {
            return InContext([] { return GcRequestHead() == nullptr && GcGetTerritory() == 2; });
        })) << servers->Transcript();
        InContext([] {
            g_prompt = UiChRenameOpen(g_parent, u"Old Name");
            const float pos[2] = {150, 100}, size[2] = {480, 400};
            FrSetPos(g_prompt, pos, size);
            return 0;
        });
        Frames(3);
    }

    HFrame Entry() const { return InContext([] { return FrGetChildById(g_prompt, UI_CHRENAME_ENTRY); }); }
    // The samples of the shown rule lines' icons with the cells the name
    // rules give the typed text.
    std::string IconSamples(const std::u16string& typed) const
    {
        char16_t marked[34] = {};
        uint32_t failed = 0, remaining = 0;
        GmNameCheck(0, marked, typed.c_str(), 33, 2, &failed, &remaining);   // territory 2: alphabet 2
        std::string samples;
        for (uint32_t line = 0; line < 6; ++line) {
            const HFrame icon = InContext([&] {
                const HFrame l = FrGetChildById(Entry(), UI_NAME_FIRST_LINE + int32_t(line));
                return l != 0 && FrIsShown(l) != 0 ? FrGetChildById(l, 0) : HFrame(0);
            });
            if (icon == 0) continue;
            const std::array<float, 4> r = Outer(icon);
            const int cell = (failed & UiNameRuleBits(line)) == 0 ? int(UI_NAME_ICON_PASSED) : int(UI_NAME_ICON_FAILED);
            for (const float fx : {0.35f, 0.65f}) {
                const auto [x, y] = Pixel(r[0] + (r[2] - r[0]) * fx, r[1] + (r[3] - r[1]) * 0.35f);
                char text[300];
                std::snprintf(text, sizeof text,
                              "{\"name\": \"line %u\", \"x\": %d, \"y\": %d, \"kind\": \"cell\", \"id\": %u, "
                              "\"cell\": %d, \"rect\": [%g, %g, %g, %g]}",
                              line, x, y, UI_NAME_RULE_ART, cell, r[0], r[1], r[2], r[3]);
                samples += (samples.empty() ? "" : ", ") + std::string(text);
            }
        }
        return samples;
    }
    std::string Check(const std::string& capture, const std::string& samples)
    {
        return RunModel(Capture(capture), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples);
    }
    void TypeNewNameAndRename()
    {
        const std::string before = IconSamples(u"");
        ASSERT_NE(before.find("\"cell\": 3"), std::string::npos) << "the empty name fails a rule";
        EXPECT_EQ(Check("rename-empty", before), "");
        Type("new name");
        Frames(3);
        const std::string after = IconSamples(u"New Name");
        ASSERT_NE(after.find("\"cell\": 1"), std::string::npos) << "no rule line icon sampled";
        EXPECT_EQ(after.find("\"cell\": 3"), std::string::npos) << "the new name passes every rule";
        EXPECT_EQ(Check("rename-typed", after), "");
        const HFrame rename = InContext([] { return FrGetChildById(g_prompt, UI_CHRENAME_RENAME); });
        EXPECT_TRUE(InContext([&] { return FrIsEnabled(rename); }));
        const std::array<float, 4> r = Outer(rename);
        ClickRect(r.data());
    }
    std::u16string ErrorText() const
    {
        return MessageText(InContext([] { return FrGetChildById(g_prompt, UI_CHRENAME_ERROR); }));
    }
    std::vector<std::string> RenameMessages()
    {
        StopSession();
        return gcnet::LinesWith(servers->FinishAuth(), "msg 42 ");
    }
};

TEST_F(UiChRenameE2E, TypedNameFlipsTheRuleIconsAndTheRenameReachesTheServer)
{
    StartAll(0);
    TypeNewNameAndRename();
    ASSERT_TRUE(PumpUntil([] { return g_heard.code != 0; })) << servers->Transcript();
    Frames();
    EXPECT_EQ(g_heard.code, 6u);
    EXPECT_EQ(g_heard.oldName, u"Old Name");
    EXPECT_EQ(g_heard.newName, u"New Name");
    EXPECT_FALSE(InContext([] { return FrIsValid(g_prompt); }));
    const std::vector<std::string> sent = RenameMessages();
    ASSERT_EQ(sent.size(), 1u) << servers->Transcript();
    EXPECT_NE(sent[0].find("\"Old Name\", \"New Name\""), std::string::npos) << sent[0];
}

TEST_F(UiChRenameE2E, RefusedNameShowsTheErrorDialogWithTheServersCode)
{
    StartAll(45);
    TypeNewNameAndRename();
    ASSERT_TRUE(PumpUntil([this] {
        return InContext([] { return FrGetChildById(g_prompt, UI_CHRENAME_ERROR); }) != 0;
    })) << servers->Transcript();
    Frames(3);
    EXPECT_EQ(g_heard.code, 0u);
    EXPECT_TRUE(InContext([] { return FrIsValid(g_prompt) != 0 && FrIsEnabled(g_prompt) != 0; }));
    EXPECT_NE(ErrorText().find(u"045"), std::u16string::npos) << std::string(ErrorText().begin(), ErrorText().end());
    EXPECT_EQ(RenameMessages().size(), 1u);
}

} // namespace
