// The web link on the real engine and the headless device: resting the
// pointer on a link to a support page shows its address (without the
// scheme) as the tooltip; after the links' language changes and the change
// is announced (message 58), the tooltip shows the page of the new language
// and an injected click broadcasts that address.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Base/platform/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Host/HostInput.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlWebLink.h"

namespace {

constexpr uint32_t kWebE2ESupportLink = 9;   // a support page: its address names the language
constexpr float kWebE2EPos[2] = {200, 300}, kWebE2ESize[2] = {300, 40};

HFrame g_webE2ELink = 0;
std::vector<std::string> g_webE2EOpened;

uint32_t WebE2ESceneProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_OPEN_URL && arg != 0) {
        g_webE2EOpened.emplace_back(reinterpret_cast<const char*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void WebE2EBuild()
{
    g_webE2EOpened.clear();
    OsUrlSetLanguage(OS_URL_LANGUAGE_ENGLISH);
    const HFrame scene = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, WebE2ESceneProc, 0, u"WebE2EScene");
    const float pos[2] = {0, 0}, size[2] = {780, 580};
    FrSetPos(scene, pos, size);
    FrRegisterMsg(scene, UI_MSG_OPEN_URL);
    g_webE2ELink = FrCreate(scene, 0, 2, UiCtlWebLinkProc, 0, u"WebE2ELink");
    FrSetPos(g_webE2ELink, kWebE2EPos, kWebE2ESize);
    FrSendMsg(g_webE2ELink, UI_WEBLINK_LINK, kWebE2ESupportLink, nullptr);
}

// The support page's address in the links' language of the moment, and the
// same without its scheme.
std::string WebE2EAddress()
{
    char address[256];
    OsUrlBuild(kWebE2ESupportLink, sizeof address, address);
    return address;
}
std::string WebE2EWithoutScheme(const std::string& address)
{
    const size_t scheme = address.find("://");
    return scheme == std::string::npos ? address : address.substr(scheme + 3);
}

class UiWebLinkE2E : public UiE2E {
protected:
    void TearDown() override
    {
        OsUrlSetLanguage(OS_URL_LANGUAGE_ENGLISH);
        UiE2E::TearDown();
    }
    // The tooltip's laid-out text once it holds want (empty when it never does).
    std::string TipTextWith(const std::string& want)
    {
        std::string last;
        if (FramesUntil([&] {
                const HFrame tip = InContext([] { return FrGetChildById(0, FR_TIP_CHILD_ID); });
                if (tip == 0) return false;
                // The tip's marked-up text (child 0) as it shows; the addresses
                // are ASCII, other characters show as "?".
                last = InContext([tip] {
                    std::string shown;
                    TArray<char16_t> chars;
                    const HFrame text = FrGetChildById(tip, 0);
                    if (text != 0) FrSendMsg(text, CTL_TEXTML_MSG_GET_DISPLAY, 0, &chars);
                    for (uint32_t k = 0; k < chars.Count() && chars[k] != 0; ++k)
                        shown += chars[k] < 0x80 ? char(chars[k]) : '?';
                    return shown;
                });
                return last.find(want) != std::string::npos;
            }))
            return last;
        ADD_FAILURE() << "the tooltip never showed " << want << "; last: " << last;
        return std::string();
    }
};

TEST_F(UiWebLinkE2E, TheTooltipAndTheClickFollowTheLanguage)
{
    Start(PackArchive("uictl", KV_E2E_DIR "/strings.csv", KV_E2E_DIR "/forms.json", KV_E2E_DIR "/art.json"),
          WebE2EBuild);
    if (HasFatalFailure()) return;
    Frames(4);
    const std::string english = WebE2EAddress();
    const HFrame button = InContext([] { return FrGetChildById(g_webE2ELink, 0); });
    ASSERT_NE(button, 0u);
    // The caption (string 3) decodes asynchronously and then gives the
    // button its width.
    std::array<float, 4> r{};
    FramesUntil([&] {
        r = Outer(button);
        return r[2] - r[0] > 10.0f;
    });
    ASSERT_GT(r[2] - r[0], 10.0f);
    const std::array<int, 2> p = Pixel((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
    const std::string before = TipTextWith(WebE2EWithoutScheme(english));
    EXPECT_EQ(before.find("://"), std::string::npos) << before;

    const std::string french = InContext([] {
        // The framework announces a language change (58) when the text
        // language's font set is chosen; the fonts here stay as they are.
        OsUrlSetLanguage(OS_URL_LANGUAGE_FRENCH);
        FrSetFontSet(OS_URL_LANGUAGE_FRENCH, FR_FONTSET_KEEP);
        return WebE2EAddress();
    });
    ASSERT_NE(french, english);
    const std::string after = TipTextWith(WebE2EWithoutScheme(french));
    EXPECT_EQ(after.find(WebE2EWithoutScheme(english)), std::string::npos) << after;

    ClickRect(r.data());
    Frames(2);
    EXPECT_EQ(g_webE2EOpened, std::vector<std::string>{french});
}

} // namespace
