// CrContext: the creation context (see the header for its invariants).
#include "Products/Kv/Ui/CrContext.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/ModelCompositeData.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstColorHair.h"
#include "Products/Kv/Text/ConstColorSkin.h"
#include "Products/Kv/Text/ConstGuild.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiIcon.h"

namespace {

// These numbers are the field argument of CharDataPackField and CharDataGetField and also travel
// with the appearance notice, so listeners depend on them too.
constexpr uint32_t kFieldFace = 0;
constexpr uint32_t kFieldHairColor = 1;
constexpr uint32_t kFieldHairStyle = 2;
constexpr uint32_t kFieldProfession = 3;
constexpr uint32_t kFieldChapter = 4;
constexpr uint32_t kFieldHeight = 5;
constexpr uint32_t kFieldSex = 6;
constexpr uint32_t kFieldSkin = 7;

// Flag preferences written on creation, and the PvP choice.
constexpr uint32_t kPrefFlagOn = 13;
constexpr uint32_t kPrefFlagPvp = 14;
constexpr uint32_t kPrefFlagOffA = 15;
constexpr uint32_t kPrefFlagOffB = 16;
constexpr uint32_t kMusicParam = 4;

// Colour slot -> equipment slot kind of the item that shows the colour.
constexpr uint32_t kSlotKinds[CR_SLOT_COUNT] = {4, 2, 3, 6, 5, 0, 1, CR_SLOT_KIND_NONE, CR_SLOT_KIND_NONE};

constexpr uint32_t kMusicKeys[11] = {0x0,        0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
                                     0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D};

// Chapter 2, sex 1, profession 10 gives 44 + 11 + 10 = 65, the last of the 66 words. Nothing is
// range-checked here: a profession of 11 would land in the next sex's row.
uint32_t TableIndex(uint32_t chapterIndex, uint32_t sex, uint32_t profession)
{
    return chapterIndex * 22 + sex * 11 + profession;
}

// Returns a reference into the table, so fetch it after chapterIndex, sex and profession have
// their final values. The profession is the confirmed one, not a pending one.
uint32_t& Current(CrContext* c) { return c->appearance[TableIndex(c->chapterIndex, c->sex, c->profession)]; }

uint32_t ReplaceField(uint32_t word, uint32_t field, uint32_t value)
{
    // Packing all ones gives the field's own bits. They are cleared before the new value is ORed
    // in, otherwise old and new bits would merge.
    const uint32_t mask = CharDataPackField(field, 0xFFFFFFFFu);
    return (word & ~mask) | CharDataPackField(field, value);
}

template <uint32_t Id>
void Notify()
{
    FrUiBroadcast<Id>();
}
template <uint32_t Id>
void Notify(uint32_t value)
{
    FrUiBroadcast<Id>(value);
}

// Raises the can-create notice when the answer flipped.
void UpdateCanCreate(CrContext* c)
{
    // Call this after changing anything CrContextCanCreate reads. The cached answer turns repeated
    // calls into one notice per flip, and it is stored before the notice so a listener finds the
    // new state.
    const bool now = CrContextCanCreate(c);
    if (now == c->canCreate) return;
    c->canCreate = now;
    Notify<CR_MSG_CAN_CREATE_CHANGED>();
}

void SetInFlight(CrContext* c)
{
    // Callers test inFlight first and defer their request when it is set; reaching this with the
    // flag up means such a test was left out.
    ED_ASSERT_MSG(!c->inFlight, "CrContext: a request is already in flight");
    c->inFlight = true;
    UpdateCanCreate(c);
}

// Runs on an item arrival, an item removal or a profession confirmation, without checking which
// request the event answers. With no request outstanding it changes nothing.
void ClearInFlight(CrContext* c)
{
    c->inFlight = false;
    UpdateCanCreate(c);
}

void SetMusic(const CrContext* c)
{
    SndSetMusicParams(kMusicParam, CrProfessionMusicKey(c->profession));
}

// Starts a profession change without touching context->profession, which moves when the
// confirmation arrives. The pending choice is cleared before SetInFlight, so the can-create answer
// computed there already sees it gone.
void SendProfession(CrContext* c, uint32_t profession)
{
    c->pendingProfession = CR_PROFESSION_NONE;
    c->professionTime = TimeGetMs();
    SetInFlight(c);
    // A PvP character is requested with chapter 0; otherwise the chapter number 1-3 goes out, not
    // the index 0-2.
    CharCliSendRequest88(CrContextIsPvp(c) ? 0 : c->chapter, profession);
    // The server re-equips the preview character with the new profession's
    // items: their colours go with it.
    for (uint32_t slot = 0; slot < CR_SLOT_COUNT; ++slot) {
        const uint32_t kind = kSlotKinds[slot];
        // These colour requests belong to the profession change and share its in-flight flag. They
        // set no sentMask bits, so they do not make their slots busy. Slots 7 and 8 have no
        // equipment kind and are skipped.
        if (kind != CR_SLOT_KIND_NONE) ItCliSendRequest125(kind, c->colors[slot].color);
    }
}

void SendColor(CrContext* c, uint32_t slot)
{
    // The bit keeps the slot busy until an item event for this slot clears it, which holds the
    // doll back from equipping the item that is about to be replaced.
    c->sentMask |= 1u << slot;
    c->colorTime = TimeGetMs();
    SetInFlight(c);
    ItCliSendRequest125(kSlotKinds[slot], c->colors[slot].color);
    c->colors[slot].changed = 0;
}

// The colour ids of the starting list that are set.
uint32_t ColorListCount()
{
    uint32_t n = 0;
    // The walk ends at the first null entry; an entry that holds 0 is left out of the count but
    // does not end the walk.
    for (uint32_t i = 0; ConstGetGuildTable(i) != nullptr; ++i)
        if (*ConstGetGuildTable(i) != 0) ++n;
    return n;
}

bool ValidProfession(uint32_t profession) { return profession >= 1 && profession <= 10; }

// The options of a colour list whose flag word has bit 0 set (allowed for
// random starting appearances), written to out; their number.
uint32_t AllowedColors(uint32_t count, uint32_t (*flags)(uint32_t), uint32_t records, uint32_t* out)
{
    uint32_t n = 0;
    // What is stored is the option index, not the colour: flag words 1, 0, 3 give out = {0, 2} and
    // the result 2. The records bound keeps the writes inside the caller's array even if count is
    // larger.
    for (uint32_t i = 0; i < count && i < records; ++i)
        if ((flags(i) & 1) != 0) out[n++] = i;
    return n;
}

} // namespace

uint32_t CrCompositeOptionCount(uint32_t kind, uint32_t chapterIndex, uint32_t profession)
{
    uint32_t count = 0;
    // A combination without a list counts as having no options, whatever was written to count.
    if (CompositeDataGetList(kind, chapterIndex, profession, &count) == nullptr) return 0;
    return count;
}

// Professions above 10 get key 0, the same as profession 0, instead of reading past the table.
uint32_t CrProfessionMusicKey(uint32_t profession) { return profession < 11 ? kMusicKeys[profession] : 0; }

uint32_t CrAppearanceValueFromIndex(uint32_t field, uint32_t index, uint32_t c, uint32_t s, uint32_t p)
{
    // Chapter index 0 needs no translation, its option indices being the stored values already.
    // Combinations outside the tables also pass through unchanged.
    if (c == 0 || c > 2 || s > 1 || !ValidProfession(p)) return index;
    switch (field) {
    case kFieldFace: {
        // A face value is the index plus the face counts of the earlier chapters. With 20 faces in
        // chapter index 0 and 5 in index 1, face 3 of index 2 is stored as 3 + 20 + 5 = 28.
        uint32_t value = index + ConstCharGetAppearanceValue(kFieldFace, 0, p, s);
        if (c == 2) value += ConstCharGetAppearanceValue(kFieldFace, 1, p, s);
        return value;
    }
    case kFieldHairColor:
        // An index past the combination's own option count is returned as it is rather than passed
        // to the join function. Hair style and skin follow the same rule.
        if (index >= ConstCharGetAppearanceValue(kFieldHairColor, c, p, s)) return index;
        return ConstCharJoinIndex1(index, c, p);
    case kFieldHairStyle:
        if (index >= ConstCharGetAppearanceValue(kFieldHairStyle, c, p, s)) return index;
        return ConstCharJoinIndex2(index, c, p, s);
    case kFieldSkin:
        if (index >= ConstCharGetAppearanceValue(kFieldSkin, c, p, s)) return index;
        return ConstCharJoinIndex7(index, c, p);
    default: return index;
    }
}

uint32_t CrAppearanceIndexFromValue(uint32_t field, uint32_t value, uint32_t c, uint32_t s, uint32_t p)
{
    // The chapter is not checked yet, because a face value alone tells which chapter's range it
    // falls in; the other fields need the chapter and test it further down.
    if (s > 1 || !ValidProfession(p)) return value;
    if (field == kFieldFace) {
        const uint32_t n0 = ConstCharGetAppearanceValue(kFieldFace, 0, p, s);
        const uint32_t n1 = ConstCharGetAppearanceValue(kFieldFace, 1, p, s);
        const uint32_t n2 = ConstCharGetAppearanceValue(kFieldFace, 2, p, s);
        // Faces of the three chapters are numbered one after another.
        if (value < n0) return value;
        // With counts 20, 5 and 8 the value 28 fails the tests against 20 and 25, passes the one
        // against 33 and comes back as 28 - 20 - 5 = 3.
        if (value < n0 + n1) return value - n0;
        if (value < n0 + n1 + n2) return value - n0 - n1;
        return value;
    }
    if (c == 0 || c > 2) return value;
    if (field != kFieldHairColor && field != kFieldHairStyle && field != kFieldSkin) return value;
    const uint32_t count = ConstCharGetAppearanceValue(field, c, p, s);
    // The joined values are inverted by trying the indices in order until one maps to value; the
    // first match wins. A value that no index produces is returned unchanged.
    for (uint32_t i = 0; i < count; ++i)
        if (CrAppearanceValueFromIndex(field, i, c, s, p) == value) return i;
    return value;
}

// The parameter order here is chapter, profession, sex, while the conversion functions take
// chapter, sex, profession. All three are uint32_t, so the compiler will not catch a swap.
uint32_t CrRandomAppearance(uint32_t c, uint32_t p, uint32_t s)
{
    // The list kinds run against the sex: sex 1 reads faces from kind 10 and styles from 12, sex 0
    // reads 11 and 13. The subtraction relies on sex being 0 or 1.
    const uint32_t faces = CrCompositeOptionCount(11 - s, c, p);
    const uint32_t styles = CrCompositeOptionCount(13 - s, c, p);
    uint32_t hairCount = 0, skinCount = 0;
    ConstGetHairColor(c, s, p, &hairCount);
    ConstGetSkinColor(c, s, p, &skinCount);
    uint32_t hair[CONST_HAIR_RECORD_COUNT];
    uint32_t skin[CONST_SKIN_RECORD_COUNT];
    const uint32_t hairs = AllowedColors(hairCount, ConstGetHairColorTable, CONST_HAIR_RECORD_COUNT, hair);
    const uint32_t skins = AllowedColors(skinCount, ConstGetSkinColorTable, CONST_SKIN_RECORD_COUNT, skin);
    // This must come before the draws, since a remainder by an empty list's count would divide by
    // zero. It also means that a combination giving 0 uses up no random numbers.
    if (faces == 0 || styles == 0 || hairs == 0 || skins == 0) return 0;
    // The draws in this order: face, hair style, hair colour, skin, height.
    const uint32_t face = RandomGet() % faces;
    const uint32_t style = RandomGet() % styles;
    const uint32_t hairColor = hair[RandomGet() % hairs];
    const uint32_t skinColor = skin[RandomGet() % skins];
    // The low four bits give 0-15 and the subtraction shifts that to -8 to 7, so a draw of 3
    // becomes -5. A negative height is packed from its two's complement bits.
    const int32_t height = int32_t(RandomGet() & 15) - 8;
    return CharDataPackField(kFieldFace, CrAppearanceValueFromIndex(kFieldFace, face, c, s, p)) |
           CharDataPackField(kFieldHairColor, CrAppearanceValueFromIndex(kFieldHairColor, hairColor, c, s, p)) |
           CharDataPackField(kFieldHairStyle, CrAppearanceValueFromIndex(kFieldHairStyle, style, c, s, p)) |
           CharDataPackField(kFieldProfession, p) | CharDataPackField(kFieldChapter, c) |
           CharDataPackField(kFieldHeight, uint32_t(height)) | CharDataPackField(kFieldSex, s) |
           CharDataPackField(kFieldSkin, CrAppearanceValueFromIndex(kFieldSkin, skinColor, c, s, p));
}

// Life cycle -----------------------------------------------------------------------------

CrContext* CrContextCreate(HFrame pregame)
{
    // The empty braces zero the whole struct, so masks, times, options, slot items and the flags
    // need no line of their own below.
    auto* c = new CrContext{};
    c->pregame = pregame;
    c->step = CR_STEP_NONE;
    PrefSetFlag(kPrefFlagOn, 1);
    PrefSetFlag(kPrefFlagOffA, 0);
    PrefSetFlag(kPrefFlagOffB, 0);
    c->profession = 1;
    c->chapter = 0;
    c->chapterIndex = 0;
    c->pendingProfession = CR_PROFESSION_NONE;
    c->sex = RandomGet() & 1;
    TextSetDecodeOption(c->sex == 1 ? 1 : 0);
    // All 66 words are rolled up front, so switching chapter, sex or profession later shows a
    // ready appearance and draws nothing new.
    for (uint32_t chapter = 0; chapter < 3; ++chapter)
        for (uint32_t sex = 0; sex < 2; ++sex)
            for (uint32_t profession = 0; profession < 11; ++profession)
                c->appearance[TableIndex(chapter, sex, profession)] = CrRandomAppearance(chapter, profession, sex);
    const uint32_t count = ColorListCount();
    uint32_t color = 0;
    if (count != 0) {
        // The remainder is taken under the count check above, as an empty list would mean dividing
        // by zero. A null entry leaves the colour at 0.
        const uint32_t* entry = ConstGetGuildTable(RandomGet() % count);
        color = entry != nullptr ? *entry : 0;
    }
    // The nine slots start with the same colour and with changed still 0, so the starting colour
    // does not count as the player's choice.
    for (CrColorRecord& record : c->colors) record.color = color;
    // The first answer is stored without a notice. It is false, because nameValid starts false.
    c->canCreate = CrContextCanCreate(c);
    return c;
}

void CrContextDestroy(CrContext* context) { delete context; }

// Step -------------------------------------------------------------------------------------

uint32_t CrContextGetStep(const CrContext* context) { return context->step; }

void CrContextSetStep(CrContext* context, uint32_t step)
{
    // CR_STEP_NONE is just the starting state: a step can be left for another one, but not set
    // back to none.
    ED_ASSERT_MSG(step < CR_STEP_NONE, "CrContext: step out of range");
    if (step == context->step) return;
    context->step = step;
    Notify<CR_MSG_STEP_CHANGED>();
    // Entering step 1 starts the profession's music; while that step stays open,
    // CrContextOnProfessionConfirmed switches it.
    if (step == 1) SetMusic(context);
}

// Appearance -------------------------------------------------------------------------------

uint32_t CrContextGetAppearance(const CrContext* context)
{
    return context->appearance[TableIndex(context->chapterIndex, context->sex, context->profession)];
}

uint32_t CrContextGetAppearanceOfSex(const CrContext* context, uint32_t sex)
{
    // Lets a caller read the other sex's word for the same chapter and profession without
    // switching the context. Values above 1 are reduced to their lowest bit.
    return context->appearance[TableIndex(context->chapterIndex, sex & 1, context->profession)];
}

uint32_t CrContextGetAppearanceField(const CrContext* context, uint32_t field)
{
    return CharDataGetField(field, CrContextGetAppearance(context));
}

void CrContextSetAppearanceField(CrContext* context, uint32_t field, uint32_t index)
{
    // Profession, chapter and sex select the table word itself, so they have their own functions;
    // writing them here would make a word disagree with its position.
    ED_ASSERT_MSG(field <= 7 && field != kFieldProfession && field != kFieldChapter && field != kFieldSex,
                  "CrContext: appearance field not settable");
    // Callers pass an option index and the word holds the stored value, so the conversion uses the
    // current combination. Height has no conversion and goes in as given.
    const uint32_t value =
        CrAppearanceValueFromIndex(field, index, context->chapterIndex, context->sex, context->profession);
    uint32_t& word = Current(context);
    const uint32_t next = ReplaceField(word, field, value);
    if (next == word) return;
    word = next;
    Notify<CR_MSG_APPEARANCE_CHANGED>(field);
}

uint32_t CrContextGetSex(const CrContext* context) { return context->sex; }

void CrContextSetSex(CrContext* context, uint32_t sex)
{
    sex &= 1;
    if (sex == context->sex) return;
    context->sex = sex;
    // The text option is switched before the notice goes out, so listeners that react to the new
    // sex already work with the matching option.
    TextSetDecodeOption(sex == 1 ? 1 : 0);
    Notify<CR_MSG_SEX_CHANGED>();
}

// Chapter and profession ---------------------------------------------------------------------

uint32_t CrContextGetChapter(const CrContext* context) { return context->chapter; }
uint32_t CrContextGetChapterIndex(const CrContext* context) { return context->chapterIndex; }

void CrContextSetChapter(CrContext* context, uint32_t number)
{
    ED_ASSERT_MSG(number >= 1 && number <= 3, "CrContext: chapter out of range");
    context->chapter = number;
    // Number and index must change together: requests and profession checks use the number, the
    // table and the packed field use the index. Number 2 gives index 1.
    context->chapterIndex = number - 1;
    // Taken after chapterIndex has changed, so the new chapter's word is updated and the old
    // chapter's word stays as the player left it.
    uint32_t& word = Current(context);
    word = ReplaceField(word, kFieldChapter, context->chapterIndex);
    // Only professions of the new chapter itself stay chosen; those of every
    // chapter (chapter value 0) fall back to profession 1 as well.
    const uint32_t profession =
        ConstGetProfessionValue(context->profession) == number ? context->profession : 1;
    // The 50 ms spacing is not tested here: with nothing in flight and no create sent, a chapter
    // choice goes out at once. Otherwise it replaces an earlier pending profession.
    if (context->createSent || context->inFlight) {
        context->pendingProfession = profession;
        context->professionTime = TimeGetMs();
        UpdateCanCreate(context);
    } else {
        SendProfession(context, profession);
    }
    // Sent even when the same chapter is chosen again, unlike the sex and step notices.
    Notify<CR_MSG_CHAPTER_CHANGED>(number);
}

bool CrContextIsProfessionAllowed(const CrContext* context, uint32_t profession)
{
    // Tested before the lookup, so ConstGetProfessionValue is not asked about a profession beyond
    // 10.
    if (profession > 10) return false;
    const uint32_t chapter = ConstGetProfessionValue(profession);
    return chapter == 0 || chapter == context->chapter;
}

uint32_t CrContextGetProfession(const CrContext* context) { return context->profession; }

void CrContextRequestProfession(CrContext* context, uint32_t profession)
{
    const uint32_t now = TimeGetMs();
    // Unsigned subtraction keeps the spacing right when the millisecond clock wraps: from
    // 0xFFFFFFF0 to 0x10 the difference is 32, which is below 50, so the request is deferred.
    if (context->createSent || context->inFlight || now - context->professionTime < CR_PROFESSION_SPACING) {
        context->pendingProfession = profession;
        // Each deferral restarts the 50 ms, so quick clicks through the professions collapse into
        // one request for the last one, sent by CrContextSendDue.
        context->professionTime = now;
        UpdateCanCreate(context);
        return;
    }
    SendProfession(context, profession);
}

void CrContextOnProfessionConfirmed(CrContext* context, uint32_t profession)
{
    // Keeps TableIndex inside its row: a larger value is dropped before it can reach
    // context->profession.
    if (profession > 10) return;
    context->profession = profession;
    Notify<CR_MSG_PROFESSION_CHANGED>();
    // The doll listens to this notice rather than the profession one; it finds the new profession
    // in the context and rebuilds the model.
    Notify<CR_MSG_APPEARANCE_CHANGED>(kFieldProfession);
    // Cleared after the notices, so a request a listener makes while handling them is deferred
    // instead of overtaking this confirmation.
    ClearInFlight(context);
    if (context->step == 1) SetMusic(context);
}

// Creating -----------------------------------------------------------------------------------

void CrContextSetNameValid(CrContext* context, bool valid)
{
    context->nameValid = valid;
    UpdateCanCreate(context);
}

bool CrContextCanCreate(const CrContext* context)
{
    // Pending work blocks creation as much as a request under way, since the server's preview
    // character does not yet match the choices shown.
    return context->nameValid && !context->inFlight && context->pendingMask == 0 &&
           context->pendingProfession == CR_PROFESSION_NONE;
}

// No function here resets the flag. Later choices are still recorded as pending, but
// CrContextSendDue returns at once and they stay unsent.
void CrContextMarkCreateSent(CrContext* context) { context->createSent = true; }

// Options ------------------------------------------------------------------------------------

bool CrContextIsPvp(const CrContext* context) { return (context->options & CR_OPTION_PVP) != 0; }

void CrContextSetPvp(CrContext* context, bool on)
{
    if (on)
        CrContextSetOptions(context, CR_OPTION_PVP);
    else
        CrContextClearOptions(context, CR_OPTION_PVP);
    PrefSetFlag(kPrefFlagPvp, on ? 1 : 0);
    // Changing the PvP choice leads back to the first step, after the option and the preference
    // hold the new value.
    CrContextSetStep(context, 0);
}

void CrContextSetOptions(CrContext* context, uint32_t bits)
{
    // Several bits may be set in one call with a single notice; if they are all set already, no
    // notice goes out.
    const uint32_t next = context->options | bits;
    if (next == context->options) return;
    context->options = next;
    Notify<CR_MSG_OPTIONS_CHANGED>();
}

void CrContextClearOptions(CrContext* context, uint32_t bits)
{
    const uint32_t next = context->options & ~bits;
    if (next == context->options) return;
    context->options = next;
    Notify<CR_MSG_OPTIONS_CHANGED>();
}

// True when at least one of the bits is set: options 1 tested with bits 3 gives true.
bool CrContextTestOptions(const CrContext* context, uint32_t bits) { return (context->options & bits) != 0; }

// Colour slots -------------------------------------------------------------------------------

uint32_t CrContextGetItemColor(const CrContext* context, uint32_t slot)
{
    ED_ASSERT_MSG(slot < CR_SLOT_COUNT, "CrContext: colour slot out of range");
    return context->colors[slot].color;
}

void CrContextSetItemColor(CrContext* context, uint32_t slot, uint32_t color)
{
    ED_ASSERT_MSG(slot < CR_SLOT_COUNT, "CrContext: colour slot out of range");
    CrColorRecord& record = context->colors[slot];
    if (record.color == color) return;
    record.color = color;
    record.changed = 1;
    const uint32_t bit = 1u << slot;
    // In PvP an empty slot has no item to recolour, so the colour is just stored and a request
    // still waiting for the slot is withdrawn. SendProfession passes the stored colour along
    // later.
    if (CrContextGetSlotItem(context, slot) == 0 && CrContextIsPvp(context)) {
        context->pendingMask &= ~bit;
        UpdateCanCreate(context);
        return;
    }
    const uint32_t now = TimeGetMs();
    // colorTime is shared by the slots, so deferring one slot's colour restarts the 500 ms for the
    // others waiting too. The colour is read at sending time, so the latest choice is the one
    // sent.
    if (context->createSent || context->inFlight || now - context->colorTime < CR_COLOR_SPACING) {
        context->pendingMask |= bit;
        context->colorTime = now;
        UpdateCanCreate(context);
    } else {
        SendColor(context, slot);
    }
    context->changedMask |= bit;
}

uint32_t CrColorListCount() { return ColorListCount(); }

uint32_t CrColorListEntry(uint32_t index)
{
    // Bounds the index by the count of set entries, so a caller can loop from 0 to
    // CrColorListCount.
    if (index >= ColorListCount()) return 0;
    const uint32_t* entry = ConstGetGuildTable(index);
    return entry != nullptr ? *entry : 0;
}

uint32_t CrContextGetSlotKind(uint32_t slot)
{
    ED_ASSERT_MSG(slot < CR_SLOT_COUNT, "CrContext: colour slot out of range");
    return kSlotKinds[slot];
}

uint32_t CrContextGetSlotItem(const CrContext* /*context*/, uint32_t slot)
{
    const uint32_t kind = CrContextGetSlotKind(slot);
    if (kind == CR_SLOT_KIND_NONE || !ItCliHasOwnInventory()) return 0;
    uint32_t usable = 0;
    // Asks the item client for what is worn now instead of reading slotItems, which holds what the
    // item notices reported. The usable output is needed for the call and not used.
    return ItCliGetEquippedItem(ItCliGetOwnInventoryId(), kind, &usable);
}

bool CrContextIsSlotBusy(const CrContext* context, uint32_t slot)
{
    ED_ASSERT_MSG(slot < CR_SLOT_COUNT, "CrContext: colour slot out of range");
    // A slot is busy from the deferral of its colour until the item event that answers the
    // request.
    return ((context->pendingMask | context->sentMask) & (1u << slot)) != 0;
}

void CrContextOnItemAdded(CrContext* context, uint32_t item)
{
    if (item != 0) UiIconForget(item);
    // Item 0 gets no kind, which skips the loop below; the in-flight flag is still cleared at the
    // end.
    const uint32_t kind = item != 0 ? ItCliGetItemEquipSlot(item) : CR_SLOT_KIND_NONE;
    for (uint32_t slot = 0; slot < CR_SLOT_COUNT && kind != CR_SLOT_KIND_NONE; ++slot) {
        if (kSlotKinds[slot] != kind) continue;
        context->slotItems[slot] = item;
        // Must precede the notice: the doll answers it with Equip, which turns away while the slot
        // is busy.
        context->sentMask &= ~(1u << slot);
        Notify<CR_MSG_SLOT_ITEM_CHANGED>(slot);
        break;
    }
    ClearInFlight(context);
}

void CrContextOnItemRemoved(CrContext* context, uint32_t item)
{
    if (item != 0) UiIconForget(item);
    // The slot is found by the remembered item id, not by asking for the item's kind. Item 0 is
    // excluded because it would match the first empty slot.
    for (uint32_t slot = 0; slot < CR_SLOT_COUNT && item != 0; ++slot) {
        if (context->slotItems[slot] != item) continue;
        context->slotItems[slot] = 0;
        context->sentMask &= ~(1u << slot);
        Notify<CR_MSG_SLOT_ITEM_CHANGED>(slot);
        break;
    }
    ClearInFlight(context);
}

void CrContextSendDue(CrContext* context)
{
    if (context->createSent || context->inFlight) return;
    const uint32_t now = TimeGetMs();
    // A due profession goes before the colours, as SendProfession sends the stored colours along
    // with it.
    if (context->pendingProfession != CR_PROFESSION_NONE && now - context->professionTime >= CR_PROFESSION_SPACING) {
        SendProfession(context, context->pendingProfession);
        UpdateCanCreate(context);
        return;
    }
    if (context->pendingMask == 0 || now - context->colorTime < CR_COLOR_SPACING) return;
    // With pendingMask binary 110, slot 1 is sent and binary 100 remains. SendColor restarts
    // colorTime, so slot 2 waits for the answer and at least another 500 ms.
    for (uint32_t slot = 0; slot < CR_SLOT_COUNT; ++slot) {
        const uint32_t bit = 1u << slot;
        if ((context->pendingMask & bit) == 0) continue;
        context->pendingMask &= ~bit;
        SendColor(context, slot);
        UpdateCanCreate(context);
        return;
    }
}
