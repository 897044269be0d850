// CharMsgStub: the handlers of the character group's server messages. Each
// stub reads the handler record (the message code, then the field slots in
// layout order, no padding; see Net/Msg/Msg.h), calls one function of the
// character client with the handed-over arguments and returns 1. Texts,
// arrays and groups of consecutive 32-bit fields are handed over by their
// address in the record; positions, temporary records and converted arrays
// live on the stub's stack. Nothing keeps a pointer past the call.
//
// The offsets are those of the layouts in Net/Msg/MsgTables.txt: slots of
// Word, Int and Count fields take 4 bytes, Vec2 8, String(n) 2n, an Array
// the maximum of its Count times the element size; a Repeat's count slot
// is followed by its entries.
#include "Products/Kv/Game/GameMsgRec.h"
#include "Products/Kv/State/CharData.h"
#include "Products/Kv/State/ChCli.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads the slots of a handler record (GameMsgRec), and positions as the
// character client takes them.
struct CharRec : GameMsgRec {
    // The position record of a Vec2 slot and the plane in an Int slot.
    ChCliPos Pos(uint32_t offset, uint32_t planeOffset) const
    {
        // Builds the position on the stack because the client takes x, y, plane and a zero word as
        // one record. The plane offset is passed separately; in the calls below it is the Vec2
        // offset plus 8.
        ChCliPos pos;
        // The four bytes of each coordinate are copied as they are, without a numeric conversion,
        // and the copy puts no alignment demand on the record.
        std::memcpy(&pos.x, At(offset), 4);
        std::memcpy(&pos.y, At(offset + 4), 4);
        pos.plane = U(planeOffset);
        // The local starts uninitialised, so this member has to be set explicitly; no slot of the
        // message supplies it.
        pos.zero = 0;
        return pos;
    }
};

// A word of two 16-bit signed values: low half first.
void CharSplitPair(uint32_t word, int32_t* pair)
{
    // The 16-bit casts carry the sign: 0xFFFE0005 gives 5 and -2. This is the same arrangement,
    // low half first, that CharMsgSend36 packs on the sending side.
    pair[0] = static_cast<int16_t>(word & 0xFFFFu);
    pair[1] = static_cast<int16_t>(word >> 16);
}

} // namespace

// Offsets start at 4 because the message code fills the first slot. The field at 4 spans 64 bytes,
// the size of a String(32), so the six words begin at 68. Like the other stubs, this one ignores
// its second parameter.
uint32_t CharMsgStub37(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg37(r.S(4), r.U(68), r.U(72), r.U(76), r.U(80), r.U(84), r.U(88));
    return 1;
}

uint32_t CharMsgStub38(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg38(r.S(4));
    return 1;
}

uint32_t CharMsgStub39(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg39(r.U(4), r.U(8), r.U(12), r.U(16), r.U(20), r.U(24));
    return 1;
}

uint32_t CharMsgStub40(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg40(r.S(4));
    return 1;
}

uint32_t CharMsgStub41(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg41(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub42(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg42(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub43(const void* record, void*)
{
    const CharRec r{record};
    ChCliAttribAnswer(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub44(const void* record, void*)
{
    const CharRec r{record};
    ChCliAttribCreate(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub45(const void* record, void*)
{
    const CharRec r{record};
    ChCliAttribSetPoints(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub46(const void* record, void*)
{
    const CharRec r{record};
    ChCliAttribSetValue2(r.U(4), r.U(8));
    return 1;
}

// The array holds three lists of n = count / 3 values one after another
// (attribute numbers, levels, shown levels); a leftover value is not used.
uint32_t CharMsgStub47(const void* record, void*)
{
    const CharRec r{record};
    // The three lists are cut from one array by this rounded-down third. With 7 values n is 2, the
    // lists start at elements 0, 2 and 4, and the seventh value is left over.
    const uint32_t n = r.U(8) / 3;
    const uint32_t* lists = r.A(12);
    ChCliAttribSetAllFromServer(r.U(4), n, lists, lists + n, lists + 2 * n);
    return 1;
}

uint32_t CharMsgStub48(const void* record, void*)
{
    const CharRec r{record};
    ChCliAttribSetOne(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub49(const void* record, void*)
{
    const CharRec r{record};
    // The first field covers 16 bytes (4 to 20), the size of a String(8), and the second 256 bytes
    // (20 to 276), the size of a String(128). Changing either length moves the two words behind
    // it.
    ChCliMsg49(r.S(4), r.S(20), r.U(276), r.U(280));
    return 1;
}

uint32_t CharMsgStub50(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg50(r.U(4));
    return 1;
}

uint32_t CharMsgStub51(const void* record, void*)
{
    const CharRec r{record};
    // Messages 51 and 53 have the same five words and differ only in the side they are added to:
    // the source here, the target there.
    BuffSourceAdd(r.U(4), r.U(8), r.U(12), r.U(16), r.U(20));
    return 1;
}

uint32_t CharMsgStub52(const void* record, void*)
{
    const CharRec r{record};
    BuffSourceRemove(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub53(const void* record, void*)
{
    const CharRec r{record};
    BuffTargetAdd(r.U(4), r.U(8), r.U(12), r.U(16), r.U(20));
    return 1;
}

uint32_t CharMsgStub54(const void* record, void*)
{
    const CharRec r{record};
    ChCliBuffAddTimed(r.U(4), r.U(8), r.U(12), r.U(16), r.U(20));
    return 1;
}

uint32_t CharMsgStub55(const void* record, void*)
{
    const CharRec r{record};
    // Four words are passed, one fewer than message 54 hands to ChCliBuffAddTimed, so the two
    // calls cannot be swapped.
    BuffTargetExtendTimed(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub56(const void* record, void*)
{
    const CharRec r{record};
    BuffTargetRemove(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub57(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg57(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub58(const void* record, void*)
{
    const CharRec r{record};
    // The arguments are not in layout order: the third word goes first, then the first and the
    // second.
    ChCliMsg58(r.U(12), r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub59(const void* record, void*)
{
    const CharRec r{record};
    // The position is the third field of the layout but the first argument. Its Vec2 fills 12 to
    // 19 and its plane 20 to 23.
    const ChCliPos pos3 = r.Pos(12, 20);
    ChCliMsg59(&pos3, r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub60(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg60(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub61(const void* record, void*)
{
    const CharRec r{record};
    // The Vec2 at 8 and the plane at 16 end at 20, where the plain words continue. The fields at
    // 28, 44 and 60 are 16 bytes apart, the size of a String(8), which puts the last word at 76.
    const ChCliPos pos2 = r.Pos(8, 16);
    ChCliMsg61(r.U(4), &pos2, r.U(20), r.U(24), r.S(28), r.S(44), r.S(60), r.U(76));
    return 1;
}

uint32_t CharMsgStub62(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg62(r.U(4));
    return 1;
}

uint32_t CharMsgStub63(const void* record, void*)
{
    const CharRec r{record};
    // The first argument is a size in bytes, not a number of elements: a received 5 is passed as
    // 20. Messages 136, 199 and 238 convert in the same way.
    ChCliMsg63(r.U(4) * 4u, r.A(8));
    return 1;
}

uint32_t CharMsgStub64(const void* record, void*)
{
    const CharRec r{record};
    // The two offsets are 256 bytes apart, the size of a String(128).
    ChCliMsg64(r.U(4), r.S(8), r.S(264));
    return 1;
}

uint32_t CharMsgStub65(const void* record, void*)
{
    const CharRec r{record};
    // Messages 65, 69 and 71 have this same layout: a word, a position and a word. They differ
    // only in the client function called.
    const ChCliPos pos2 = r.Pos(8, 16);
    ChCliMsg65(r.U(4), &pos2, r.U(20));
    return 1;
}

uint32_t CharMsgStub66(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg66(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub68(const void* record, void*)
{
    const CharRec r{record};
    // Three fields of 16 bytes each, at 12, 28 and 44, stand between the two leading words and the
    // final word at 60.
    ChCliMsg68(r.U(4), r.U(8), r.S(12), r.S(28), r.S(44), r.U(60));
    return 1;
}

uint32_t CharMsgStub69(const void* record, void*)
{
    const CharRec r{record};
    const ChCliPos pos2 = r.Pos(8, 16);
    ChCliMsg69(r.U(4), &pos2, r.U(20));
    return 1;
}

uint32_t CharMsgStub70(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg70(r.U(4));
    return 1;
}

uint32_t CharMsgStub71(const void* record, void*)
{
    const CharRec r{record};
    const ChCliPos pos2 = r.Pos(8, 16);
    ChCliMsg71(r.U(4), &pos2, r.U(20));
    return 1;
}

uint32_t CharMsgStub72(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg72(r.U(4), r.S(8));
    return 1;
}

uint32_t CharMsgStub74(const void* record, void*)
{
    const CharRec r{record};
    // The record carries seven of the eight words, so they are gathered on the stack instead of
    // being passed by their address. The seventh place is a constant 0 and the last received word
    // moves to the eighth.
    const uint32_t rec0[8] = {r.U(8), r.U(12), r.U(16), r.U(20), r.U(24), r.U(28), 0u, r.U(32)};
    ChCliMsg74(r.U(4), rec0, r.S(36));
    return 1;
}

// The received ids (at most 8) in an array of eight, zero beyond them.
uint32_t CharMsgStub75(const void* record, void*)
{
    const CharRec r{record};
    uint32_t ids[8] = {};
    // The bound of 8 keeps the copy inside ids whatever count arrives. A count of 3 copies 12
    // bytes and leaves ids[3] to ids[7] zero. The count itself is not passed on, so the zeros are
    // what marks the unused places.
    std::memcpy(ids, r.A(12), 4 * std::min(r.U(8), 8u));
    ChCliMsg75(r.U(4), ids);
    return 1;
}

uint32_t CharMsgStub76(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg76(r.U(4), r.S(8));
    return 1;
}

// The player record's eight words: appearance, flags, field 3 of the
// appearance word and the byte value in words 4 to 7. Field 6 is not used.
uint32_t CharMsgStub77(const void* record, void*)
{
    const CharRec r{record};
    // Read once because it is used twice: as a word of its own and as the source of the field
    // taken out of it.
    const uint32_t appearance = r.U(12);
    // The order differs from the layout: the word at 20 comes before the one at 16, with the
    // extracted field between them. The first three places and the last have no source in the
    // message and stay 0.
    const uint32_t words[8] = {0, 0, 0, appearance, r.U(20), CharDataGetField(3, appearance), r.U(16), 0};
    ChCliMsg77(r.U(4), r.U(8), words, r.S(28));
    return 1;
}

uint32_t CharMsgStub78(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg78(r.U(4));
    return 1;
}

uint32_t CharMsgStub79(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg79(r.U(4));
    return 1;
}

uint32_t CharMsgStub80(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg80(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub81(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg81(r.S(4));
    return 1;
}

uint32_t CharMsgStub82(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg82(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub83(const void* record, void*)
{
    const CharRec r{record};
    // The field at 12 is passed ahead of the word at 8, so the arguments do not follow the layout.
    ChCliMsg83(r.U(4), r.S(12), r.U(8));
    return 1;
}

uint32_t CharMsgStub84(const void* record, void*)
{
    const CharRec r{record};
    // Both longer fields go first and the leading word last. The first of them spans 8 to 72, 64
    // bytes, the size of a String(32).
    ChCliMsg84(r.S(8), r.S(72), r.U(4));
    return 1;
}

uint32_t CharMsgStub85(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg85(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub86(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg86(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub87(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg87(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub88(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillSetDisabled(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub89(const void* record, void*)
{
    const CharRec r{record};
    // Takes a whole mask in one word, where message 88 passes three words to set a single state.
    ChCliSkillSetDisabledMask(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub90(const void* record, void*)
{
    const CharRec r{record};
    const ChCliPos pos2 = r.Pos(8, 16);
    // The position is a local, so its address is valid only until the call returns; the command
    // must take what it needs from it before then.
    CommandMoveToPoint(r.U(4), &pos2);
    return 1;
}

uint32_t CharMsgStub91(const void* record, void*)
{
    const CharRec r{record};
    // The position follows the message code directly, with no leading word, so its offsets are 4
    // lower than in messages such as 90.
    const ChCliPos pos1 = r.Pos(4, 12);
    ChCliMsg91(&pos1);
    return 1;
}

uint32_t CharMsgStub92(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillActivateBegin(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub93(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillActivateEnd(r.U(4));
    return 1;
}

uint32_t CharMsgStub94(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg94(r.U(4));
    return 1;
}

uint32_t CharMsgStub95(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg95(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub96(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg96(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub97(const void* record, void*)
{
    const CharRec r{record};
    // The block at 8 is passed by its address in the record, without a copy, together with the
    // leading word; message 98 does the same.
    ChCliMsg97(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub98(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg98(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub99(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg99(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub100(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg100(r.U(4));
    return 1;
}

uint32_t CharMsgStub101(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg101(r.U(4));
    return 1;
}

uint32_t CharMsgStub102(const void* record, void*)
{
    const CharRec r{record};
    HeroActivate(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub103(const void* record, void*)
{
    const CharRec r{record};
    // Message 103 is the short form of 104. It has the same eight leading words, and the remaining
    // arguments of HeroDataAdd are filled in here: 0, two zeroed lists of five words and a null
    // pointer.
    const uint32_t rec0[5] = {0u, 0u, 0u, 0u, 0u};
    const uint32_t rec1[5] = {0u, 0u, 0u, 0u, 0u};
    HeroDataAdd(r.U(4), r.U(8), r.U(12), r.U(16), r.U(20), r.U(24), r.U(28), r.U(32), 0u, rec0, rec1, nullptr);
    return 1;
}

uint32_t CharMsgStub104(const void* record, void*)
{
    const CharRec r{record};
    // The lists at 40 and 60 are 20 bytes apart, five words each, matching the two zeroed arrays
    // that message 103 builds. The last field begins where the second list ends, at 80.
    HeroDataAdd(r.U(4), r.U(8), r.U(12), r.U(16), r.U(20), r.U(24), r.U(28), r.U(32), r.U(36), r.A(40), r.A(60),
                r.S(80));
    return 1;
}

uint32_t CharMsgStub105(const void* record, void*)
{
    const CharRec r{record};
    HeroDeactivate(r.U(4));
    return 1;
}

uint32_t CharMsgStub106(const void* record, void*)
{
    const CharRec r{record};
    HeroDisable(r.U(4));
    return 1;
}

uint32_t CharMsgStub107(const void* record, void*)
{
    const CharRec r{record};
    HeroEnable(r.U(4));
    return 1;
}

// One hero-pool entry per repetition of fields 3-7 (20 bytes each in the
// record): hero, 0, level 20, byte value, 0, two values, (0), and the flag
// word 2 when the last field is not 0. The entries live for the call only.
uint32_t CharMsgStub108(const void* record, void*)
{
    constexpr uint32_t kEntryBytes = 20;
    const CharRec r{record};
    const uint32_t count = r.U(8);
    // The vector initialises its elements, so members that the loop does not set keep their
    // initial values instead of holding leftover memory.
    std::vector<ChCliHeroPoolEntry> entries(count);
    for (uint32_t k = 0; k < count; ++k) {
        // The entries begin after the code, the leading word and the count, 12 bytes in all. Entry
        // 2 therefore starts at 12 + 2 * 20 = 52 and its last word is at 68.
        const uint32_t at = 12 + k * kEntryBytes;
        ChCliHeroPoolEntry& e = entries[k];
        e.heroId = r.U(at);
        e.level = 20;
        e.value3 = r.U(at + 4);
        e.value5 = r.U(at + 8);
        e.value6 = r.U(at + 12);
        // Any non-zero word gives the same flag word 2; the received value itself is not kept.
        e.flags = r.U(at + 16) != 0 ? 2 : 0;
    }
    // With a count of 0 the loop does not run and data() may be null, so the count has to be
    // looked at before the pointer.
    ChCliMsg108(r.U(4), count, entries.data());
    return 1;
}

uint32_t CharMsgStub109(const void* record, void*)
{
    const CharRec r{record};
    HeroSetValue6(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub110(const void* record, void*)
{
    const CharRec r{record};
    // The field at 8 takes 16 bytes, the size of a String(8), so the three words start at 24.
    ChCliMsg110(r.U(4), r.S(8), r.U(24), r.U(28), r.U(32));
    return 1;
}

uint32_t CharMsgStub111(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg111(r.U(4));
    return 1;
}

uint32_t CharMsgStub112(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg112(r.U(4));
    return 1;
}

uint32_t CharMsgStub113(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg113(r.U(4));
    return 1;
}

uint32_t CharMsgStub114(const void* record, void*)
{
    const CharRec r{record};
    // The members are filled by position, so this list must follow the declaration order of
    // ChCliTextNotice. The second one covers 8 to 264, 256 bytes, the size of a String(128), and
    // the last two words come after it.
    const ChCliTextNotice notice{r.U(4), r.S(8), r.U(264), r.U(268)};
    ChCliMsg114(&notice);
    return 1;
}

uint32_t CharMsgStub116(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg116(r.S(4));
    return 1;
}

uint32_t CharMsgStub117(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg117(r.U(4));
    return 1;
}

uint32_t CharMsgStub118(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg118(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub119(const void* record, void*)
{
    const CharRec r{record};
    // The three words are gathered into a local array, since the client function takes one pointer
    // instead of three values.
    const uint32_t rec0[3] = {r.U(4), r.U(8), r.U(12)};
    ChCliMsg119(rec0);
    return 1;
}

uint32_t CharMsgStub120(const void* record, void*)
{
    const CharRec r{record};
    // Message 203 calls this same function with the same arguments, so a change to ChCliMsg120
    // affects both codes.
    ChCliMsg120(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub121(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg121(r.U(4));
    return 1;
}

uint32_t CharMsgStub122(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg122(r.U(4));
    return 1;
}

uint32_t CharMsgStub123(const void* record, void*)
{
    const CharRec r{record};
    // The blocks at 16, 36 and 56 are 20 bytes apart, so the first two hold five 4-byte values
    // each.
    ChCliMsg123(r.U(4), r.U(8), r.U(12), r.A(16), r.A(36), r.A(56));
    return 1;
}

uint32_t CharMsgStub124(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg124(r.U(4));
    return 1;
}

uint32_t CharMsgStub125(const void* record, void*)
{
    const CharRec r{record};
    // The two offsets are 12 bytes apart, which leaves room for three 4-byte values in the first
    // block.
    ChCliMsg125(r.U(4), r.F(8), r.F(20));
    return 1;
}

uint32_t CharMsgStub126(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg126(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub127(const void* record, void*)
{
    const CharRec r{record};
    // The first two words form a pair that is passed by address, while the third stays a separate
    // argument. Message 128 passes such a pair alone.
    const uint32_t rec0[2] = {r.U(4), r.U(8)};
    ChCliMsg127(rec0, r.U(12));
    return 1;
}

uint32_t CharMsgStub128(const void* record, void*)
{
    const CharRec r{record};
    const uint32_t rec0[2] = {r.U(4), r.U(8)};
    ChCliMsg128(rec0);
    return 1;
}

uint32_t CharMsgStub129(const void* record, void*)
{
    const CharRec r{record};
    const ChCliPos pos2 = r.Pos(8, 16);
    // After the position, which ends at 20, come three words and then the last field at 32.
    ChCliMsg129(r.U(4), &pos2, r.U(20), r.U(24), r.U(28), r.S(32));
    return 1;
}

uint32_t CharMsgStub130(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg130(r.U(4));
    return 1;
}

uint32_t CharMsgStub131(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg131(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub132(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg132(r.U(4), r.U(8));
    return 1;
}

// Each received value (at most 16) becomes the pair of its low and high
// 16-bit halves, each sign-extended.
uint32_t CharMsgStub133(const void* record, void*)
{
    const CharRec r{record};
    // Sixteen received values with two halves each need 32 places; the places of values that were
    // not received stay 0.
    int32_t pairs[32] = {};
    const uint32_t count = std::min(r.U(12), 16u);
    // Value k is read at 16 + 4k and written to places 2k and 2k + 1. For k = 3 that is offset 28
    // and pairs[6] and pairs[7].
    for (uint32_t k = 0; k < count; ++k)
        CharSplitPair(r.U(16 + 4 * k), pairs + 2 * k);
    ChCliMsg133(r.U(4), r.U(8), r.U(12), pairs);
    return 1;
}

uint32_t CharMsgStub134(const void* record, void*)
{
    const CharRec r{record};
    // Needs no initial value, because CharSplitPair writes both elements.
    int32_t pair[2];
    CharSplitPair(r.U(4), pair);
    ChCliMsg134(pair, r.U(8));
    return 1;
}

uint32_t CharMsgStub135(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg135(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub136(const void* record, void*)
{
    const CharRec r{record};
    // Five groups of a count and an array, each 132 bytes long: 4 for the count and 128 for 32
    // words. The counts are therefore at 4, 136, 268, 400 and 532 with each array 4 bytes later,
    // and each count is turned into bytes.
    ChCliMsg136(r.U(4) * 4u, r.A(8), r.U(136) * 4u, r.A(140), r.U(268) * 4u, r.A(272), r.U(400) * 4u, r.A(404),
                r.U(532) * 4u, r.A(536));
    return 1;
}

uint32_t CharMsgStub137(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg137(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub138(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg138(r.U(4), r.U(8), r.U(12), r.U(16), r.U(20));
    return 1;
}

uint32_t CharMsgStub139(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg139(r.U(4), r.S(8));
    return 1;
}

uint32_t CharMsgStub140(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg140(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub141(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg141(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub142(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg142(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub143(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg143(r.U(4), r.S(8));
    return 1;
}

uint32_t CharMsgStub144(const void* record, void*)
{
    const CharRec r{record};
    ChCliMoraleSet(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub145(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg145(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub146(const void* record, void*)
{
    const CharRec r{record};
    // The word at 72 lies between the two longer fields but is passed last. The first field spans
    // 8 to 72, 64 bytes, the size of a String(32).
    ChCliMsg146(r.U(4), r.S(8), r.S(76), r.U(72));
    return 1;
}

uint32_t CharMsgStub147(const void* record, void*)
{
    const CharRec r{record};
    // Calls the function of message 148 with a fixed 0 as the third argument. That value has no
    // slot here, so the last word is at 12 instead of 16.
    ChCliMsg148(r.U(4), r.U(8), 0u, r.U(12));
    return 1;
}

uint32_t CharMsgStub148(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg148(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub149(const void* record, void*)
{
    const CharRec r{record};
    // The position comes first in this layout and ends at 16, where the four plain words begin.
    const ChCliPos pos1 = r.Pos(4, 12);
    ChCliMsg149(&pos1, r.U(16), r.U(20), r.U(24), r.U(28));
    return 1;
}

uint32_t CharMsgStub150(const void* record, void*)
{
    const CharRec r{record};
    // The same arrangement as messages 147 and 148: this one uses the function of message 151 and
    // supplies 0 for the field its own layout lacks.
    ChCliMsg151(r.U(4), r.U(8), 0u, r.U(12));
    return 1;
}

uint32_t CharMsgStub151(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg151(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub152(const void* record, void*)
{
    const CharRec r{record};
    const ChCliPos pos2 = r.Pos(8, 16);
    // Four words follow the position, from 20 to 32, and are passed in that order.
    ChCliMsg152(r.U(4), &pos2, r.U(20), r.U(24), r.U(28), r.U(32));
    return 1;
}

uint32_t CharMsgStub153(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg153(r.U(4), r.S(8));
    return 1;
}

uint32_t CharMsgStub154(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg154(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub155(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg155(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub156(const void* record, void*)
{
    const CharRec r{record};
    const ChCliPos pos1 = r.Pos(4, 12);
    ChCliMsg156(&pos1, r.U(16));
    return 1;
}

uint32_t CharMsgStub157(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg157(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub158(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg158(r.U(4), r.U(8), r.U(12));
    return 1;
}

// The message has no fields to read, so the record parameter is left unnamed. Messages 172, 174,
// 200 and 201 are built the same way.
uint32_t CharMsgStub159(const void*, void*)
{
    ChCliMsg159();
    return 1;
}

uint32_t CharMsgStub160(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg160(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub161(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg161(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub162(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg162(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub163(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg163(r.S(4));
    return 1;
}

uint32_t CharMsgStub164(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg164(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub165(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg165(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub166(const void* record, void*)
{
    const CharRec r{record};
    // The field at 12 takes 64 bytes, the size of a String(32), which puts the three remaining
    // words at 76, 80 and 84.
    PetAdd(r.U(4), r.U(8), r.S(12), r.U(76), r.U(80), r.U(84));
    return 1;
}

uint32_t CharMsgStub167(const void* record, void*)
{
    const CharRec r{record};
    PetRemove(r.U(4));
    return 1;
}

uint32_t CharMsgStub168(const void* record, void*)
{
    const CharRec r{record};
    PetRename(r.U(4), r.S(8));
    return 1;
}

uint32_t CharMsgStub169(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg169(r.U(4), r.B(8));
    return 1;
}

uint32_t CharMsgStub170(const void* record, void*)
{
    const CharRec r{record};
    OnProfessionSecondaryBits(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub171(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg171(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub172(const void*, void*)
{
    ChCliMsg172();
    return 1;
}

uint32_t CharMsgStub173(const void* record, void*)
{
    const CharRec r{record};
    // The long field comes first and covers 256 bytes, the size of a String(128), so the single
    // word is at 260.
    ChCliMsg173(r.S(4), r.U(260));
    return 1;
}

uint32_t CharMsgStub174(const void*, void*)
{
    ChCliMsg174();
    return 1;
}

uint32_t CharMsgStub175(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg175(r.U(4), r.U(8), r.S(12));
    return 1;
}

uint32_t CharMsgStub176(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg176(r.U(4));
    return 1;
}

uint32_t CharMsgStub177(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg177(r.U(4), r.S(8));
    return 1;
}

uint32_t CharMsgStub178(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg178(r.U(4));
    return 1;
}

uint32_t CharMsgStub179(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg179(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub180(const void* record, void*)
{
    const CharRec r{record};
    // The three words stand together at 4, 8 and 12 in the record but are passed in turn with the
    // longer fields at 16 and 272. Only the argument order is mixed; the layout is not.
    ChCliMsg180(r.U(4), r.S(16), r.U(8), r.S(272), r.U(12));
    return 1;
}

uint32_t CharMsgStub181(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg181(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub182(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg182(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub183(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg183(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub184(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg184(r.U(4));
    return 1;
}

uint32_t CharMsgStub185(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg185(r.U(4), r.S(8));
    return 1;
}

uint32_t CharMsgStub186(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg186(r.U(4), r.U(8));
    return 1;
}

// The received values (at most 16) in an array of sixteen, zero beyond them.
uint32_t CharMsgStub187(const void* record, void*)
{
    const CharRec r{record};
    uint32_t values[16] = {};
    // The bound keeps the copy inside values. A count of 5 copies 20 bytes and leaves elements 5
    // to 15 zero.
    std::memcpy(values, r.A(16), 4 * std::min(r.U(12), 16u));
    ChCliMsg187(r.U(4), r.U(8), r.U(12), values);
    return 1;
}

uint32_t CharMsgStub188(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg188(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub189(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg189(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub190(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg190(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub191(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg191(r.U(4));
    return 1;
}

uint32_t CharMsgStub192(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg192(r.U(4));
    return 1;
}

uint32_t CharMsgStub193(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg193(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub194(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg194(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub195(const void* record, void*)
{
    const CharRec r{record};
    // Messages 195 to 198 pass their words on in slot order; they carry two, one, four and three
    // words.
    ChCliSkillChargeAdd(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub196(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillChargeClear(r.U(4));
    return 1;
}

uint32_t CharMsgStub197(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillChargeSet(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub198(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillChargeSpend(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub199(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg199(r.U(4) * 4u, r.A(8));
    return 1;
}

uint32_t CharMsgStub200(const void*, void*)
{
    ChCliMsg200();
    return 1;
}

uint32_t CharMsgStub201(const void*, void*)
{
    ChCliMsg201();
    return 1;
}

uint32_t CharMsgStub202(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg202(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub203(const void* record, void*)
{
    const CharRec r{record};
    // Leads to the function of message 120, so both codes have the same effect on the client.
    ChCliMsg120(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub204(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg204(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub205(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillSlotSet(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub206(const void* record, void*)
{
    const CharRec r{record};
    // The block at 48 ends at 80, so it has 32 bytes, or eight words, before the last single word.
    // The block at 12 begins right after the word at 8.
    ChCliSkillBarSet(r.U(4), r.U(8), r.A(12), r.A(48), r.U(80));
    return 1;
}

uint32_t CharMsgStub207(const void* record, void*)
{
    const CharRec r{record};
    ChCliKnownSkillsSetBits(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub208(const void* record, void*)
{
    const CharRec r{record};
    ChCliKnownSkillsAddCopy(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub209(const void* record, void*)
{
    const CharRec r{record};
    ChCliKnownSkillsSetCount(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub210(const void* record, void*)
{
    const CharRec r{record};
    ChCliKnownSkillsRemove(r.U(4));
    return 1;
}

uint32_t CharMsgStub211(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg211(r.U(4), r.U(8));
    return 1;
}

// The first argument says whether the values go to list B (field 1 is 2).
uint32_t CharMsgStub212(const void* record, void*)
{
    const CharRec r{record};
    // The received number is reduced to a yes or no: 2 gives 1, and any other value, such as 1 or
    // 3, gives 0.
    ChCliMsg212(r.U(4) == 2 ? 1u : 0u, r.U(8), r.A(12));
    return 1;
}

uint32_t CharMsgStub213(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg213(r.U(4));
    return 1;
}

uint32_t CharMsgStub214(const void* record, void*)
{
    const CharRec r{record};
    // Messages 214 and 215 make exactly this call with the same three words, so the client
    // function cannot tell which of them arrived.
    ChCliSkillWaitRemove(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub215(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillWaitRemove(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub216(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg216(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub217(const void* record, void*)
{
    const CharRec r{record};
    // Takes four words, where message 220 passes five to the timed form of the recharge.
    ChCliSkillRechargeSeconds(r.U(4), r.U(8), r.U(12), r.U(16));
    return 1;
}

uint32_t CharMsgStub218(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillRechargeClear(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub219(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillRechargeHold(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub220(const void* record, void*)
{
    const CharRec r{record};
    ChCliSkillRechargeTimed(r.U(4), r.U(8), r.U(12), r.U(16), r.U(20));
    return 1;
}

uint32_t CharMsgStub221(const void* record, void*)
{
    const CharRec r{record};
    // The block starts right after the message code and is passed without a count.
    ChCliMsg221(r.A(4));
    return 1;
}

uint32_t CharMsgStub222(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg222(r.U(4));
    return 1;
}

uint32_t CharMsgStub223(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg223(r.U(4));
    return 1;
}

uint32_t CharMsgStub224(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg224(r.U(4));
    return 1;
}

uint32_t CharMsgStub225(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg225(r.U(4));
    return 1;
}

uint32_t CharMsgStub226(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg226(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub227(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg227(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub228(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg228(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub229(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg229(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub230(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg230(r.U(4));
    return 1;
}

uint32_t CharMsgStub231(const void* record, void*)
{
    const CharRec r{record};
    // The words at 8 and 12 become a pair on the stack; the word at 4 and the field at 16 are
    // passed separately.
    const uint32_t rec0[2] = {r.U(8), r.U(12)};
    ChCliMsg231(r.U(4), rec0, r.S(16));
    return 1;
}

uint32_t CharMsgStub232(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg232(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub233(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg233(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub234(const void* record, void*)
{
    const CharRec r{record};
    // Copies the eight words from 8 to 39, unlike message 74, whose record lacks one of the eight.
    // The field at 40 is 16 bytes long, the size of a String(8), and ends where the one at 56
    // begins.
    const uint32_t rec0[8] = {r.U(8), r.U(12), r.U(16), r.U(20), r.U(24), r.U(28), r.U(32), r.U(36)};
    ChCliMsg234(r.U(4), rec0, r.S(40), r.S(56));
    return 1;
}

uint32_t CharMsgStub235(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg235(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub236(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg236(r.U(4));
    return 1;
}

uint32_t CharMsgStub237(const void* record, void*)
{
    const CharRec r{record};
    // Shares its function with message 204, with the same word and block offsets.
    ChCliMsg204(r.U(4), r.A(8));
    return 1;
}

uint32_t CharMsgStub238(const void* record, void*)
{
    const CharRec r{record};
    // The word at 4 counts 4-byte elements and is passed as bytes, so 10 becomes 40.
    ChCliMsg238(r.U(4) * 4u, r.A(8));
    return 1;
}

uint32_t CharMsgStub239(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg239(r.U(4), r.U(8), r.U(12));
    return 1;
}

uint32_t CharMsgStub240(const void* record, void*)
{
    const CharRec r{record};
    ChCliMsg240(r.U(4), r.U(8));
    return 1;
}

uint32_t CharMsgStub241(const void* record, void*)
{
    const CharRec r{record};
    // The field at 4 covers 64 bytes, the size of a String(32), so the word after it is at 68.
    ChCliMsg241(r.S(4), r.U(68));
    return 1;
}
