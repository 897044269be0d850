// FeatDetail: the tip of a feat board row with details: the rank's
// picture, the category's name with the rank and score, the current map's
// name and the members' names flowing in lines with bullets between them.
#include <algorithm>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliFeat.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Character/FeatWindows.h"

namespace {

// Shows one ranked feat entry as a tip. Attaching looks the entry up by board, category and rank,
// then creates children under fixed ids; measuring and layout find them again by those ids, so the
// member count is the only state a tip keeps. Measuring and layout run the same name flow, and
// their gaps and widths must agree for the lines to break alike. The picture list belongs to the
// class: it is made at startup, shared by the tips and closed at shutdown.
constexpr uint32_t kTextStyle = 0x20300, kRankFont = 7, kMapFont = 8;
constexpr uint32_t kRankLine = 34034, kRankText = 27505, kPlainText = 8;
constexpr uint32_t kDetailNames[FEAT_CATEGORIES] = {31715, 31843, 58890};
constexpr uint32_t kPictures = 4;
constexpr uint32_t kPictureArt = 193163, kPictureFormat = IMG_FORMAT_DXT3, kPictureOp = 2, kPictureFlags = 0;
constexpr float kPictureWidth = 64, kPictureHeight = 96;
// kWidthExtra is the room beside the texts: the picture's 64 plus the inset of 4 that OnClientSize
// leaves after it. kBulletRoom is the bullet's side of 7 plus a gap of 2.
constexpr float kMinWidth = 224, kWidthExtra = 68, kBulletSide = 7, kNameGap = 2, kBulletRoom = 9;

HFrameImageList g_pictures = 0;

class CFeatDetail : public CtlInstanceOps {
public:
    // Stays 0 when the entry was not found, which makes FlowMembers return at once.
    uint32_t members = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlTipProc; }
    static void ClassStartup()
    {
        ED_ASSERT_MSG(g_pictures == 0, "FeatDetail: the pictures exist");
        // Four cells of 64 fill the sheet's width of 256 and its height of 128 has room for one
        // row of 96, which gives the kPictures cells.
        const uint32_t cell[2] = {uint32_t(kPictureWidth), uint32_t(kPictureHeight)}, sheet[2] = {256, 128};
        g_pictures = FrImageListCreate(ImgFormat(kPictureFormat), kPictureOp, kPictureFlags, cell, sheet,
                                       UiCtlArtName(kPictureArt).text, kPictures);
    }
    static void ClassShutdown()
    {
        if (g_pictures != 0) HandleClose(g_pictures);
        // Cleared so that a later ClassStartup passes its assertion.
        g_pictures = 0;
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // A negative font leaves the control with the font it was created with; the members' names use
    // this.
    HFrame Text(int32_t id, EncodedText text, int32_t font) const
    {
        const HFrame control = FrCreate(frame, kTextStyle, id, CtlTextProc, 0, nullptr);
        CtlTextSetText(control, text);
        if (font >= 0) FrSetFont(control, uint32_t(font));
        return control;
    }

    void OnAttach(const uintptr_t* param) override
    {
        // param points to a word that holds the data's address, not to the data itself.
        const auto* const data = param != nullptr ? reinterpret_cast<const FeatTipData*>(*param) : nullptr;
        if (data == nullptr) return;
        // The entry may have gone since the row was made: then the tip stays empty.
        const MsCliFeatEntry* const entry = MsCliGetFeatEntry(data->board, data->category, data->rank);
        if (entry == nullptr) return;
        // Ranks 0 to 2 have a picture each and all later ones share the last: index 7 gives min(7,
        // 3) = 3. The cell is a local, so its address is good only until OnAttach returns.
        const CtlImageListCell picture = {g_pictures, int32_t(std::min(entry->index, kPictures - 1))};
        FrCreate(frame, 0, FEAT_TIP_PICTURE, CtlImageListProc, reinterpret_cast<uintptr_t>(&picture), nullptr);
        // The page is checked before it indexes the table; a page of 3 or more takes the fallback
        // text.
        const uint32_t detail = entry->page < FEAT_CATEGORIES ? kDetailNames[entry->page] : 99835;
        // The arguments are pairs of key and value closed by 0, and the rank is itself a nested
        // text. The index counts from 0, so 1 is added for display: index 0 reads as rank 1.
        Text(FEAT_TIP_RANK,
             TextEncodeIdArgs(kRankLine, 10, TextEncodeId(detail), 11, TextEncodeIdArgs(kRankText, 1, entry->index + 1, 0),
                              1, entry->value, 0),
             int32_t(kRankFont));
        // Without a current map there is no map line.
        if (const uint32_t map = MsCliGetMapId(); map < CONST_MISSION_COUNT)
            Text(FEAT_TIP_MAP, TextEncodeId(ConstGetMission(map)->name), int32_t(kMapFont));
        // Member ids start at 3 and bullet ids at 11, so this cap must not exceed 8 or the two
        // ranges would overlap.
        members = std::min(entry->count, MSCLI_FEAT_NAMES);
        for (uint32_t k = 0; k < members; ++k) {
            const char16_t* const name = entry->names[k] != nullptr ? entry->names[k] : u"";
            Text(FEAT_TIP_FIRST_MEMBER + int32_t(k), TextEncodeIdArgs(kPlainText, 7, name, 0), -1);
        }
        // Bullet k - 1 stands between members k - 1 and k, so three members get bullets 11 and 12,
        // and a single member gets none.
        for (uint32_t k = 1; k < members; ++k) {
            const HFrame bullet =
                FrCreate(frame, 0, FEAT_TIP_FIRST_BULLET + int32_t(k) - 1, UiCtlBulletProc, 0, nullptr);
            FrSendMsg(bullet, UI_CTL_BULLET_MSG_STATE, 1, nullptr);
        }
    }

    // A missing child measures 0 by 0, so a tip without a map line needs no special case in
    // OnMeasure. The offered height is large enough to act as no limit.
    static void Measured(HFrame child, float width, float* size)
    {
        size[0] = size[1] = 0;
        if (child == 0) return;
        const float offered[2] = {width, 100000.0f};
        FrMeasure(child, offered, size);
    }

    // The members flow from the top of r, left to right, in lines; a name
    // that does not fit starts a new line and hides the bullet before it.
    // Returns the depth the names took.
    float FlowMembers(const float* r, bool place) const
    {
        if (members == 0) return 0;
        const float x0 = r[0], x1 = r[2];
        // Here y grows upward: line is the top edge of the current line, and moving to the next
        // line subtracts from it.
        float line = r[3], x = x0, previous[2] = {0, 0}, depth = 0;
        for (uint32_t k = 0; k < members; ++k) {
            const HFrame name = Child(FEAT_TIP_FIRST_MEMBER + int32_t(k));
            float size[2];
            Measured(name, x1 - x0, size);
            if (k == 0) {
                depth = size[1];
            } else {
                // x still holds the previous name's left edge, so its width and the gap lead to
                // where the bullet would stand.
                x += previous[0] + kNameGap;
                const HFrame bullet = Child(FEAT_TIP_FIRST_BULLET + int32_t(k) - 1);
                // With a width of 224 and a first name of 100, x is 102. A second name of 120
                // needs 102 + 120 + 9 = 231 and wraps; one of 110 needs 221 and stays, with its
                // bullet at 102 and itself at 111.
                if (x + size[0] + kBulletRoom > x1) {
                    x = x0;
                    line -= previous[1];
                    depth += size[1];
                    if (place) FrShow(bullet, 0);
                } else {
                    if (place) {
                        // An earlier, narrower layout may have hidden this bullet, so it has to be
                        // shown again.
                        FrShow(bullet, 1);
                        // Centred on the previous name's height and raised by 1: for a height of
                        // 15 the bullet's lower edge is at line - 10.
                        const float at[2] = {x, line + 1 - previous[1] + (previous[1] - kBulletSide) / 2};
                        const float side[2] = {kBulletSide, kBulletSide};
                        FrSetPos(bullet, at, side);
                    }
                    x += kBulletRoom;
                }
            }
            if (place) {
                const float at[2] = {x, line - size[1]};
                FrSetPos(name, at, size);
            }
            previous[0] = size[0];
            previous[1] = size[1];
        }
        return depth;
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        // Without a rank line OnAttach returned early, so there is nothing to lay out.
        if (size == nullptr || Child(FEAT_TIP_RANK) == 0) return;
        float r[4] = {0, 0, size->width, size->height};
        // Each call takes its room out of r, so the order is the arrangement: the picture at the
        // left, then the map line, the rank line under it and the names in what remains.
        MarginsLay(Child(FEAT_TIP_PICTURE), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_WIDTH, r, nullptr);
        MarginsInset(MARGINS_LEFT, r, 4);
        MarginsLay(Child(FEAT_TIP_MAP), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, 2);
        MarginsLay(Child(FEAT_TIP_RANK), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, FrGetFontHeight(frame));
        FlowMembers(r, true);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        if (Child(FEAT_TIP_RANK) == 0) {
            m->size[0] = m->size[1] = 0;
            return;
        }
        float rank[2], map[2];
        Measured(Child(FEAT_TIP_RANK), 100000.0f, rank);
        Measured(Child(FEAT_TIP_MAP), 100000.0f, map);
        // The names have no say in the width; they wrap inside whatever the minimum, the rank line
        // and the map line give.
        const float textWidth = std::max({kMinWidth, rank[0], map[0]});
        const float r[4] = {0, 0, textWidth, 0};
        // The 2 and the font height repeat the insets of OnClientSize; change them together or the
        // tip's height will no longer match its contents.
        const float texts = map[1] + 2 + rank[1] + FrGetFontHeight(frame) + FlowMembers(r, false);
        m->size[0] = textWidth + kWidthExtra;
        m->size[1] = std::max(kPictureHeight, texts);
    }
};

} // namespace

uint32_t FeatDetailProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CFeatDetail>::Proc(record, arg, out);
}
