// InvUpgrade: the upgrade confirmation (see InvSalvage.h). The upgrade
// button confirms and destroys the window; every other way of closing it
// (Cancel, the close box, the close key) goes through the close query,
// which sends the cancel request, once.
#include <algorithm>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Inventory/InvSalvage.h"

namespace {

constexpr uint32_t kButtonStyle = 0x8300;
constexpr uint32_t kTextStyle = 0x300;
constexpr uint32_t kCancelCaption = 24;
constexpr uint32_t kNoneText = 3;
constexpr uint32_t kFirstNameFlags = 1;
constexpr uint32_t kNameFlags = 65;
constexpr uint32_t kDescriptionFlags = 69;
constexpr uint32_t kNameFont = 7;
constexpr float kIconWidth = 52;
constexpr float kIconHeight = 64;

EncodedText OrNone(EncodedText text) { return text != nullptr ? text : TextEncodeId(kNoneText); }

// OnAttach builds the children once, and layout and measuring later find them again by id. A child
// that was not created is simply skipped there, so the icon and the description can be absent.
class CInvUpgrade : public CtlInstanceOps {
public:
    // Set just before either request goes out, so one window sends the cancel or the upgrade
    // request, not both and neither twice.
    bool answered = false;

    void OnAttach(const uintptr_t* param) override
    {
        const auto* create = param != nullptr ? reinterpret_cast<const InvUpgradeCreate*>(*param) : nullptr;
        // Copied into a local; without a parameter a default record takes its place, so the code
        // below needs no null checks.
        const InvUpgradeCreate record = create != nullptr ? *create : InvUpgradeCreate{};
        const TextParam names[2] = {
            TextParam::Text(10, OrNone(ItCliGetItemNameSimple(record.first, kFirstNameFlags, 0))),
            TextParam::Text(11, OrNone(ItCliGetItemNameSimple(record.second, kNameFlags, 0))),
        };
        Text(INV_UPGRADE_TEXT, TextEncodeIdPairs(INV_UPGRADE_TEXT_QUESTION, names, 2));
        // Upgrade 0 gets no icon, but the name below is still created, with the substitute text if
        // the lookup returns null.
        if (record.upgrade != 0) {
            const GmCtlItemImageCreate icon = {0, 0, record.upgrade, GMCTL_ITEM_KIND_ITEM};
            FrCreate(frame, 0, INV_UPGRADE_ICON, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&icon), nullptr);
        }
        if (const HFrame name = Text(INV_UPGRADE_NAME, OrNone(ItCliGetItemNameSimple(record.upgrade, kNameFlags, 0)));
            name != 0)
            FrSetFont(name, kNameFont);
        // Unlike the names, a null description gets no substitute text; the control is left out.
        if (const EncodedText description = ItCliGetItemNameFlags(record.upgrade, kDescriptionFlags, 0))
            Text(INV_UPGRADE_DESCRIPTION, description);
        Button(INV_UPGRADE_CANCEL, kCancelCaption);
        Button(INV_UPGRADE_UPGRADE, INV_UPGRADE_TEXT_TITLE);
    }

    void OnCloseQuery(uint32_t*) override
    {
        // After the upgrade button has answered, a close query must stay silent, or the cancel
        // request would follow the upgrade request.
        if (answered) return;
        answered = true;
        ItCliSendRequest122();
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n == nullptr || n->code != CTL_BTN_CLICKED) return;
        if (n->childId == INV_UPGRADE_CANCEL) {
            // Cancel leaves the flag alone: setting it here would make OnCloseQuery return without
            // sending the cancel request.
            FrClose(frame);
        } else if (n->childId == INV_UPGRADE_UPGRADE && !answered) {
            // The flag is set before the window is destroyed, so a close query or a second click
            // arriving later sends nothing. Destruction comes last because no member may be used
            // after it.
            answered = true;
            ItCliSendRequest123();
            FrDestroy(frame);
        }
    }

    // The text at the top; Cancel at the bottom right with the upgrade
    // button to its left, half a font height apart; between them, half a
    // font height in from each side, the icon with the name and the
    // description to its right.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr || msg->width == 0 || msg->height == 0) return;
        const float h = FrGetFontHeight(frame) / 2;
        float rect[4] = {0, 0, msg->width, msg->height};
        Place(INV_UPGRADE_TEXT, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        // The buttons use up width in this copy, while rect keeps its full width for the icon and
        // texts; only the buttons' height is taken from rect afterwards.
        float row[4] = {rect[0], rect[1], rect[2], rect[3]};
        MarginsSpec cancel{}, upgrade{};
        Place(INV_UPGRADE_CANCEL, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, row, &cancel);
        MarginsInset(MARGINS_RIGHT, row, h);
        Place(INV_UPGRADE_UPGRADE, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, row, &upgrade);
        // Both specs start zeroed, so a missing button counts as height 0 and the taller one
        // present sets the row.
        MarginsInset(MARGINS_BOTTOM, rect, std::max(cancel.resultHeight, upgrade.resultHeight));
        MarginsInset(MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP | MARGINS_BOTTOM, rect, h);
        MarginsSpec icon{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, kIconWidth, kIconHeight, 0, 0, 0, 0};
        Place(INV_UPGRADE_ICON, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, &icon);
        // The gap between icon and texts. The name then takes its height from rect, which puts the
        // description below it.
        MarginsInset(MARGINS_LEFT, rect, h);
        Place(INV_UPGRADE_NAME, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        Place(INV_UPGRADE_DESCRIPTION, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg == nullptr || msg->size == nullptr) return;
        // The same half font height as in OnClientSize. A change to the gaps there has to be
        // repeated here, or the measured size no longer fits the layout.
        const float h = FrGetFontHeight(frame) / 2;
        const float open[2] = {msg->width, msg->height};
        float text[2] = {}, cancel[2] = {}, upgrade[2] = {}, name[2] = {}, description[2] = {};
        Measure(INV_UPGRADE_TEXT, open, text);
        Measure(INV_UPGRADE_CANCEL, open, cancel);
        Measure(INV_UPGRADE_UPGRADE, open, upgrade);
        // The icon plus three gaps: left edge, between icon and texts, right edge. With a font
        // height of 16, h is 8 and this is 76, so an offered width of 300 leaves 224 for the name
        // and description.
        const float aside = kIconWidth + 3 * h;
        // Clamped so that an offer narrower than the icon column does not become a negative width.
        const float rest[2] = {std::max(0.0f, msg->width - aside), msg->height};
        Measure(INV_UPGRADE_NAME, rest, name);
        Measure(INV_UPGRADE_DESCRIPTION, rest, description);
        // The widest of the three rows decides. With h = 8, a question 200 wide, buttons of 60 and
        // 80 (148 with the gap) and a name of 150 (226 with the icon column), the width is 226.
        msg->size[0] = std::max({text[0], cancel[0] + h + upgrade[0], aside + std::max(name[0], description[0])});
        // The two gaps lie above and below the middle part, which is never lower than the icon:
        // question 20, gaps 16, texts 40 against icon 64, buttons 24 give 124.
        msg->size[1] = text[1] + 2 * h + std::max(kIconHeight, name[1] + description[1]) +
                       std::max(cancel[1], upgrade[1]);
    }

private:
    HFrame Text(int32_t id, EncodedText value)
    {
        const HFrame text = FrCreate(frame, kTextStyle, id, CtlTextMlProc, 0, nullptr);
        // A null text leaves the control empty. The result is 0 when creation failed, so callers
        // check it before using the frame.
        if (text != 0 && value != nullptr) CtlTextMlSetText(text, value);
        return text;
    }

    void Button(int32_t id, uint32_t caption)
    {
        const HFrame button = FrCreate(frame, kButtonStyle, id, UiCtlBtnProc, 0, nullptr);
        if (button != 0) CtlButtonSetText(button, TextEncodeId(caption));
    }

    void Place(int32_t id, uint32_t flags, float* rect, MarginsSpec* margins)
    {
        // Without the child, rect and the spec stay as they were and the next child moves into the
        // space.
        if (const HFrame child = FrGetChildById(frame, id); child != 0) MarginsPlace(child, flags, rect, margins);
    }

    void Measure(int32_t id, const float* available, float* size)
    {
        // Without the child, size is not written, so callers must pass it zeroed, as OnMeasure
        // does.
        if (const HFrame child = FrGetChildById(frame, id); child != 0) FrMeasure(child, available, size);
    }
};

} // namespace

uint32_t InvUpgradeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CInvUpgrade>::Proc(record, arg, out);
}
