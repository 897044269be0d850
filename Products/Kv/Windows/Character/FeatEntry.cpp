// FeatEntry: a row of a feat board's category page: a medal for the first
// three ranks (else the rank as text), the score and the entry's name; every
// other row from the first carries a light band, and a row with details has
// the detail tip.
#include <algorithm>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/State/MsCliFeat.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/Windows/Character/FeatInt.h"
#include "Products/Kv/Windows/Character/FeatWindows.h"

namespace {

// Shows one ranked entry as a row. Attaching reads the entry, creates the medal or rank text, the
// score and the name, and keeps only the rank, which later decides the fonts, the band and the
// medal's size. Lay serves both measuring and layout, told apart by its total argument. The medal
// images and the band material belong to the class and are shared by the rows between startup and
// shutdown.
constexpr uint32_t kTextStyle = 0x21300;
constexpr uint32_t kTextColour = 0xFFF0F0F0;
constexpr uint32_t kRankText = 27505, kNumber = 4;
constexpr uint32_t kMedals = 3;
constexpr uint32_t kMedalArt = 193161, kMedalFormat = IMG_FORMAT_DXT3, kMedalOp = 7, kMedalFlags = 0;
constexpr uint32_t kBandMaterialFlags = 992, kBandTextureFlags = 18;
constexpr float kRankWidth = 40, kScoreWidth = 90, kGap = 4, kMedalRoom = 44;
constexpr uint32_t kRowFontSmall = 9;

HFrameImageList g_medals = 0;
HGrMaterial g_band = nullptr;

uint32_t FontOf(uint32_t rank) { return rank == 0 ? 8 : rank < kMedals ? 7 : 0; }
// Ranks without a medal get 24 as well; OnMeasure uses it as a least height for those rows too.
float MedalSide(uint32_t rank) { return rank == 0 ? 32.0f : 24.0f; }

class CFeatEntry : public CtlInstanceOps {
public:
    uint32_t rank = 0;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    static void ClassStartup()
    {
        ED_ASSERT_MSG(g_medals == 0, "FeatEntry: the medals exist");
        // The sheet has room for four cells of 32, of which the list takes the first kMedals.
        const uint32_t cell[2] = {32, 32}, sheet[2] = {128, 32};
        g_medals = FrImageListCreate(ImgFormat(kMedalFormat), kMedalOp, kMedalFlags, cell, sheet,
                                     UiCtlArtName(kMedalArt).text, kMedals);
        g_band = GrBuildSolidMaterialEx(&FEAT_BAND_COLOUR, kBandMaterialFlags, kBandTextureFlags);
    }
    static void ClassShutdown()
    {
        if (g_medals != 0) HandleClose(g_medals);
        g_medals = 0;
        HandleCloseSafe(g_band);
        // An empty handle also makes OnBuildContent skip the band.
        g_band = nullptr;
    }

    HFrame Text(int32_t id, EncodedText text) const
    {
        const HFrame control = FrCreate(frame, kTextStyle, id, CtlTextProc, 0, nullptr);
        CtlTextSetText(control, text);
        // The message carries the colour's address; kTextColour has static storage, so the address
        // stays good after this call.
        FrSendMsg(control, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kTextColour), nullptr);
        FrSetFont(control, FontOf(rank));
        return control;
    }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const entry = param != nullptr ? reinterpret_cast<const MsCliFeatEntry*>(*param) : nullptr;
        ED_ASSERT_MSG(entry != nullptr, "FeatEntry: no entry");
        if (entry == nullptr) return;
        // Set before the first Text call, which picks its font by rank; left at 0, every row would
        // get the font of the first rank.
        rank = entry->index;
        // Ranks count from 0: 0 to 2 get a medal, and rank 3 is the first shown as text, reading
        // 4.
        if (rank >= kMedals) {
            Text(FEAT_ROW_RANK, TextEncodeIdArgs(kRankText, 1, rank + 1, 0));
        } else {
            const CtlImageListCell medal = {g_medals, int32_t(rank)};
            FrCreate(frame, 0, FEAT_ROW_MEDAL, CtlImageListProc, reinterpret_cast<uintptr_t>(&medal), nullptr);
        }
        Text(FEAT_ROW_SCORE, TextEncodeIdArgs(kNumber, 1, entry->value, 0));
        Text(FEAT_ROW_NAME, FeatEntryName(entry));
        if (entry->byteValue != 0) {
            // The tip gets the entry's keys, not its address, so FeatDetailProc looks the entry up
            // again and copes with one that has gone since. The category comes from the entry's
            // page.
            const FeatTipData tip = {entry->boardId, entry->page, entry->index};
            FrSetTip(frame, 0, FeatDetailProc, &tip, sizeof tip);
        }
    }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        // Even ranks carry the band, so rows 0, 2 and 4 have it and rows 1 and 3 do not.
        if (build == nullptr || (build->layers & 1) == 0 || rank % 2 != 0 || g_band == nullptr) return;
        const float extent[2] = {1, 1}, origin[2] = {0, 0};
        FrAddImage(frame, build->client, g_band, extent, origin, 0, nullptr);
    }

    void OnQueryInsets(float* insets) override
    {
        CtlSetInsets(insets, 20, 4, 20, 4);
    }

    // The tip opens away from the nearer side of the screen.
    void OnPlaced(uintptr_t arg) override
    {
        const auto* const placed = reinterpret_cast<const FrPlacedMsg*>(arg);
        if (placed == nullptr) return;
        const float centre[2] = {placed->x + placed->width / 2, placed->y + placed->height / 2};
        float onRoot[2] = {centre[0], centre[1]}, pos[2] = {0, 0}, screen[2] = {0, 0};
        // The row's position is relative to its parent, so the centre is mapped through the parent
        // to frame 0, whose size is read next. Without a parent the position is used as it is.
        if (const HFrame parent = FrGetParent(frame)) FrMapPoint(parent, centre, 0, onRoot);
        FrGetGeometry(0, pos, screen, nullptr, nullptr);
        const float offset[2] = {0, 0};
        // On a screen 1024 wide a centre at 700 takes the first pair, while one at exactly 512
        // takes the second.
        if (onRoot[0] > screen[0] / 2) FrSetTipParams(frame, 2, 4, offset);
        else FrSetTipParams(frame, 4, 2, offset);
    }

    // The medal centred in a 40-unit column (or the rank), the score, the name.
    void Lay(float* r, float* total, bool measuring) const
    {
        const float m = MedalSide(rank);
        if (const HFrame medal = Child(FEAT_ROW_MEDAL)) {
            float column[4] = {r[0], r[1], r[2], r[3]};
            // Centres the medal in the 40-unit column: the inset is 4 for the medal of 32 and 8
            // for those of 24.
            MarginsInset(MARGINS_LEFT, column, (kRankWidth - m) / 2);
            MarginsSpec desc = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, m, m, 0, 0, 0, 0};
            // Only a layout places the medal; its room is taken off below either way.
            if (total == nullptr) MarginsPlace(medal, MARGINS_LEFT | MARGINS_CENTRE, column, &desc);
            // Both medal sizes come out at 44 here (32 + 4 = 36 and 24 + 4 = 28 are less), which
            // equals the 40-unit rank column plus its gap, so the scores line up in rows with and
            // without a medal.
            MarginsLayInset(MARGINS_LEFT, r, std::max(m + 4, kMedalRoom), total);
        }
        MarginsSpec rankSpec = {MARGINS_SPEC_WIDTH, measuring ? kMedalRoom : kRankWidth, 0, 0, 0, 0, 0};
        if (const HFrame text = Child(FEAT_ROW_RANK)) {
            MarginsLay(text, MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, r, total, &rankSpec);
            MarginsLayInset(MARGINS_LEFT, r, kGap, total);
        }
        // Measuring asks 94 units for the score, while layout gives it 90.
        MarginsSpec scoreSpec = {MARGINS_SPEC_WIDTH, measuring ? kScoreWidth + kGap : kScoreWidth, 0, 0, 0, 0, 0};
        MarginsLay(Child(FEAT_ROW_SCORE), MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, r, total, &scoreSpec);
        MarginsLayInset(MARGINS_LEFT, r, kGap, total);
        // The name fills whatever width is left, so it has to come last.
        MarginsLay(Child(FEAT_ROW_NAME), MARGINS_FILL_WIDTH | MARGINS_CENTRE, r, total);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float r[4] = {0, 0, size->width, size->height};
        Lay(r, nullptr, false);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        float r[4] = {0, 0, m->width, m->height};
        // Lay adds to the size it is given, so the size must start from zero.
        m->size[0] = m->size[1] = 0;
        Lay(r, m->size, true);
        // The medal takes only width in Lay when measuring, so its height is brought in here,
        // along with the height of font 9 as a floor.
        m->size[1] = std::max({m->size[1], MedalSide(rank), FrGetFontHeightOf(int32_t(kRowFontSmall))});
    }
};

} // namespace

EncodedText FeatEntryName(const MsCliFeatEntry* entry)
{
    const auto* const words = reinterpret_cast<EncodedText>(entry->title);
    // A missing or empty title gives an empty literal and returns before the warning below.
    if (entry->title == nullptr || entry->title[0] == 0) return TextEncodeIdArgs(8, 7, u"", 0);
    // These words are the entry's own title, not a copy: the result is good only as long as the
    // entry is.
    if (TextIsValidEncoded(words)) return words;
    // The name is the server's: one that is not a valid text is shown as it stands.
    LogMsg(LOG_LEVEL_WARNING, "FeatEntry: board %u rank %u has no valid name", entry->boardId, entry->index);
    return TextEncodeIdArgs(8, 7, entry->title != nullptr ? entry->title : u"", 0);
}

uint32_t FeatEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CFeatEntry>::Proc(record, arg, out);
}
