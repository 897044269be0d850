// GdCli: the gadget group's server messages (253-267 but 256 and 257): the
// gadget table's entries, the gadget texts for the interface, the gadget
// avatars' activations, launches and colours, and the animated map props
// (sequences, dyes, texture painters, path parts and sight states).
#include "Products/Kv/State/GdCli.h"

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/MapProps.h"
#include "Products/Kv/State/GdCliInt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstColor.h"

#include <algorithm>

// The composites' in-place dye (CompositeDyeTexture of ModelComposite.h),
// bound weakly: this library does not list the composites, and a program
// without them (the game-state tests and benchmarks) dyes no instance
// texture through them.
extern "C" void GdCliCompositeDye(HGrTexture texture, uint32_t level, const uint32_t* cape, uint32_t value) __asm__(
    "_Z19CompositeDyeTextureP9HHandle__jPKjj") __attribute__((weak));

namespace {

// Gadget flag 0x1: activated (message 267); 0x20: not selectable.
constexpr uint32_t kGadgetActive = 0x1;
constexpr uint32_t kGadgetUnselectable = 0x20;
// Colours above this read as it (the colour records are 1-7).
constexpr uint32_t kMaxColour = 7;

constexpr uint32_t kSequences[GDCLI_SEQUENCE_COUNT] = {
    0, 904310313, 1025477234, 835972552, 810560450, 816996793, 823433136, 829869479, 836305822, 921722417,
};

size_t TextLength(const char16_t* text)
{
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0)
            ++n;
    return n;
}

char16_t* CopyText(const char16_t* text, size_t length)
{
    auto* copy = new char16_t[length + 1];
    std::copy(text, text + length, copy);
    copy[length] = 0;
    return copy;
}

// The gadget record of a gadget agent with an avatar, else null.
GdCliGadget* WithAvatar(uint32_t agent)
{
    GdCliGadget* g = GdCliFindGadget(agent);
    if (g == nullptr || (g->entryFlags & GDCLI_ENTRY_NO_AVATAR) != 0 || !AvGadgetExists(agent))
        return nullptr;
    return g;
}

// The combat instance's entry for key: its index, or 0 (logged by what)
// when the map holds none.
uint32_t InstanceEntry(uint32_t key, const char* what)
{
    const uint32_t entry = MsCliGetInstanceType() == 1 ? MsCliFindInstanceEntry(key, 0) : 0;
    if (entry == 0)
        LogMsg(LOG_LEVEL_WARNING, "GdCli: %s for instance key %u without an instance entry ignored", what, key);
    return entry;
}

void ApplyColourRecord(HGrTexture texture, uint32_t colour)
{
    const ConstColorRecord* record = ConstGetColorRecord(std::min(colour, kMaxColour));
    GrTextureAdjust(texture, record->dye[0], record->dye[1], record->dye[2], record->dye[3], record->dye[4]);
}

} // namespace

uint32_t GdCliSequenceValue(uint32_t entry)
{
    return entry < GDCLI_SEQUENCE_COUNT ? kSequences[entry] : 0;
}

void GdCliSetEntry(uint32_t index, const GdCliEntryWords* words, const char16_t* name)
{
    GdCliContext* ctx = GdCliCtx();
    if (ctx == nullptr || !GdCliGrow(ctx, index, "entry"))
        return;
    GdCliSlotEntry& e = ctx->entries[index];
    e.word0 = words->word0;
    e.entryFlags = words->entryFlags;
    e.word2 = words->word2;
    const size_t length = TextLength(name);
    if (length != 0)
        e.name = std::make_unique<std::u16string>(name, length);
    GdCliRefreshView(ctx, index);
}

void GdCliSetNoAvatar(uint32_t index)
{
    GdCliContext* ctx = GdCliCtx();
    if (ctx == nullptr || !GdCliGrow(ctx, index, "no-avatar mark"))
        return;
    ctx->entries[index].entryFlags = GDCLI_ENTRY_NO_AVATAR;
    GdCliRefreshView(ctx, index);
}

// Message 255 (gadget): Int(4), String(122).
void GdCliMsg255(uint32_t value, const char16_t* text)
{
    const GdCliTextMsg msg{value, text};
    StateMsgSend<GDCLI_UI_TEXT>(msg);
}

// Message 258 (gadget): Int(4).
void GdCliMsg258(uint32_t value, const char16_t* text)
{
    const GdCliTextMsg msg{value, text};
    StateMsgSend<GDCLI_UI_LONG_TEXT>(msg);
}

// Message 259 (gadget): Int(4).
void GdCliMsg259(uint32_t agent)
{
    GdCliGadget* g = WithAvatar(agent);
    if (g == nullptr)
        return;
    AvGadgetLaunch(agent);
    g->gadgetFlags &= ~kGadgetActive;
}

// Message 260 (gadget): Int(2), Int(1), Int(4).
void GdCliMsg260(uint32_t propKey, uint32_t sequence, uint32_t flags)
{
    if (sequence + 1 >= GDCLI_SEQUENCE_COUNT) {
        LogMsg(LOG_LEVEL_WARNING, "GdCli: prop %u asked for gadget sequence %u beyond the table", propKey, sequence);
        return;
    }
    const int32_t mode = ((flags & 1) ? 3 : 0) + ((flags & 2) ? 4 : 0);
    MapPropSetSequence(propKey, int32_t(kSequences[sequence + 1]), mode);
}

// Message 261 (gadget): Int(2), Int(1).
void GdCliMsg261(uint32_t propKey, uint32_t colour)
{
    if (colour == 0) {
        MapPropRestoreTexture(propKey, 1);
        MapPropRestoreTexture(propKey, 2);
        return;
    }
    const ConstColorRecord* record = ConstGetColorRecord(std::min(colour, kMaxColour));
    MapPropDye dye;
    std::copy(record->dye, record->dye + 5, dye.values);
    MapPropSetDye(propKey, &dye);
}

// Message 262 (gadget): Int(2), Int(4).
void GdCliMsg262(uint32_t propKey, uint32_t value)
{
    MapPropSetTexturePainter(propKey, value != 0 ? GdCliTextureCallback : nullptr, value);
}

// Message 263 (gadget): Int(2), Int(4) x2.
void GdCliMsg263(uint32_t propKey, uint32_t maskA, uint32_t maskB)
{
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t m = 1u << bit;
        if ((maskB & m) == 0)
            continue;
        const bool set = (maskA & m) != 0;
        MapPropSetPathBlock(propKey, bit, set ? 0 : 1);
        MapSightSetState(propKey, set ? 2 : 1);
    }
}

// Message 264 (gadget): Int(4), Int(1).
void GdCliMsg264(uint32_t agent, uint32_t colour)
{
    if (WithAvatar(agent) != nullptr)
        AvGadgetSetColor(agent, colour);
}

// Message 265 (gadget): Int(4), String(32).
void GdCliMsg265(uint32_t agent, const char16_t* name)
{
    GdCliGadget* g = GdCliFindGadget(agent);
    const size_t length = TextLength(name);
    if (g == nullptr || length == 0)
        return;
    delete[] g->ownName;
    g->ownName = CopyText(name, length);
}

// Message 266 (gadget): Int(4) x2.
void GdCliMsg266(uint32_t agent, uint32_t value)
{
    if (GdCliFindGadget(agent) == nullptr || InstanceEntry(value, "instance dye") == 0)
        return;
    if (WithAvatar(agent) != nullptr)
        AvGadgetSetInstanceDye(agent, value);
}

// Message 267 (gadget): Int(4) x2.
void GdCliMsg267(uint32_t agent, uint32_t flags)
{
    GdCliGadget* g = GdCliFindGadget(agent);
    if (g == nullptr)
        return;
    const uint32_t old = g->gadgetFlags;
    g->gadgetFlags = flags;
    // A kind without avatar only keeps the flags.
    if (WithAvatar(agent) == nullptr)
        return;
    if (flags & kGadgetActive)
        AvGadgetPlayActivate(agent, flags);
    else
        AvGadgetPlayIdle(agent, flags);
    if ((old ^ flags) & kGadgetUnselectable)
        AvGadgetSetUnselectable(agent, (flags & kGadgetUnselectable) ? 1 : 0);
}

void GdCliTextureCallback(HGrTexture texture, uint32_t callerKey, uint32_t composite)
{
    const uint32_t entry = InstanceEntry(callerKey, "prop texture");
    if (entry == 0 || texture == nullptr)
        return;
    const uint32_t colour = MsCliGetInstanceEntryValue(entry);
    const uint32_t* extra = MsCliGetInstanceEntryExtra(entry);
    if (composite != 0 && extra != nullptr) {
        if (GdCliCompositeDye != nullptr)
            GdCliCompositeDye(texture, 0, extra, colour);
        return;
    }
    // Colour 0 has no colour record: the texture keeps its own colours.
    if (colour != 0)
        ApplyColourRecord(texture, colour);
}
