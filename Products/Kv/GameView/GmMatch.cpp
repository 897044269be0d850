// GmMatch: the match line-up (see the header).
//
// An entry that is gone from the instance table by the time the ring makes
// its cards (the table comes from the server) gets no card and is not
// counted on the ring; the others stay.
#include "Products/Kv/GameView/GmMatch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// Shows the entries of a match instance as a ring of cards that fade in, stay and fade out.
// GmMatchShow checks the instance and opens the panel with a list of entry keys; RingCreate drops
// entries that are gone, sorts the rest by rank and creates a card for each with its delay. From
// then on a card runs on its own timers and destroys itself, and the panel follows when its last
// card dies. Ring and card both look the entry up by key, since the table can change between them.
constexpr uint32_t kMatchInstance = 1;
constexpr uint32_t kPanelStyle = 0xA0;
constexpr uint32_t kCardStyle = 0x100;
constexpr uint32_t kRankText = 4;
constexpr uint32_t kUnranked = 537;
constexpr uint32_t kRankLine = 531;
constexpr uint32_t kRankLineKind16 = 61746;
constexpr uint32_t kDefaultRating = 1000;
constexpr float kFirstDelay = 2.0f;
constexpr float kDelayStep = 0.2f;
constexpr float kFadeIn = 1.0f;
constexpr float kStay = 10.0f;
constexpr float kFadeOut = 0.5f;
constexpr float kTextRoom = 100.0f;
constexpr float kGap = 4.0f;
constexpr uint32_t kPartMask = 0xFFFFFF7Fu;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct CRing {
    HFrame frame = 0;
    float angleStep = 0;
    float radius = 0;
};

void RingCreate(CRing* r, const GmMatchKeys* record)
{
    ED_ASSERT_MSG(record != nullptr && record->keys != nullptr && !record->keys->empty(), "GmMatch: no entries");
    if (record == nullptr || record->keys == nullptr || record->keys->empty()) return;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> ranks;
    for (const uint32_t key : *record->keys) {
        const uint32_t index = MsCliFindInstanceEntry(key, 0);
        if (index == 0) {
            LogMsg(LOG_LEVEL_WARNING, "GmMatch: instance entry %u is gone; its card is left out", key);
            continue;
        }
        keys.push_back(key);
        ranks.push_back(MsCliGetInstanceEntryFlags(index));
    }
    if (keys.empty()) {
        // A ring without cards would get no notice of a destroyed child and so would stay; a fade
        // of 0 seconds removes it. Past this point n is at least 1, which the division below
        // needs.
        FrFadeAlpha(r->frame, FR_FADE_DESTROY, 0, 0, 0);
        return;
    }
    GmMatchSort(&keys, ranks);
    const uint32_t n = uint32_t(keys.size());
    for (uint32_t i = 0; i < n; ++i) {
        const float delay = GmMatchDelay(i, n);
        // The key doubles as the child id, which is how the card finds its entry again. delay
        // lives just for this pass of the loop, so the card has to read it while attaching.
        FrCreate(r->frame, kCardStyle, int32_t(keys[i]), GmMatchCardProc, Ptr(&delay), nullptr);
    }
    // n counts the cards made, not the keys handed in: five keys with one gone give four cards, a
    // step of a quarter turn and a radius of 200.
    r->angleStep = float(2 * std::numbers::pi / n);
    r->radius = GmMatchRadius(n);
}

void RingLayout(const CRing* r, float w, float h)
{
    const float cx = w / 2, cy = h / 2;
    float angle = 0;
    for (HFrame card = FrGetRelated(r->frame, FR_REL_FIRST_CREATED); card != 0;
         card = FrGetRelated(r->frame, FR_REL_NEXT_CREATED, card)) {
        const float offered[2] = {w, h};
        float size[2] = {0, 0};
        FrMeasure(card, offered, size);
        // Angle 0 is straight above the centre, as y grows upwards, and the walk in creation order
        // puts the best rank there. With four cards the offsets are (0, 200), (200, 0), (0, -200)
        // and (-200, 0), so ranks run clockwise.
        const float x = cx + r->radius * std::sin(angle), y = cy + r->radius * std::cos(angle);
        const float pos[2] = {x - size[0] / 2, y - size[1] / 2};
        FrSetPos(card, pos, size);
        angle += r->angleStep;
    }
}

} // namespace

uint32_t GmMatchPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        auto* r = new CRing();
        r->frame = record->frame;
        *record->param = Ptr(r);
        // The instance is stored before the cards are made, so a message that reaches the panel
        // meanwhile already finds its ring. arg points at the creation parameter, hence the two
        // levels of pointer.
        RingCreate(r, arg != 0 ? *reinterpret_cast<const GmMatchKeys* const*>(arg) : nullptr);
        return 0;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CRing>(record);
        return FrCallBaseProc(record, arg, out);
    default:
        break;
    }
    CRing* const r = CtlInstanceOf<CRing>(record);
    if (r == nullptr) return FrCallBaseProc(record, arg, out);
    if (record->message == FR_MSG_CLIENT_SIZE && arg != 0) {
        const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        RingLayout(r, size->width, size->height);
        return 0;
    }
    if (record->message == FR_MSG_CHILD_NOTIFY && arg != 0) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The dying card is the only one left: the ring goes with it.
        if (n->code == FR_NOTIFY_DESTROYED &&
            FrGetRelated(r->frame, FR_REL_FIRST_CREATED) == FrGetRelated(r->frame, FR_REL_LAST_CREATED))
            FrFadeAlpha(r->frame, FR_FADE_DESTROY, 0, 0, 0);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

struct CCard : public CtlInstanceOps {};

HFrame MakeText(HFrame parent, uint32_t style, int32_t id, EncodedText text, uint32_t font)
{
    const HFrame f = FrCreate(parent, style, id, CtlTextProc, Ptr(text), nullptr);
    if (f != 0) {
        FrSetFont(f, font);
        FrSetMouseFlags(f, 0, FR_MOUSE_DEFAULT);
    }
    return f;
}

bool CardCreate(CCard* c, float delay)
{
    const HFrame frame = c->frame;
    const uint32_t index = MsCliFindInstanceEntry(uint32_t(FrGetChildId(frame)), 0);
    if (index == 0) {
        LogMsg(LOG_LEVEL_WARNING, "GmMatch: instance entry %d is gone; its card is left out", FrGetChildId(frame));
        return false;
    }
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu >> 1);
    MakeText(frame, 0x100, GM_MATCH_CARD_NAME, EncodedText(MsCliGetInstanceEntryName(index)), 8);
    MakeText(frame, 0x20100, GM_MATCH_CARD_REGION,
             TextEncodeId(UiGetRegionTextId(int32_t(MsCliGetInstanceEntryKind(index)))), 7);
    const uint32_t rank = MsCliGetInstanceEntryFlags(index);
    // The rank is an encoded text of its own and goes into the line below as argument 10, with the
    // rating as argument 1; the closing 0 ends the argument list.
    const EncodedText rankText = rank != 0 ? TextEncodeIdArgs(kRankText, 1, rank, 0) : TextEncodeId(kUnranked);
    const uint32_t line = MsCliGetMapKind() == 16 ? kRankLineKind16 : kRankLine;
    MakeText(frame, 0x100, GM_MATCH_CARD_RANK,
             TextEncodeIdArgs(line, 10, rankText, 1, GmMatchRating(MsCliGetInstanceEntryValue2(index)), 0), 0);
    if (const HFrame doll = FrCreate(frame, 0x3D00, GM_MATCH_CARD_DOLL, GmDollProc, 0, nullptr); doll != 0) {
        FrAddProc(doll, UiCtlPanelProc, UI_CTL_PANEL_ALT);
        FrSetMouseFlags(doll, 0, 0xFFFFFFFFu >> 1);
        const float pos[2] = {0, 0};
        const float size[2] = {GM_MATCH_CARD_H, GM_MATCH_CARD_H};
        FrSetPos(doll, pos, size);
        FrSendMsg(doll, GM_DOLL_MSG_PART_MASK, kPartMask, nullptr);
        const uint32_t value = MsCliGetInstanceEntryValue(index);
        GmDollFloorColour floor{};
        // Stays 0 when the entry's value is 0, which makes the four floor bytes 0 too. The lowest
        // byte goes first: 0x11223344 becomes 0x44, 0x33, 0x22, 0x11.
        uint32_t colour = 0;
        if (value != 0) ConstGetColorA(value, &colour);
        for (uint32_t i = 0; i < 4; ++i) floor.bytes[i] = uint8_t(colour >> (8 * i));
        floor.jump = 1;
        FrSendMsg(doll, GM_DOLL_MSG_FLOOR_COLOUR, Ptr(&floor), nullptr);
        FrSendMsg(doll, GM_DOLL_MSG_CAPE, Ptr(MsCliGetInstanceEntryExtra(index)), nullptr);
        FrSendMsg(doll, GM_DOLL_MSG_DYE, value, nullptr);
        const GmDollView view{1, 1};
        FrSendMsg(doll, GM_DOLL_MSG_VIEW, Ptr(&view), nullptr);
        // The card starts at alpha 0, and the doll has to be told so by message; the FR_MSG_TIME
        // handler keeps the two equal during the fades.
        float opacity = 0;
        FrSendMsg(doll, GM_DOLL_MSG_OPACITY, Ptr(&opacity), nullptr);
    }
    FrSetAlpha(frame, 0);
    FrRegisterMsg(frame, FR_MSG_TIME);
    FrSetTimer(frame, 0, delay);
    return true;
}

void CardLayout(const CCard* c, float w)
{
    const float limit = w - kTextRoom;
    // Texts are stacked from the top edge downwards, y being lowered by a text's height before it
    // is placed. With heights 20, 12 and 12 they stand 20, 36 and 52 below the top, the gap of 4
    // coming before the second and third.
    float y = GM_MATCH_CARD_H;
    for (const int32_t id : {GM_MATCH_CARD_NAME, GM_MATCH_CARD_REGION, GM_MATCH_CARD_RANK}) {
        const HFrame f = FrGetChildById(c->frame, id);
        if (f == 0) continue;
        // The name may take two lines and is held to that height below even if it measures more;
        // the other texts get a height that is in effect open.
        const float offered[2] = {limit, id == GM_MATCH_CARD_NAME ? 2 * FrGetFontHeight(f) : 100000.0f};
        float size[2] = {0, 0};
        FrMeasure(f, offered, size);
        if (id == GM_MATCH_CARD_NAME) size[1] = std::min(size[1], 2 * FrGetFontHeight(f));
        y -= size[1] + (id == GM_MATCH_CARD_NAME ? 0 : kGap);
        const float pos[2] = {kTextRoom, y};
        FrSetPos(f, pos, size);
    }
}

} // namespace

namespace {

// A match card: built on attachment (a card that cannot be built fades out
// at once), the doll following the card's opacity, faded in by timer 0 and
// out by timer 1, at the card's fixed size.
class CMatchCard : public CCard {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlTipProc; }
    void OnAttach(const uintptr_t* param)
    {
        const auto* delay = param != nullptr ? reinterpret_cast<const float*>(*param) : nullptr;
        ED_ASSERT_MSG(delay != nullptr, "GmMatch: a card without its delay");
        if (!CardCreate(this, delay != nullptr ? *delay : kFirstDelay)) FrFadeAlpha(frame, FR_FADE_DESTROY, 0, 0, 0);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_TIME:
            if (const HFrame doll = FrGetChildById(frame, GM_MATCH_CARD_DOLL); doll != 0) {
                float opacity = FrGetAlpha(frame);
                FrSendMsg(doll, GM_DOLL_MSG_OPACITY, Ptr(&opacity), nullptr);
            }
            return false;
        case FR_MSG_CLIENT_SIZE:
            if (arg != 0) CardLayout(this, reinterpret_cast<const FrClientSizeMsg*>(arg)->width);
            return true;
        case FR_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                m->size[0] = GM_MATCH_CARD_W;
                m->size[1] = GM_MATCH_CARD_H;
            }
            return true;
        case FR_MSG_TIMER:
            if (const auto* t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr) {
                if (t->id == 0) {
                    FrFadeAlpha(frame, 0, 0, 1, kFadeIn);
                    // The stay runs from the start of the fade-in, so its 10 s include that 1 s. A
                    // card with delay 2.0 is at full alpha at 3.0 s, starts to fade at 12.0 s and
                    // is gone at 12.5 s.
                    FrSetTimer(frame, 1, kStay);
                } else if (t->id == 1) {
                    FrFadeAlpha(frame, FR_FADE_DESTROY, 1, 0, kFadeOut);
                }
            }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmMatchCardProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CMatchCard>::Proc(record, arg, out);
}

void GmMatchShow(HFrame view)
{
    const uint32_t type = MsCliGetInstanceType();
    const uint32_t kind = MsCliGetMapKind();
    // Asked first with 2, the smallest count that passes, to rule out the type and kind before the
    // entries are listed; the real count is tested below.
    if (type != kMatchInstance || !GmMatchShows(type, kind, 2)) return;
    std::vector<uint32_t> keys;
    keys.reserve(64);
    MsCliListInstanceEntries(&keys);
    if (!GmMatchShows(type, kind, uint32_t(keys.size()))) return;
    // Record and keys live on this stack frame, which is enough because the ring copies the keys
    // while it attaches and keeps no pointer to them.
    const GmMatchKeys record{&keys};
    FrCreate(view, kPanelStyle, 0, GmMatchPanelProc, Ptr(&record), nullptr);
}

bool GmMatchShows(uint32_t instanceType, uint32_t mapKind, uint32_t entries)
{
    return instanceType == kMatchInstance && (mapKind == 3 || mapKind == 12 || mapKind == 16) && entries > 1;
}

void GmMatchSort(std::vector<uint32_t>* keys, const std::vector<uint32_t>& ranks)
{
    ED_ASSERT(keys != nullptr && keys->size() == ranks.size());
    std::vector<std::pair<uint32_t, uint32_t>> order;
    // Rank 0 means unranked and is replaced by the largest value, so it sorts last. Keys {7, 8, 9}
    // with ranks {0, 3, 1} become {9, 8, 7}; the stable sort leaves equal ranks in the order they
    // came.
    for (size_t i = 0; i < keys->size(); ++i)
        order.emplace_back(ranks[i] == 0 ? 0xFFFFFFFFu : ranks[i], (*keys)[i]);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < order.size(); ++i) (*keys)[i] = order[i].second;
}

// Two cards stand 100 from the centre, three or four 200, more than four 240. A single card, left
// when the other entries are gone, also gets 100.
float GmMatchRadius(uint32_t n) { return n > 4 ? 240.0f : n >= 3 ? 200.0f : 100.0f; }

// Two cards come together at 2.0 s; four come at 2.0, 2.2, 2.4 and 2.6 s, best rank first.
float GmMatchDelay(uint32_t index, uint32_t n) { return kFirstDelay + (n > 2 ? kDelayStep * float(index) : 0.0f); }

uint32_t GmMatchRating(uint32_t rating) { return rating != 0 ? rating : kDefaultRating; }
