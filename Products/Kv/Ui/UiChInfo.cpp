// UiChInfo: the character information panel.
#include "Products/Kv/Ui/UiChInfo.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Ui/UiChLayout.h"
#include "Products/Kv/Ui/UiChSummary.h"

namespace {

// The panel turns one character's summary into a column of texts. Show copies the name, has Read
// fetch and decode the summary, and then either fills the texts and the cached fields or falls
// back to the not-valid notice. The query messages answer from those cached fields, so they
// reflect the last Show and not the account's present list. Layout and measure both run Arrange
// over the children that are shown, which is why Show ends a successful fill by asking for a new
// size.
constexpr uint32_t kNone = 11;
constexpr uint32_t kFlagCampaignFree = 0x1;
constexpr uint32_t kFlagValid = 0x2;
constexpr uint32_t kFlagFlag14 = 0x4;
// Both the creation order and the top-down order of the lines; Build and Arrange walk the same
// table.
constexpr int32_t kOrder[7] = {UI_CHINFO_NAME, UI_CHINFO_PROFESSIONS, UI_CHINFO_KIND, UI_CHINFO_CAMPAIGN,
                               UI_CHINFO_LEVEL, UI_CHINFO_PLACE, UI_CHINFO_NOT_VALID};

class Info : public UiChArranged {
public:
    // Borrowed from the creator: OnAttach stores it, Build shows it, and it is cleared right after
    // so that no later message can follow a stale pointer.
    const char16_t* createName = nullptr;   // during the creation only
    // Holds at most 19 characters and is zero to its end, which Read relies on when it compares
    // the whole array.
    char16_t name[20] = {};
    int32_t campaign = -1;
    uint32_t flags = 0;
    uint32_t profession = kNone;
    uint32_t secondary = kNone;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr) createName = reinterpret_cast<const char16_t*>(*param);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        auto* word = static_cast<uint32_t*>(out);
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] {
                Build();
                createName = nullptr;
            });
        // The -1 of a panel with no valid character goes out as 0xFFFFFFFF; the receiver has to
        // read it as signed.
        case UI_CHINFO_MSG_CAMPAIGN:
            ED_ASSERT(word != nullptr);
            *word = uint32_t(campaign);
            break;
        case UI_CHINFO_MSG_CAMPAIGN_FREE:
            ED_ASSERT(word != nullptr);
            *word = flags & kFlagCampaignFree;
            break;
        case UI_CHINFO_MSG_PROFESSION:
            ED_ASSERT(word != nullptr);
            *word = profession;
            break;
        case UI_CHINFO_MSG_SECONDARY:
            ED_ASSERT(word != nullptr);
            *word = secondary;
            break;
        // The flag is bit 1, so it is reduced to 0 or 1 here; the campaign-free flag is bit 0 and
        // needs no such step.
        case UI_CHINFO_MSG_VALID:
            ED_ASSERT(word != nullptr);
            *word = (flags & kFlagValid) != 0 ? 1 : 0;
            break;
        case UI_CHINFO_MSG_SHOW: Show(reinterpret_cast<const char16_t*>(arg)); break;
        default: return false;
        }
        *result = 0;
        return true;
    }

protected:
    // The extra 15 matches the left inset of Arrange on the right side, and the size never falls
    // below 256 x 140: a total width of 230 gives 245 and so 256, while 250 gives 265.
    void Measured(const float* total, float* size) const override
    {
        size[0] = std::max(256.0f, total[0] + 15);
        size[1] = std::max(140.0f, total[1]);
    }

private:
    void Build()
    {
        for (const int32_t id : kOrder) {
            const uint32_t style = id == UI_CHINFO_NOT_VALID ? 0 : 0x300;
            const HFrame text = FrCreate(frame, style, id, CtlTextProc, 0, nullptr);
            // A creation can end the panel; nothing of it may be used after that.
            if (FrIsValid(frame) == 0) return;
            if (id == UI_CHINFO_NAME && FrIsValid(text) != 0) FrSetFont(text, 8);
        }
        Show(createName);
    }

    void SetText(int32_t id, EncodedText text)
    {
        if (const HFrame child = FrGetChildById(frame, id)) CtlTextSetText(child, text);
    }
    void ShowChild(int32_t id, bool shown)
    {
        if (const HFrame child = FrGetChildById(frame, id)) FrShow(child, shown ? 1 : 0);
    }

    // Reads the named character's summary; false when it does not decode.
    bool Read(UiChSummary* summary)
    {
        // Zeroed first, so that the comparison below never reads leftover memory if the call fills
        // nothing in.
        GcCharSummary entry{};
        GcGetCharacterByName(name, &entry);
        // The list can change under the request: another (or no) character
        // is logged and shown as not valid.
        if (std::memcmp(entry.name, name, sizeof name) != 0) {
            LogMsg(LOG_LEVEL_ERROR, "UiChInfo: the account has no summary of the character asked for");
            return false;
        }
        // The size comes with the entry, so it is held against the buffer before the decoder reads
        // that many bytes.
        if (entry.size > sizeof entry.data) return false;
        uint32_t error = 0;
        // Success takes both signs: a nonzero result and no error code.
        return UiChSummaryDecode(summary, entry.size, entry.data, &error) != 0 && error == 0;
    }

    void Show(const char16_t* shown)
    {
        // The whole array is cleared first, because a shorter name would otherwise keep the tail
        // of the one before it and fail the comparison in Read.
        std::memset(name, 0, sizeof name);
        if (shown != nullptr)
            for (uint32_t i = 0; i < 19 && shown[i] != 0; ++i) name[i] = shown[i];
        UiChSummary summary;
        const bool valid = Read(&summary);
        const uint32_t marker = CharDataGetField(6, summary.appearance) != 0 ? 10 : 11;
        // Each line set below gets the marker string at its end, except the name.
        auto marked = [marker](EncodedText text) { return TextAppendId(text, marker); };
        SetText(UI_CHINFO_NAME, TextEncodeIdArgs(8, 7, static_cast<const char16_t*>(name), 0));
        // Visibility is set for the whole group first; the campaign line may be hidden again
        // further down, so this loop has to come before it.
        for (const int32_t id : {UI_CHINFO_CAMPAIGN, UI_CHINFO_LEVEL, UI_CHINFO_PLACE, UI_CHINFO_PROFESSIONS,
                                 UI_CHINFO_KIND})
            ShowChild(id, valid);
        ShowChild(UI_CHINFO_NOT_VALID, !valid);
        if (!valid) {
            // The query messages must not go on answering for the previous character.
            campaign = -1;
            profession = secondary = kNone;
            flags = 0;
            SetText(UI_CHINFO_NOT_VALID, marked(TextEncodeId(460)));
            return;
        }
        campaign = int32_t(summary.campaign);
        profession = UiChSummaryGetProfession(&summary);
        secondary = summary.secondaryProfession;
        // The word is built anew and not merged, so no bit survives from the last character; a
        // valid campaign-free one without flag14 gives 0x3.
        flags = kFlagValid | (summary.campaignFree != 0 ? kFlagCampaignFree : 0) |
                (summary.flag14 != 0 ? kFlagFlag14 : 0);
        // A location in the summary wins over the map id, which is looked at only without one.
        if (UiChSummaryHasLocation(&summary) != 0) {
            SetText(UI_CHINFO_PLACE, marked(TextEncodeIdArgs(455, 10, TextEncodeId(511), 0)));
        } else if (summary.mapId != 0) {
            // The id comes from the summary, so it is checked against the table's count; an id
            // outside it shows string 3 in place of a mission name.
            const uint32_t mapName = summary.mapId < CONST_MISSION_COUNT ? ConstGetMission(summary.mapId)->name : 3;
            SetText(UI_CHINFO_PLACE, marked(TextEncodeIdArgs(455, 10, TextEncodeId(mapName), 0)));
        }
        if (summary.campaignFree != 0) {
            SetText(UI_CHINFO_KIND, marked(TextEncodeId(457)));
            ShowChild(UI_CHINFO_CAMPAIGN, false);
        } else {
            SetText(UI_CHINFO_KIND, marked(TextEncodeId(456)));
            if (summary.campaign >= 1 && summary.campaign <= 5)
                SetText(UI_CHINFO_CAMPAIGN, marked(TextEncodeId(ConstGetChapterValueA(summary.campaign))));
        }
        SetText(UI_CHINFO_LEVEL, marked(TextEncodeIdArgs(458, 1, summary.level, 0)));
        SetText(UI_CHINFO_PROFESSIONS, marked(UiChProfessionText(profession, secondary)));
        // Other lines may be shown now and their texts may be wider, so the panel has to be
        // measured again.
        FrInvalidateSize(frame);
    }

    // Places (total null) or measures the shown children top down.
    void Arrange(float* rect, float* total) override
    {
        const float half = FrGetFontHeight(frame) / 2;
        MarginsLayInset(MARGINS_LEFT, rect, 15, total);
        for (const int32_t id : kOrder) {
            const HFrame child = FrGetChildById(frame, id);
            // A hidden child takes neither its gap nor its height, so the lines below it move up.
            if (child == 0 || FrIsShown(child) == 0) continue;
            // The gap of half a font height stands above each shown line, the first included: with
            // a font height of 16, the name and the notice alone add 2 x 8 to the height.
            MarginsLayInset(MARGINS_TOP, rect, half, total);
            MarginsLay(child, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, rect, total);
        }
    }
};

} // namespace

// Out-of-range values are folded first, so the table is asked only for 0 to 10. Primary 12 with
// secondary 0 becomes 0 and gives string 3; 2 with 11 gives the name of 2 alone; 2 with 5 gives
// string 767 with both names.
EncodedText UiChProfessionText(uint32_t primary, uint32_t secondary)
{
    if (primary > 10) primary = 0;
    if (secondary == 0 || secondary > 10) {
        if (primary == 0) return TextEncodeId(3);
        return TextEncodeId(ConstGetProfessionValueA(primary));
    }
    return TextEncodeIdArgs(767, 10, TextEncodeId(ConstGetProfessionValueA(primary)), 11,
                            TextEncodeId(ConstGetProfessionValueA(secondary)), 0);
}

uint32_t UiChInfoProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Info>::Proc(record, arg, out);
}
