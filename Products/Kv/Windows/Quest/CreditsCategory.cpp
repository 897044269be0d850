// CreditsCategory: one credits category: heading, subheading, names and pairs.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Quest/Credits.h"

namespace {

constexpr uint32_t kTitleStyle = 0x300;
constexpr uint32_t kOneLine = 0x20000;
constexpr uint32_t kTextEffects = 64;

// The text styles: a font and insets {left, bottom, right, top}.
template <int L, int B, int R, int T>
class CCreditsText : public CtlInstanceOps {
public:
    // Names the text control as the base class, so messages these classes do not handle go to
    // CtlTextProc. The only thing they change is the insets: a heading keeps 64 units above and 16
    // below.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlTextProc; }
    void OnQueryInsets(float* insets) override
    {
        CtlSetInsets(insets, float(L), float(B), float(R), float(T));
    }
};
using CHeading = CCreditsText<0, 16, 0, 64>;
using CSubheading = CCreditsText<0, 8, 0, 32>;
using CName = CCreditsText<4, 4, 4, 4>;

// Wraps the procedure of a text class and sets its font at creation. The class handles the message
// first, so that the text control is set up before it receives the font and effects.
template <class C, uint32_t Font>
uint32_t TextStyleProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CREATED) {
        const uint32_t result = UiCtlInstance<C>::Proc(record, arg, out);
        // Creation may end with the frame destroyed, so it is checked before it is used again. The
        // result of the creation is returned either way.
        if (FrIsValid(record->frame) != 0) {
            FrSetFont(record->frame, Font);
            FrSendMsg(record->frame, CTL_TEXT_MSG_EFFECTS, kTextEffects, nullptr);
        }
        return result;
    }
    return UiCtlInstance<C>::Proc(record, arg, out);
}

// Shows one credits record. OnAttach creates the headings and requests the block texts. Each text
// arrives later in OnTextReady, where Fill turns it into child frames and a new layout is asked
// for. The child ids carry the structure: each block has its own id range, filled without gaps
// from its first id, and DropFrom and Lay rely on this when they stop at the first missing child.
class CCreditsCategory : public CtlInstanceOps {
public:
    // CONST_CREDIT_NONE means the category has no such block. Fill also reads names to decide how
    // a pairs text of one entry is shown.
    uint32_t names = CONST_CREDIT_NONE;
    uint32_t pairs = CONST_CREDIT_NONE;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter points to a place that holds the record pointer, hence the extra
        // dereference. Only the text ids are kept, so the record is not needed after this method.
        const auto* const r = param != nullptr ? reinterpret_cast<const ConstCreditRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(r != nullptr, "CreditsCategory: no credits record");
        names = r->names;
        pairs = r->pairs;
        if (r->heading != CONST_CREDIT_NONE) {
            const HFrame heading = FrCreate(frame, kTitleStyle | kOneLine, CREDITS_HEADING, CreditsHeadingProc, 0, nullptr);
            CtlTextSetText(heading, TextEncodeId(r->heading));
        }
        if (r->subheading != CONST_CREDIT_NONE) {
            const HFrame sub = FrCreate(frame, kTitleStyle | kOneLine, CREDITS_SUBHEADING, CreditsSubheadingProc, 0, nullptr);
            CtlTextSetText(sub, TextEncodeId(r->subheading));
        }
        FrSetMouseFlags(frame, 0, ~0u);
        Request();
        FrRegisterMsg(frame, CREDITS_BROADCAST_TEXTS);
    }

    // Asks for the text of each block that exists. The key is the id of the block's first child
    // and comes back in OnTextReady to tell the two apart.
    void Request() const
    {
        if (names != CONST_CREDIT_NONE) FrRequestText(frame, TextEncodeId(names), CREDITS_KEY_NAMES);
        if (pairs != CONST_CREDIT_NONE) FrRequestText(frame, TextEncodeId(pairs), CREDITS_KEY_PAIRS);
    }

    // The old entries stay on screen until the new text arrives, and Fill then reuses their
    // frames.
    void OnTextSetChanged(uintptr_t) override { Request(); }

    // Destroys the children of a block from id on, as far as they exist.
    void DropFrom(int32_t id, int32_t end) const
    {
        for (; id < end; ++id) {
            const HFrame surplus = Child(id);
            // A missing id ends the block. Without this stop the loop would try all 0x1000000 ids
            // of the names range.
            if (surplus == 0) break;
            FrDestroy(surplus);
        }
    }

    void Fill(const char16_t* text, int32_t first, int32_t end) const
    {
        // A category without names shows its pairs text either as a centred
        // name or as pairs: the block the text does not use now is emptied,
        // so a text that changed shape leaves nothing of the other behind.
        const bool pairsOnly = first == CREDITS_FIRST_PAIR && names == CONST_CREDIT_NONE;
        int32_t i = first;
        const char16_t* p = text;
        bool firstToken = true;
        while (true) {
            const char16_t* stop = p;
            while (*stop != 0 && *stop != u';') ++stop;
            // An empty entry still takes an id. In "A;;C" the second entry becomes an empty
            // right-hand child, so C stays in the left column of the next pair.
            const std::u16string token(p, stop);
            // A pairs text of one entry, in a category without names, is a centred name.
            if (firstToken && *stop == 0 && names == CONST_CREDIT_NONE && first == CREDITS_FIRST_PAIR) {
                i = CREDITS_FIRST_NAME;
                end = CREDITS_NAMES_END;
            }
            firstToken = false;
            // Checked before a child is created, because an id past the names range would already
            // belong to the pairs.
            if (i >= end) {
                LogMsg(LOG_LEVEL_WARNING, "CreditsCategory: more entries than the block holds");
                break;
            }
            // Children of an earlier text are reused, and only missing ones are created.
            HFrame child = Child(i);
            if (child == 0) child = FrCreate(frame, kOneLine, i, CreditsNameProc, 0, nullptr);
            FrSendMsg(child, CTL_TEXT_MSG_SET_DISPLAY, reinterpret_cast<uintptr_t>(token.c_str()), nullptr);
            ++i;
            if (*stop == 0) break;
            p = stop + 1;
        }
        // Removes what a longer earlier text left behind: after five entries, a text of three
        // drops the last two.
        DropFrom(i, end);
        if (pairsOnly && end == CREDITS_NAMES_END) DropFrom(CREDITS_FIRST_PAIR, CREDITS_PAIRS_END);
        else if (pairsOnly) DropFrom(CREDITS_FIRST_NAME, CREDITS_NAMES_END);
    }

    void OnTextReady(uintptr_t arg) override
    {
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        // A missing text leaves the block as it is.
        if (ready == nullptr || ready->text == nullptr) return;
        ED_ASSERT_MSG(ready->key == CREDITS_KEY_NAMES || ready->key == CREDITS_KEY_PAIRS, "CreditsCategory: a text of another request");
        if (ready->key == CREDITS_KEY_NAMES) Fill(ready->text, CREDITS_FIRST_NAME, CREDITS_NAMES_END);
        else Fill(ready->text, CREDITS_FIRST_PAIR, CREDITS_PAIRS_END);
        // The number and width of the entries may have changed, so both the places of the children
        // and the measured size are out of date.
        FrRequestLayout(frame);
        FrInvalidateSize(frame);
    }

    // Places (total null) or measures the blocks; the pair columns' heights
    // and widths come back in columns {left height, right height, left width, right width}.
    void Lay(float* r, float* total, float* columns) const
    {
        constexpr uint32_t kCentred = MARGINS_TOP | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT;
        for (const int32_t id : {int32_t(CREDITS_HEADING), int32_t(CREDITS_SUBHEADING)})
            if (const HFrame c = Child(id)) MarginsLay(c, kCentred, r, total);
        for (int32_t id = CREDITS_FIRST_NAME; id < CREDITS_NAMES_END; ++id) {
            const HFrame c = Child(id);
            if (c == 0) break;
            MarginsLay(c, kCentred, r, total);
        }
        // The columns meet in the middle: in a rectangle from 0 to 600 the left entries are
        // aligned right in 0 to 300 and the right entries aligned left in 300 to 600.
        const float middle = (r[0] + r[2]) / 2;
        for (int side = 0; side < 2; ++side) {
            float half[4] = {side == 0 ? r[0] : middle, r[1], side == 0 ? middle : r[2], r[3]};
            // Each column is measured on its own and not added to total, because the two stand
            // side by side and their heights must not be summed.
            float size[2] = {0, 0};
            const uint32_t flags = MARGINS_TOP | MARGINS_TAKE_HEIGHT | (side == 0 ? MARGINS_RIGHT : MARGINS_LEFT);
            // Steps by two so that each pass sees one column. With an odd number of entries the
            // right column ends one child earlier.
            for (int32_t id = CREDITS_FIRST_PAIR + side; id < CREDITS_PAIRS_END; id += 2) {
                const HFrame c = Child(id);
                if (c == 0) break;
                MarginsLay(c, flags, half, total != nullptr ? size : nullptr);
            }
            columns[side] = size[1];
            columns[2 + side] = size[0];
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4], columns[4];
        // The column sizes matter only for measuring and are ignored here.
        if (MarginsClientRect(arg, r)) Lay(r, nullptr, columns);
    }

    void OnMeasure(uintptr_t arg) override
    {
        float r[4], columns[4] = {};
        const FrMeasureMsg* const m = MarginsMeasureRect(arg, r, 100000.0f);
        if (m == nullptr) return;
        Lay(r, m->size, columns);
        // Only the taller column adds to the height: with columns of 60 and 40 units it grows by
        // 60. The width is the larger of the widest centred line and both columns together.
        m->size[1] += std::max(columns[0], columns[1]);
        m->size[0] = std::max(m->size[0], columns[2] + columns[3]);
    }
};

} // namespace

uint32_t CreditsHeadingProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TextStyleProc<CHeading, 9>(r, a, o); }
uint32_t CreditsSubheadingProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TextStyleProc<CSubheading, 8>(r, a, o); }
// Serves names and pair entries alike, since Fill creates both with this procedure.
uint32_t CreditsNameProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TextStyleProc<CName, 0>(r, a, o); }

uint32_t CreditsCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CCreditsCategory>::Proc(record, arg, out);
}
