// VnCraft: the crafter panel, its craft rows, the recipe strip, the material
// and skill-point cells, the affordable count and the order. The panel owns
// its material cache; rows ask the panel for it (VN_CRAFT_MSG_CACHE).
#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Vendor/VnCraft.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

namespace {

// First index that is not a crafting record: 1511 is still accepted, 1512 is not. RecipeOf and
// AddItems both test against it.
constexpr uint32_t kNoCraft = 1512;
// Start value of VnCraftMaxCount, which returns it unchanged for a recipe that costs nothing;
// UpdateTexts then brings it down to the stack or singles limit.
constexpr uint32_t kUnlimited = 0xFFFFFFFF;
// The panel's children.
constexpr uint32_t kHelpStyle = 0x10000, kHelpText = 975;
constexpr uint32_t kGoldStyle = uint32_t(GM_GOLD_CARRIED) | GM_GOLD_NO_DRAG;
constexpr uint32_t kGoldTextStyle = 0x4000;
constexpr uint32_t kListStyle = 0x8000;
constexpr uint32_t kListContentStyle = uint32_t(CTL_FRAMELIST_SEL_FOLLOW) | CTL_FRAMELIST_SEL_FIRST;
constexpr uint32_t kDetailStyle = VN_ITEM_DETAIL | 0x1;
// Starts disabled; the detail's craftable notification enables it.
constexpr uint32_t kCraftStyle = UI_CTL_BTN_FRAMED | FR_STYLE_DISABLED, kCraftText = 972;
constexpr uint32_t kExitStyle = UI_CTL_BTN_FRAMED;
// The selecting list's notifications: a row let go, a row selected (argument: its child id).
constexpr uint32_t kSelectionLost = 7;
constexpr uint32_t kSelectionMade = 8;
// The row's children.
constexpr uint32_t kRowGoldStyle = 0x8300;
constexpr uint32_t kRowFormulaStyle = 0xF00;
constexpr uint32_t kRowCellStyle = 0x301;
constexpr uint32_t kStripCellDetail = 0x701, kStripCell = 0x301;
constexpr uint32_t kCellTextStyle = 0x8300;
constexpr uint32_t kCountText = 4;
constexpr uint32_t kNoName = 3;
constexpr uint32_t kTipKind = 1024;
constexpr float kCellSide = 16;
constexpr float kGoldSize[2] = {80, 14};
constexpr float kIconRow[2] = {20, 24};
constexpr float kIconDetail[2] = {39, 48};
constexpr float kEditorSize[2] = {76, 32};
constexpr float kDetailHeight = 155;

// One image list shared by the material cells, made and closed with their class. The cells copy
// the handle when they attach, so it must exist before the first of them.
HFrameImageList g_materials = 0;

// Sizes go through as given, without a lower limit, so a width or height that may fall below 0 has
// to be clamped by the caller, as the row does for its name and description.
void Place(HFrame frame, float x, float y, float w, float h)
{
    if (frame == 0) return;
    const float pos[2] = {x, y}, size[2] = {w, h};
    FrSetPos(frame, pos, size);
}

// Writes 0 by 0 for an absent or hidden frame. The layouts build on this: they subtract and add
// the sizes of optional children without asking whether they are shown.
void Measured(HFrame frame, float width, float* out)
{
    out[0] = out[1] = 0;
    if (frame == 0 || FrIsShown(frame) == 0) return;
    const float available[2] = {width, 100000};
    FrMeasure(frame, available, out);
}

// The recipe of a crafted item (null: none, logged) and its multiplier.
const ConstItemCraft* RecipeOf(uint32_t item, uint32_t* multiplier)
{
    *multiplier = 0;
    // The item's value is the index of its crafting record. It comes from outside data, so it is
    // tested before it is used for a look-up.
    const uint32_t index = ItCliGetItemValue(item);
    if (index >= kNoCraft) {
        LogMsg(LOG_LEVEL_WARNING, "VnCraft: item %u offered by the crafter has no crafting record", item);
        return nullptr;
    }
    *multiplier = ItCliGetItemCraftValue(item);
    return ConstGetItemCraft(index);
}

// The materials lie one after another in fixed groups of words. The first word of a group is the
// kind and the second the amount, which the callers multiply by the item's multiplier.
const uint32_t* Material(const ConstItemCraft* recipe, uint32_t j)
{
    return recipe->materials + j * CONST_ITEM_CRAFT_MATERIAL_WORDS;
}

// Holds a large product at the top of the range: 100000 times 50000 gives 4294967295, where 32
// bits alone would wrap to 705032704 and make a huge cost look small.
uint32_t Times(uint32_t a, uint32_t b, uint32_t c = 1)
{
    const uint64_t product = uint64_t(a) * b * c;
    return product > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(product);
}

// The cache of the crafter panel a frame lies in (null outside one).
const VnElementCache* CacheOf(HFrame frame)
{
    for (HFrame at = frame; at != 0; at = FrGetParent(at))
        if (FrHasProc(at, VnCraftProc) != 0) {
            VnElementCache* cache = nullptr;
            FrSendMsg(at, VN_CRAFT_MSG_CACHE, 0, &cache);
            return cache;
        }
    return nullptr;
}

// The material cell ----------------------------------------------------------------------------

class CVnCraftElement : public CtlInstanceOps {
public:
    EncodedText tip = nullptr;
    // Copy of the tooltip's words with the closing zero, handed out by CraftCellProc when the tip
    // message asks for it.
    std::vector<uint16_t> tipWords;

    void OnAttach(const uintptr_t*) override
    {
        if (FrTestStyle(frame, VN_CRAFT_CELL_WITH_TEXT) != 0)
            FrCreate(frame, kCellTextStyle, VN_CRAFT_CELL_TEXT, CtlTextProc, 0, nullptr);
        // -1 means no picture; VnMaterialCell gives the same value for a kind that has none. Set
        // chooses the real cell later.
        const CtlImageListCell cell = {g_materials, -1};
        FrCreate(frame, 0, VN_CRAFT_CELL_IMAGE, CtlImageListProc, reinterpret_cast<uintptr_t>(&cell), nullptr);
        if (FrTestStyle(frame, VN_CRAFT_CELL_TIP) != 0) {
            FrSetMouseFlags(frame, 16, 16);
            const float offset[2] = {0, 0};
            FrSetTipParams(frame, 10, 3, offset);
        }
    }

    // Takes three words: kind, needed and held. The amount shown is the needed one; the held one
    // decides the colour and the wording of the tooltip.
    void Set(const uint32_t* words)
    {
        ED_ASSERT_MSG(words != nullptr, "VnCraftElement: no material record");
        const uint32_t kind = words[0], needed = words[1], held = words[2];
        const int32_t cell = VnMaterialCell(kind);
        const HFrame image = FrGetChildById(frame, VN_CRAFT_CELL_IMAGE);
        FrSendMsg(image, CTL_IMAGELIST_MSG_SET_CELL, uintptr_t(cell), nullptr);
        // A kind without a picture hides the image, yet the layout still keeps its room at the
        // right.
        FrShow(image, cell >= 0 ? 1 : 0);
        if (const HFrame text = FrGetChildById(frame, VN_CRAFT_CELL_TEXT)) {
            CtlTextSetText(text, TextEncodeIdArgs(kCountText, 1, needed, 0));
            const uint32_t colour = held < needed ? VN_CRAFT_COLOUR_SHORT : VN_CRAFT_COLOUR_ENOUGH;
            // The message takes the colour by address, so it needs a variable to point at.
            FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        }
        // The name and the phrases serve the tooltip alone, so a cell without one stops here.
        if (FrTestStyle(frame, VN_CRAFT_CELL_TIP) == 0) return;
        // A kind outside the table is not asked for its name; it gets the fallback text, as does a
        // kind whose name is empty.
        EncodedText name = kind < VN_MATERIAL_KINDS ? ItCliGetItemTypeName(kind) : nullptr;
        if (name == nullptr || *name == 0) name = TextEncodeId(kNoName);
        const EncodedText phrase = TextEncodeIdArgs(VN_CRAFT_PHRASE, 1, needed, 10, name, 0);
        // needed - held is formed just when held is smaller, so it cannot wrap: with 50 needed and
        // 20 held the tooltip speaks of 30 missing.
        SetTip(held < needed ? TextEncodeIdArgs(VN_CRAFT_TIP_MISSING, 10, phrase, 1, needed - held, 0)
                             : TextEncodeIdArgs(VN_CRAFT_TIP_ENOUGH, 10, phrase, 0));
    }

    void SetTip(EncodedText text)
    {
        // One more for the closing zero. The tooltip wants its size in bytes, so a text of 5
        // characters makes 6 words and 12 bytes.
        const uint32_t words = TextLength(text) + 1;
        tipWords.assign(text, text + words);
        FrSetTip(frame, 0, UiTipProc, text, words * sizeof(uint16_t));
    }

    // The picture sits at the right edge and the number directly left of it. In a cell 60 wide and
    // 20 high the picture is 16 square at x 44, y 2; a lower cell shrinks it to the cell's height.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float side = std::min(size->height, kCellSide);
        Place(FrGetChildById(frame, VN_CRAFT_CELL_IMAGE), size->width - side, (size->height - side) / 2, side, side);
        if (const HFrame text = FrGetChildById(frame, VN_CRAFT_CELL_TEXT)) {
            float measured[2];
            Measured(text, 100000, measured);
            Place(text, size->width - side - measured[0], 0, measured[0], size->height);
        }
    }

    // Mirrors OnClientSize: the picture's side plus the number's width, and at least the picture's
    // height. The two must change together, or the strip gives the cell the wrong width.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        float text[2] = {0, 0};
        Measured(FrGetChildById(frame, VN_CRAFT_CELL_TEXT), 100000, text);
        m->size[0] = kCellSide + text[0];
        m->size[1] = std::max(kCellSide, text[1]);
    }

    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_materials, VN_CRAFT_ART_MATERIALS, 16, 16, 128, 128, VN_MATERIAL_KINDS, "VnCraftElement");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_materials); }
};

// The skill-point cell ------------------------------------------------------------------------

// The skill-point icon's material (made on the class start, closed on its shutdown; null when
// the texture is missing, which leaves the icon empty).
HGrMaterial g_pointIcon = nullptr;
constexpr uint32_t kPointTextStyle = 0x300;
constexpr uint32_t kPointTextureFlags = 0x30;
constexpr uint32_t kPointTextureOp = 7, kPointLayerFlags = 18, kPointMaterialMode = 992;

// Counterpart of the material cell for skill points. It is set with a plain number, asks for the
// held points itself and has the number left of the icon. It does not ask for a new layout when
// the number changes; the row's Costs does that.
class CVnCraftSkillPoint : public CtlInstanceOps {
public:
    std::vector<uint16_t> tipWords;

    void OnAttach(const uintptr_t*) override
    {
        const HFrame text = FrCreate(frame, kPointTextStyle, VN_CRAFT_CELL_TEXT, CtlTextMlProc, 0, nullptr);
        const uint32_t colour = VN_CRAFT_POINTS_ENOUGH;
        FrSendMsg(text, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        const CtlImgImage icon = {g_pointIcon, {0, 0}, {1, 1}, {kCellSide, kCellSide}};
        FrCreate(frame, 0, VN_CRAFT_CELL_IMAGE, CtlImgProc, reinterpret_cast<uintptr_t>(&icon), nullptr);
        FrSetMouseFlags(frame, 16, 16);
    }

    // With 5 points needed and 3 held, the number turns to the short colour and the tooltip speaks
    // of 2 missing. The difference is taken just when held is smaller, so it cannot wrap.
    void Set(uint32_t points)
    {
        const HFrame text = FrGetChildById(frame, VN_CRAFT_CELL_TEXT);
        CtlTextMlSetText(text, TextEncodeIdArgs(kCountText, 1, points, 0));
        const uint32_t held = CharCliGetCharTotal(VN_CHAR_TOTAL_POINTS);
        const EncodedText phrase = TextEncodeIdArgs(VN_CRAFT_PHRASE, 1, points, 10, TextEncodeId(VN_CRAFT_POINTS_NAME), 0);
        const uint32_t colour = held < points ? VN_CRAFT_POINTS_SHORT : VN_CRAFT_POINTS_ENOUGH;
        FrSendMsg(text, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        const EncodedText tipText = held < points ? TextEncodeIdArgs(VN_CRAFT_TIP_MISSING, 10, phrase, 1, points - held, 0)
                                                  : TextEncodeIdArgs(VN_CRAFT_TIP_ENOUGH, 10, phrase, 0);
        const uint32_t words = TextLength(tipText) + 1;
        tipWords.assign(tipText, tipText + words);
        FrSetTip(frame, kTipKind, UiTipProc, tipText, words * sizeof(uint16_t));
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float text[2];
        Measured(FrGetChildById(frame, VN_CRAFT_CELL_TEXT), 100000, text);
        // The icon starts where the text ends, at x text[0], so both are centred in height
        // separately, each with its own.
        Place(FrGetChildById(frame, VN_CRAFT_CELL_TEXT), 0, (size->height - text[1]) / 2, text[0], text[1]);
        Place(FrGetChildById(frame, VN_CRAFT_CELL_IMAGE), text[0], (size->height - kCellSide) / 2, kCellSide, kCellSide);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        float text[2] = {0, 0};
        Measured(FrGetChildById(frame, VN_CRAFT_CELL_TEXT), 100000, text);
        m->size[0] = kCellSide + text[0];
        m->size[1] = std::max(kCellSide, text[1]);
    }

    static void ClassStartup()
    {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(VN_CRAFT_ART_POINTS, name);
        HGrTexture texture = GrTextureLoad(name, kPointTextureFlags);
        if (texture == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "VnCraftSkillPoint: the skill-point icon %u is missing", VN_CRAFT_ART_POINTS);
            return;
        }
        g_pointIcon = GrMaterialCreate(1, &texture, &kPointTextureOp, &kPointLayerFlags, nullptr, nullptr,
                                       kPointMaterialMode, 0);
        // The material has been made from the texture, so the local handle is given back here;
        // what remains to be closed at shutdown is the material.
        HandleClose(texture);
    }
    static void ClassShutdown()
    {
        HandleCloseSafe(g_pointIcon);
        // Cleared so that a cell created after this would not take up a closed handle.
        g_pointIcon = nullptr;
    }
};

// The recipe strip ------------------------------------------------------------------------------

class CVnCraftFormula : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        // The strip's own style decides how its cells look: the tooltip bit is handed down
        // unchanged and the detail form selects the other cell style.
        const uint32_t tip = FrTestStyle(frame, VN_CRAFT_CELL_TIP) != 0 ? uint32_t{VN_CRAFT_CELL_TIP} : 0u;
        const uint32_t style = (FrTestStyle(frame, VN_ITEM_DETAIL) != 0 ? kStripCellDetail : kStripCell) | tip;
        // The cells are created once, up to the fixed number, and later shown or hidden. Changing
        // the item thus creates and destroys nothing.
        for (uint32_t j = 0; j < VN_CRAFT_MATERIAL_CELLS; ++j)
            FrCreate(frame, style, int32_t(j), VnCraftElementProc, 0, nullptr);
    }

    // Takes three words: the recipe's index, the item's multiplier and the quantity to craft.
    void Set(const uint32_t* words)
    {
        ED_ASSERT_MSG(words != nullptr, "VnCraftFormula: no recipe record");
        const ConstItemCraft* const recipe = ConstGetItemCraft(words[0]);
        // Looked up on each call, never kept. Outside a crafter panel there is none, and the cells
        // then count 0 as held.
        const VnElementCache* const cache = CacheOf(frame);
        // A recipe with more materials than the strip has cells is cut off here for display; an
        // index without a recipe hides the cells.
        const uint32_t count = recipe != nullptr ? std::min(recipe->count, VN_CRAFT_MATERIAL_CELLS) : 0;
        for (uint32_t j = 0; j < VN_CRAFT_MATERIAL_CELLS; ++j) {
            const HFrame cell = FrGetChildById(frame, int32_t(j));
            if (j >= count) {
                FrShow(cell, 0);
                continue;
            }
            const uint32_t* const material = Material(recipe, j);
            const uint32_t kind = material[0];
            const uint32_t held = cache != nullptr && kind < VN_MATERIAL_KINDS ? VnElementCacheGetTotal(cache, kind) : 0;
            // A material of 10 with multiplier 2 and quantity 3 asks for 60.
            const uint32_t record[3] = {kind, Times(material[1], words[1], words[2]), held};
            FrSendMsg(cell, VN_CRAFT_CELL_MSG_SET, reinterpret_cast<uintptr_t>(record), nullptr);
            FrShow(cell, 1);
        }
        // Cells may have appeared, vanished or changed width, so the strip has to be measured
        // again.
        FrInvalidateSize(frame);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float x = size->width;
        // Goes from the last cell to the first, so the strip ends flush at its right edge. Two
        // cells 30 and 40 wide in a strip of 100 stand at x 30 and 60. Hidden cells leave no gap.
        for (int32_t j = int32_t(VN_CRAFT_MATERIAL_CELLS) - 1; j >= 0; --j) {
            const HFrame cell = FrGetChildById(frame, j);
            if (cell == 0 || FrIsShown(cell) == 0) continue;
            float m[2];
            Measured(cell, 100000, m);
            x -= m[0];
            Place(cell, x, (size->height - m[1]) / 2, m[0], m[1]);
        }
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = m->size[1] = 0;
        for (uint32_t j = 0; j < VN_CRAFT_MATERIAL_CELLS; ++j) {
            float cell[2];
            // Hidden cells measure 0 by 0, so the sums cover the shown ones without a test.
            Measured(FrGetChildById(frame, int32_t(j)), 100000, cell);
            m->size[0] += cell[0];
            m->size[1] = std::max(m->size[1], cell[1]);
        }
    }
};

// The craft row ------------------------------------------------------------------------------

class CVnCraftItem : public CVnItem {
public:
    // The state last reported, 1 or 0. UpdateTexts compares against it to avoid a redraw and a
    // notification when nothing has changed.
    uint32_t craftable = 0;

    // The children come first and the base's OnAttach, which gets the item parameter, last:
    // UpdateTexts and Costs look the children up by id and need them as soon as the row has an
    // item.
    void OnAttach(const uintptr_t* param) override
    {
        FrCreate(frame, kRowGoldStyle, VN_CRAFT_ROW_GOLD, GmGoldProc, 0, u"Gold");
        FrCreate(frame, kRowFormulaStyle, VN_CRAFT_ROW_FORMULA, VnCraftFormulaProc, 0, u"Formula");
        FrCreate(frame, kRowCellStyle, VN_CRAFT_ROW_POINTS, VnCraftSkillPointProc, 0, u"SkillPoint");
        // The list's rows have no editor. Quantity then answers 1, and so the rows show the cost
        // of a single craft.
        if (Detail()) FrCreate(frame, kRowCellStyle, VN_CRAFT_ROW_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
        FrRegisterMsg(frame, VN_UI_GOLD);
        FrRegisterMsg(frame, VN_UI_CHAR_TOTAL);
        CVnItem::OnAttach(param);
    }

    // Works out how many can be made, passes that limit to the editor, prices the chosen quantity
    // and reports whether at least one can be made. A reload also puts the quantity back to 1 and
    // reports even an unchanged state.
    void UpdateTexts(uint32_t reload) override
    {
        CVnItem::UpdateTexts(reload);
        // The base call may leave the frame invalid, and without an item there is no recipe to
        // look at.
        if (item == 0 || FrIsValid(frame) == 0) return;
        uint32_t multiplier = 0;
        const ConstItemCraft* const recipe = RecipeOf(item, &multiplier);
        uint32_t most = recipe != nullptr ? VnCraftMaxCount(recipe, multiplier, ItCliGetGold(),
                                                            CharCliGetCharTotal(VN_CHAR_TOTAL_POINTS), CacheOf(frame))
                                          : 0;
        ItCliItemModel model{};
        ItCliGetItemModel(item, &model);
        // Replaces the computed number, a 0 included, so such an item counts as craftable once
        // whatever is held.
        if ((model.flags & VN_CRAFT_ALWAYS_ONE) != 0) most = 1;
        const uint32_t cap = (model.itemFlags & VN_ITEM_STACKABLE) != 0 ? VN_QUANTITY_STACK_MAX : VN_BUY_SINGLES_MAX;
        // The smaller of the affordable number and the limit per order, which depends on whether
        // the item stacks.
        most = std::min(most, cap);
        uint32_t quantity = 1;
        if (const HFrame editor = Child(VN_CRAFT_ROW_QUANTITY)) {
            // The limit goes to the editor before the quantity is set and read back, so the costs
            // below are for a value the editor holds under the new limit.
            FrSendMsg(editor, VN_QUANTITY_MSG_MAX, most, nullptr);
            FrShow(editor, most > 1 ? 1 : 0);
            if (reload != 0) FrSendMsg(editor, VN_QUANTITY_MSG_SET, 1, nullptr);
            quantity = Quantity();
        }
        Costs(quantity);
        const uint32_t now = most != 0 ? 1 : 0;
        // On a reload the report must go out even when the state is the same: the panel disables
        // its button when the selection is lost, and going from one craftable item to another
        // would otherwise leave it disabled.
        if (reload == 0 && now == craftable) return;
        craftable = now;
        FrInvalidate(Child(VN_ITEM_ICON));
        if (Detail()) FrNotifyParent(frame, VN_CRAFT_ROW_NOTIFY_CRAFTABLE, craftable, 0);
    }

    // An editor value of 0, as when nothing has been entered, counts as 1, so the costs shown are
    // never those of nothing.
    uint32_t Quantity() const
    {
        const HFrame editor = Child(VN_CRAFT_ROW_QUANTITY);
        if (editor == 0) return 1;
        uint32_t value = 0;
        FrSendMsg(editor, VN_QUANTITY_MSG_GET, 0, &value);
        return value == 0 ? 1 : value;
    }

    // Fills in gold, points and strip for the quantity: with a price of 250 and quantity 3 the
    // gold reads 750. Nothing changes if the item has no recipe.
    void Costs(uint32_t quantity)
    {
        uint32_t multiplier = 0;
        const ConstItemCraft* const recipe = RecipeOf(item, &multiplier);
        if (recipe == nullptr) return;
        FrSendMsg(Child(VN_CRAFT_ROW_GOLD), GM_GOLD_MSG_AMOUNT, Times(quantity, recipe->price), nullptr);
        const HFrame points = Child(VN_CRAFT_ROW_POINTS);
        FrSendMsg(points, VN_CRAFT_CELL_MSG_SET, Times(quantity, recipe->points), nullptr);
        // A recipe without points hides the cell, and Measured then gives it no room.
        FrShow(points, recipe->points != 0 ? 1 : 0);
        const uint32_t strip[3] = {ItCliGetItemValue(item), multiplier, quantity};
        FrSendMsg(Child(VN_CRAFT_ROW_FORMULA), VN_CRAFT_CELL_MSG_SET, reinterpret_cast<uintptr_t>(strip), nullptr);
        // Asked for last, since the new numbers change the widths the row is laid out by.
        FrRequestLayout(frame);
    }

    // Spares rows a recomputation when a material they do not use changes. It goes through the
    // whole recipe, beyond what the strip can show, because the affordable count depends on each
    // material.
    bool UsesKind(uint32_t kind) const
    {
        if (kind == VN_MATERIAL_ALL) return true;
        uint32_t multiplier = 0;
        const ConstItemCraft* const recipe = item != 0 ? RecipeOf(item, &multiplier) : nullptr;
        if (recipe == nullptr) return false;
        for (uint32_t j = 0; j < recipe->count; ++j)
            if (Material(recipe, j)[0] == kind) return true;
        return false;
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // A new quantity changes the costs but not the limit, so Costs is enough and UpdateTexts
        // is not needed.
        if (note != nullptr && note->childId == VN_CRAFT_ROW_QUANTITY && note->code == VN_QUANTITY_NOTIFY_CHANGED &&
            item != 0)
            Costs(uint32_t(note->arg) == 0 ? 1 : uint32_t(note->arg));
    }

    // Returning true with the result set to 0 means the message has been dealt with; the rest go
    // on to the base.
    bool OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result) override
    {
        switch (message) {
        case VN_ITEM_MSG_QUANTITY:
            *result = 0;
            ED_ASSERT_MSG(item != 0 && Child(VN_CRAFT_ROW_QUANTITY) != 0, "VnCraft: a quantity without item or editor");
            if (out != nullptr) *static_cast<uint32_t*>(out) = Quantity();
            return true;
        case VN_CRAFT_ROW_MSG_KIND:
            *result = 0;
            // The kind may also be VN_MATERIAL_ALL, for which UsesKind agrees at once. No reload,
            // so the quantity in the editor survives.
            if (item != 0 && UsesKind(uint32_t(arg))) UpdateTexts(0);
            return true;
        case VN_UI_GOLD:
            *result = 0;
            if (item != 0 && Detail()) UpdateTexts(0);
            return true;
        case VN_UI_CHAR_TOTAL:
            *result = 0;
            // The message reports other character totals too; just the points enter into the
            // costs.
            if (item != 0 && FrUiArg<VN_UI_CHAR_TOTAL>(arg) == VN_CHAR_TOTAL_POINTS) UpdateTexts(0);
            return true;
        default:
            return CVnItem::OnRowMessage(message, arg, out, result);
        }
    }

    // A list row is filled from the right. With w 400, font height 12, a formula 100 wide and
    // points 30 wide, gold is at 320, the formula at 208 and the points at 178; the name runs from
    // 32 to 178.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float w = size->width, h = size->height;
        const float font = FrGetFontHeight(frame);
        float formula[2], points[2];
        Measured(Child(VN_CRAFT_ROW_FORMULA), w, formula);
        Measured(Child(VN_CRAFT_ROW_POINTS), w, points);
        if (!Detail()) {
            Place(Child(VN_ITEM_SELECTION), 0, 2, w, h - 2);
            float x = w - kGoldSize[0];
            Place(Child(VN_CRAFT_ROW_GOLD), x, (h - kGoldSize[1]) / 2, kGoldSize[0], kGoldSize[1]);
            x -= font + formula[0];
            Place(Child(VN_CRAFT_ROW_FORMULA), x, (h - formula[1]) / 2, formula[0], formula[1]);
            x -= points[0];
            Place(Child(VN_CRAFT_ROW_POINTS), x, (h - points[1]) / 2, points[0], points[1]);
            Place(Child(VN_ITEM_ICON), 0, (h - kIconRow[1]) / 2, kIconRow[0], kIconRow[1]);
            const float nameX = kIconRow[0] + font;
            Place(Child(VN_ITEM_NAME), nameX, 0, std::max(0.0f, x - nameX), h);
            return;
        }
        // The detail: the costs' column at the top right, the editor left of it,
        // the icon and name at the top left, the description below.
        const float b = font / 2;
        const float column = std::max({kGoldSize[0], formula[0], points[0]});
        const float costs = 2 * b + kGoldSize[1] + formula[1];
        Place(Child(VN_CRAFT_ROW_GOLD), w - kGoldSize[0], h - b - kGoldSize[1], kGoldSize[0], kGoldSize[1]);
        const float stripY = h - 2 * b - kGoldSize[1] - formula[1];
        Place(Child(VN_CRAFT_ROW_FORMULA), w - formula[0], stripY, formula[0], formula[1]);
        Place(Child(VN_CRAFT_ROW_POINTS), w - formula[0] - points[0], stripY, points[0], points[1]);
        // The band is at least as high as the icon, so the editor stays centred on it when the
        // costs are lower.
        const float band = std::max(costs, kIconDetail[1]);
        Place(Child(VN_CRAFT_ROW_QUANTITY), w - column - b - kEditorSize[0], h - (band + kEditorSize[1]) / 2,
              kEditorSize[0], kEditorSize[1]);
        Place(Child(VN_ITEM_ICON), 0, h - kIconDetail[1], kIconDetail[0], kIconDetail[1]);
        const float nameWidth = std::max(0.0f, w - column - 2 * b - kEditorSize[0] - kIconDetail[0] - b);
        Place(Child(VN_ITEM_NAME), kIconDetail[0] + b, h - kIconDetail[1], nameWidth, kIconDetail[1]);
        const float top = std::max({band, kIconDetail[1], 32.0f}) + b;
        Place(Child(VN_ITEM_DESC), 0, 0, w, std::max(0.0f, h - top));
        // The detail has no selection to show, so the mark is given no size.
        Place(Child(VN_ITEM_SELECTION), 0, 0, 0, 0);
    }

    // The width is the one offered; just the height is worked out. The detail is always 155 high.
    // A row is one font height more than its name, but at least two: with font height 12, a name
    // 24 high makes 36 and one 12 high makes 24.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        const float font = FrGetFontHeight(frame);
        m->size[0] = m->width;
        if (Detail()) {
            m->size[1] = kDetailHeight;
            return;
        }
        float formula[2], points[2], name[2];
        Measured(Child(VN_CRAFT_ROW_FORMULA), m->width, formula);
        Measured(Child(VN_CRAFT_ROW_POINTS), m->width, points);
        const float remains = std::max(0.0f, m->width - font - kGoldSize[0] - formula[0] - points[0] - kIconRow[0]);
        Measured(Child(VN_ITEM_NAME), remains, name);
        m->size[1] = std::max(2 * font, font + name[1]);
    }
};

// The panel ----------------------------------------------------------------------------------

class CVnCraft : public CtlInstanceOps {
public:
    VnPending result = {VN_KIND_CRAFT, VN_CRAFT_DIALOG, VN_CRAFT_SOUND, 0};
    // Made in OnAttach and destroyed in OnDetach; rows and strips borrow it through CacheOf.
    VnElementCache* cache = nullptr;

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorCraftRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnCraft: no open record");
        ED_ASSERT_MSG(record->head.kind == VN_KIND_CRAFT, "VnCraft: an open record of another kind");
        VnResultRegister(frame);
        FrRegisterMsg(frame, VN_UI_ITEM_ENTERED);
        FrRegisterMsg(frame, VN_UI_ITEM_LEFT);
        FrRegisterMsg(frame, VN_UI_ITEM_CHANGED);
        // Made before the detail and the rows, which ask for it when they work out their counts;
        // without it they would take each material as not held.
        cache = VnElementCacheCreate();
        VnTextCreate(frame, kHelpStyle, VN_CRAFT_HELP, kHelpText, u"TxtHelp");
        FrCreate(frame, kGoldStyle, VN_CRAFT_GOLD, GmGoldProc, 0, u"GoldInv");
        VnGoldCaption(frame, kGoldTextStyle, VN_CRAFT_GOLD_TEXT, u"TxtGold");
        const HFrame list = VnListView(frame, kListStyle, VN_CRAFT_LIST, kListContentStyle, u"ListItems");
        FrCreate(frame, kDetailStyle, VN_CRAFT_DETAIL, VnCraftItemProc, 0, u"Detail");
        UiCtlBtnCreate(frame, kCraftStyle, VN_CRAFT_BUTTON, kCraftText, u"BtnCraft");
        UiCtlBtnCreate(frame, kExitStyle, VN_CRAFT_EXIT, VN_EXIT_TEXT, u"BtnExit");
        // The rows come last: a selection reported while they are added goes to the detail and,
        // through its notification, to the craft button, so both must exist by then.
        AddItems(list, record);
        if (FrIsValid(frame) != 0) FrApplyForm(frame, u"VnCraft");
    }

    void OnDetach() override
    {
        VnElementCacheDestroy(cache);
        cache = nullptr;
    }

    // One row per offered item; ids of 0, repeated ids and items without a
    // crafting record (outside data) are left out.
    void AddItems(HFrame list, const VendorCraftRecord* record)
    {
        if (list == 0 || record->count == 0) return;
        if (record->items == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "VnCraft: %u offered items without their ids", record->count);
            return;
        }
        for (uint32_t i = 0; i < record->count; ++i) {
            const uint32_t item = record->items[i];
            HFrame row = 0;
            if (item != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, item, &row);
            if (item == 0 || row != 0 || ItCliGetItemValue(item) >= kNoCraft) {
                LogMsg(LOG_LEVEL_WARNING, "VnCraft: offered item %u is left out", item);
                continue;
            }
            CtlFrameListAddFrame(list, 0, int32_t(item), VnCraftItemProc, item);
            // Stops as soon as the panel's frame is no longer valid; OnAttach makes the same test
            // before applying the form.
            if (FrIsValid(frame) == 0) return;
        }
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // Orders what the detail shows. For each material, stacks are taken from the cache until their
    // sum covers the need, then the price, the stacks, the item and its quantity go out together.
    void Order()
    {
        const HFrame detail = Child(VN_CRAFT_DETAIL);
        uint32_t item = 0, quantity = 1;
        FrSendMsg(detail, VN_ITEM_MSG_GET_ITEM, 0, &item);
        ED_ASSERT_MSG(item != 0, "VnCraft: an order without an item");
        FrSendMsg(detail, VN_ITEM_MSG_QUANTITY, 0, &quantity);
        uint32_t multiplier = 0;
        const ConstItemCraft* const recipe = RecipeOf(item, &multiplier);
        if (recipe == nullptr) return;
        std::vector<uint32_t> stacks;
        for (uint32_t j = 0; j < recipe->count; ++j) {
            const uint32_t* const material = Material(recipe, j);
            const uint32_t need = Times(material[1], quantity, multiplier);
            if (need == 0 || material[0] >= VN_MATERIAL_KINDS) continue;
            uint64_t sum = 0;
            int32_t cursor = 0;
            // With 120 needed and stacks of 50, 50 and 250, three are taken, since the first two
            // reach just 100. The stacks go out without counts, so the sum may exceed the need. A
            // stack of 0 means the cache has no more of this kind.
            while (sum < need) {
                const uint32_t stack = VnElementCacheNext(cache, material[0], &cursor);
                if (stack == 0) break;
                stacks.push_back(stack);
                sum += ItCliGetItemQuantity(stack);
            }
        }
        // More stacks than one transaction may name are not sent in part: a dialog tells the
        // player, nothing goes out and no answer is awaited.
        if (stacks.size() > VN_CRAFT_STACKS_MAX) {
            VnShowDialog(frame, VN_CRAFT_DIALOG, TextEncodeId(VN_CRAFT_TOO_MANY_STACKS));
            return;
        }
        const uint8_t count = uint8_t(quantity);
        CharCliSendTransaction(VN_KIND_CRAFT, Times(quantity, recipe->price), uint32_t(stacks.size()),
                               stacks.empty() ? nullptr : stacks.data(), nullptr, 0, 1, &item, &count);
        // Set after sending, so the early returns above leave the panel without a pending
        // transaction.
        result.pending = 1;
    }

    // Tells the detail and the rows that the held amount of a kind has changed; each decides
    // through UsesKind whether that concerns it.
    void Refresh(uint32_t kind) const
    {
        FrSendMsg(Child(VN_CRAFT_DETAIL), VN_CRAFT_ROW_MSG_KIND, kind, nullptr);
        // The child is the scrolling view; the rows belong to the list inside it.
        const HFrame list = CtlViewGetContent(Child(VN_CRAFT_LIST));
        HFrame row = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            FrSendMsg(row, VN_CRAFT_ROW_MSG_KIND, kind, nullptr);
            // The id just returned is the starting point for the next step, and a row of 0 ends
            // the walk.
            CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &row, &id);
        }
    }

    // The own inventory's carried bags only.
    void OnInventory(uint32_t message, const uint32_t* words)
    {
        if (words == nullptr) return;
        if (message == VN_UI_ITEM_CHANGED) {
            // The cache says whether it was affected. Items it does not track cause no refresh,
            // which matters because a refresh visits each row.
            if (VnElementCacheUpdate(cache, words[0]) != 0) Refresh(VnMaterialKindOf(words[0]));
            return;
        }
        if (!ItCliHasOwnInventory() || words[0] != ItCliGetOwnInventoryId() || words[2] >= VN_GROUP_BAGS) return;
        if (message == VN_UI_ITEM_ENTERED) {
            if (VnElementCacheAdd(cache, words[1]) != 0) Refresh(VnMaterialKindOf(words[1]));
            return;
        }
        // The kind is taken before the removal and used after it, so the rows are refreshed when
        // the cache no longer counts the item.
        const uint32_t kind = VnMaterialKindOf(words[1]);
        if (VnElementCacheRemove(cache, words[1]) != 0) Refresh(kind);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        const HFrame detail = Child(VN_CRAFT_DETAIL);
        switch (note->childId) {
        case VN_CRAFT_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Order();
            break;
        case VN_CRAFT_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_CRAFT_DETAIL:
            // The button's state comes from the detail, which has already weighed gold, points and
            // materials.
            if (note->code == VN_CRAFT_ROW_NOTIFY_CRAFTABLE) FrEnable(Child(VN_CRAFT_BUTTON), note->arg != 0 ? 1 : 0);
            break;
        case VN_CRAFT_LIST:
            // Emptied, hidden and disabled together, so the button cannot order an item that is no
            // longer selected.
            if (note->code == kSelectionLost) {
                FrSendMsg(detail, VN_ITEM_MSG_FORGET, 0, nullptr);
                FrShow(detail, 0);
                FrEnable(Child(VN_CRAFT_BUTTON), 0);
            } else if (note->code == kSelectionMade) {
                const uint32_t record[1] = {uint32_t(note->arg)};
                FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(record), nullptr);
                // Setting the item may leave the detail invalid, so that is tested before it is
                // shown.
                if (FrIsValid(detail) != 0) FrShow(detail, 1);
            } else if (note->code == FR_NOTIFY_CONTROL) {
                const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
                if (entry != nullptr && entry->code == VN_ITEM_NOTIFY_ACTIVATE)
                    FrSendMsg(Child(VN_CRAFT_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            }
            break;
        default: break;
        }
    }
};

} // namespace

// The pictures follow the kinds, except that 38 and 40 have changed places; 39 keeps its own. The
// result -1 means no picture, and the cell hides its image.
int32_t VnMaterialCell(uint32_t kind)
{
    if (kind <= 37) return int32_t(kind);
    switch (kind) {
    case 38: return 40;
    case 39: return 39;
    case 40: return 38;
    default: return -1;
    }
}

// The scarcest cost decides. With 1000 gold at 250, 6 points at 2 and 250 of a material at 100
// each, the limits are 4, 3 and 2, so 2 can be made. A null cache counts as nothing held and gives
// 0 as soon as there is a valid material.
uint32_t VnCraftMaxCount(const ConstItemCraft* recipe, uint32_t multiplier, uint32_t gold, uint32_t points,
                         const VnElementCache* cache)
{
    ED_ASSERT_MSG(recipe != nullptr, "VnCraft: no recipe");
    uint32_t most = kUnlimited;
    // A price of 0 sets no limit, and the test also keeps it from being divided by; the same goes
    // for the points.
    if (recipe->price != 0) most = gold / recipe->price;
    if (recipe->points != 0) most = std::min(most, points / recipe->points);
    for (uint32_t j = 0; j < recipe->count; ++j) {
        const uint32_t* const material = Material(recipe, j);
        const uint32_t per = Times(material[1], multiplier);
        // Must come before the division below, which a need of 0 would break. An unknown kind
        // cannot be looked up in the cache either.
        if (per == 0 || material[0] >= VN_MATERIAL_KINDS) {
            // A recipe the tables got wrong: nothing of it can be made.
            LogMsg(LOG_LEVEL_WARNING, "VnCraft: a recipe material of kind %u needs %u a piece", material[0], per);
            return 0;
        }
        const uint32_t held = cache != nullptr ? VnElementCacheGetTotal(cache, material[0]) : 0;
        most = std::min(most, held / per);
    }
    return most;
}

namespace {

// The procedure of a formula cell C: the cell message sets it (C::Set with
// the message's number or record) and, for a cell with a tooltip, the tip
// message copies its tooltip's words.
template <class C>
uint32_t CraftCellProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The set message is taken just when the cell is attached; before that there is no instance to
    // set.
    if (VnAttached(record) && record->message == VN_CRAFT_CELL_MSG_SET) {
        C* const cell = UiCtlInstance<C>::Get(record);
        if constexpr (requires(uint32_t points) { cell->Set(points); })   // not a constant 0: no null pointer
            cell->Set(uint32_t(arg));   // a number (the skill points)
        else
            cell->Set(reinterpret_cast<const uint32_t*>(arg));   // a record
        return 0;
    }
    // The strip has no tipWords, so this branch is left out of its procedure at compile time.
    if constexpr (requires(C c) { c.tipWords; }) {
        if (VnAttached(record) && record->message == VN_CRAFT_CELL_MSG_TIP) {
            // The words are copied into the asker's vector, which stays valid when the cell later
            // changes its tooltip.
            if (out != nullptr) *static_cast<std::vector<uint16_t>*>(out) = UiCtlInstance<C>::Get(record)->tipWords;
            return 0;
        }
    }
    return UiCtlInstance<C>::Proc(record, arg, out);
}

} // namespace

uint32_t VnCraftElementProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CraftCellProc<CVnCraftElement>(record, arg, out);
}

uint32_t VnCraftSkillPointProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CraftCellProc<CVnCraftSkillPoint>(record, arg, out);
}

uint32_t VnCraftFormulaProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CraftCellProc<CVnCraftFormula>(record, arg, out);
}

uint32_t VnCraftItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Runs through the shared item row procedure, so the messages special to crafting reach
    // CVnCraftItem by way of OnRowMessage.
    return VnItemProcOf<CVnCraftItem>(record, arg, out);
}

// Also the panel's mark of identity: CacheOf finds the panel by climbing until a frame has this
// procedure, so a panel run by another one would leave its rows without a cache.
uint32_t VnCraftProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnCraft>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED:
            VnResultHandle(panel->frame, &panel->result, record->message, arg);
            return 0;
        case VN_UI_ITEM_ENTERED:
        case VN_UI_ITEM_LEFT:
        case VN_UI_ITEM_CHANGED:
            panel->OnInventory(record->message, VnInventoryWords(record->message, arg));
            return 0;
        case VN_CRAFT_MSG_CACHE:
            // Hands out the pointer itself; the panel remains the owner.
            if (out != nullptr) *static_cast<VnElementCache**>(out) = panel->cache;
            return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnCraft>::Proc(record, arg, out);
}
