// End to end: a help page written as marked-up text (a title in a style
// found by name, a wrapping link, a list with bullets, a coloured word, a
// quote, and a picture by file id from an archive made with kvarc) is
// decoded by the scripted decoder, laid out at two widths by the framework's
// UI step, and a press and release on the second line of the link, sent
// through the framework's mouse handler, reports the link's id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Tests/FrUiTestSupport.h"
#include "Engine/Controls/Tests/TextFake.h"
#include "TestSupport/KvChild.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPictureId = 4242;
constexpr uint16_t kPage[] = {0x400, 0};

const char16_t kHelp[] =
    u"<font=$Title>Help</font><br>"
    u"Read <a=7 color=#102030>the very long link that wraps over two lines at this width</a> then go on.<br>"
    u"<li>first item</li><br><li>second <c=@Quest>quest</c> item</li><br>"
    u"<quote=6><b>x</b> literal<p>"
    u"<img fileId=4242 size=(32,32)>beside the picture";

class CtlTextMlEndToEnd : public FrUiTest {
protected:
    static std::vector<HFrame> Children(HFrame f, int32_t id)
    {
        std::vector<HFrame> out;
        for (HFrame c = FrGetRelated(f, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(f, FR_REL_NEXT_CREATED, c)) {
            if (FrGetChildId(c) == id) out.push_back(c);
        }
        return out;
    }
    static std::vector<std::u16string> Drawn(HFrame f)
    {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(f), FR_LAYER_TEXT, &models);
        std::vector<std::u16string> texts;
        for (HGrModel m : models) texts.push_back(GrFakeModelRec(GrFakeIdOf(m)).text);
        return texts;
    }
    static uint32_t ColourOf(HFrame f, const std::u16string& text)
    {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(f), FR_LAYER_TEXT, &models);
        for (HGrModel m : models) {
            if (GrFakeModelRec(GrFakeIdOf(m)).text == text) return GrFakeModelRec(GrFakeIdOf(m)).colour;
        }
        return 0;
    }
    static uint32_t FloatWord(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    static void Mouse(uint32_t type, uint32_t button, float x, float y, uint32_t buttons)
    {
        float screen[2];
        FrGetScreenSize(screen);
        Send(FrMouseOnEvent, type, {button, 0, FloatWord(x / screen[0]), FloatWord(y / screen[1]), buttons, 0});
    }
};

TEST_F(CtlTextMlEndToEnd, AHelpPageLaysOutAtTwoWidthsAndItsLinkClicks)
{
    // The archive holding the picture: a 2 x 2 uncompressed 32-bit TGA.
    const fs::path dir = fs::path(KV_BINARY_DIR) / "Engine" / "Controls" / "textml-fixtures";
    fs::create_directories(dir);
    const fs::path picture = dir / "picture.tga";
    const fs::path archive = dir / "Help.dat";
    {
        const unsigned char tga[18 + 16] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8,
                                            255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        std::ofstream out(picture, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tga), sizeof tga);
    }
    fs::remove(archive);
    const std::string kvarc = KV_BINARY_DIR "/Tools/kvarc";
    ASSERT_EQ(std::system((kvarc + " create '" + archive.string() + "'").c_str()), 0);
    ASSERT_EQ(std::system((kvarc + " add '" + archive.string() + "' " + std::to_string(kPictureId) + " '" +
                           picture.string() + "'").c_str()),
              0);

    const auto scenario = [&] {
        Start();
        // The default archive is set at start-up, outside any property context.
        PropSetContext(nullptr);
        uint32_t error = 0;
        const HArchive opened = ArchiveOpen(archive.u16string().c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_NE(opened, nullptr);
        ArchiveSetDefault(opened);
        PropSetContext(EvtContextProp(context));

        TextFakeReset();
        TextFakeScript(0, 0x400, kHelp);
        DefineTestFont(0, 0, 0, 10);
        DefineTestFont(0, 0, 1, 20);
        FrDefineTextStyle(3, 1, 0, 0xFFFFFFFF, u"Title");
        const float bulletSize[2] = {6, 6};
        CtlTextMlSetBullet(u"Bullet.tga", bulletSize, nullptr, bulletSize, nullptr);

        const HFrame page = FrCreate(root, 0, 1, RecProcAt(0), 0, nullptr);
        std::vector<uint32_t> clicked;
        Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n->code == 7) clicked.push_back(uint32_t(n->arg));
            return std::nullopt;
        };
        const float pagePos[2] = {100, 100};
        const float pageSize[2] = {600, 400};
        FrSetPos(page, pagePos, pageSize);
        const HFrame text = FrCreate(page, 0, 2, CtlTextMlProc, reinterpret_cast<uintptr_t>(kPage), nullptr);
        const float pos[2] = {0, 0};
        const float narrow[2] = {300, 400};
        FrSetPos(text, pos, narrow);
        Step(16);

        // Width 300 (60 characters a line): the link wraps into two buttons.
        std::vector<HFrame> buttons = Children(text, 2);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(FrGetUserValue(buttons[0]), 7u);
        EXPECT_EQ(FrGetUserValue(buttons[1]), 7u);
        // Two bullets and the picture, the picture loaded by its archive name.
        const std::vector<HFrame> images = Children(text, 0);
        EXPECT_EQ(images.size(), 3u);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdEncode(kPictureId, 0, name);
        bool loaded = false;
        for (const GrFakeCall& call : GrFakeCallsOf("GrTextureLoad")) {
            if (call.ids[0] != 0 && GrFakeTextureRec(uint32_t(call.ids[0])).name == name) loaded = true;
        }
        EXPECT_TRUE(loaded);
        const std::vector<std::u16string> drawn = Drawn(text);
        const std::vector<std::u16string> expected = {u"Help", u"Read ", u" then go on.", u"first item", u"second ",
                                                      u"quest", u" item", u"<b>x</", u"b> literal",
                                                      u"beside the picture"};
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(ColourOf(text, u"quest"), 0xFF00FF00u);
        EXPECT_EQ(GrFakeModelRec(GrFakeTextModels().at(0)).lineHeight, 20.0f) << "the title's style";

        // A press and release on the link's second line.
        const float* second = FrResolve(buttons[1])->rect.outer;   // root coordinates
        const float x = (second[0] + second[2]) / 2, y = (second[1] + second[3]) / 2;
        Mouse(EVT_MOUSE_MOVE, 5, x, y, 0);
        Step(16);
        Mouse(EVT_BUTTON_DOWN, 0, x, y, 1);
        Mouse(EVT_BUTTON_UP, 0, x, y, 0);
        Step(16);
        EXPECT_EQ(clicked, (std::vector<uint32_t>{7}));

        // Width 500 (100 characters): the link fits one line.
        const float wide[2] = {500, 400};
        FrSetPos(text, pos, wide);
        Step(16);
        buttons = Children(text, 2);
        ASSERT_EQ(buttons.size(), 1u);
        char16_t caption[80];
        CtlTextBtnGetText(buttons[0], caption, 80);
        EXPECT_EQ(std::u16string(caption), u"the very long link that wraps over two lines at this width");
        EXPECT_EQ(Children(text, 0).size(), 3u);
        CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    KV_EXPECT_PASSES_IN_CHILD(scenario());
}

}  // namespace
