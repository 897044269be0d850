// The item client behind the real message layer: the item group's receive
// table as registered, and random, mutated and well-formed item messages
// parsed by the registered game protocol into the item client's handlers in
// a context with the game-state slots. They must end without a crash, an
// assertion or a sanitizer report, and the item table keeps its cap.
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"

#include "Base/rtl/Prop.h"
#include "Net/Msg/MsgTables.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"
#include "Products/Kv/Text/TextApi.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using gamemsgtest::Wire;

TEST(ItCliWireTest, TheReceiveTableListsExchangeBeforeTheEquipmentRecord)
{
    const MsgTableGroup* group = MsgTablesFind("item");
    ASSERT_NE(group, nullptr);
    std::vector<uint32_t> expected;
    for (uint32_t code = 299; code <= 337; ++code)
        if (code != 320)
            expected.push_back(code);
    expected.push_back(339);
    expected.push_back(338);
    for (uint32_t code = 340; code <= 355; ++code)
        expected.push_back(code);
    ASSERT_EQ(expected.size(), 56u);
    std::vector<uint32_t> registered;
    for (uint32_t k = 0; k < group->recvCount; ++k)
        registered.push_back(group->recv[k].codes[0]);
    EXPECT_EQ(registered, expected);
}

// An info message of 340's layout (and the details of 343 and 344).
Wire Info(uint32_t code, uint32_t id, uint32_t fileId, uint32_t type, uint32_t flags, const std::u16string& name,
          const std::vector<uint32_t>& modifiers)
{
    Wire w(code);
    if (code != 342)
        w.Word(id).Word(fileId).Int(type, 1).Int(0, 1).Int(0, 2).Int(id % 2000, 2).Int(1, 1).Word(flags).Word(0);
    else
        w.Word(id);
    if (code >= 342) {
        w.Word(10).Word(id % 300).Text(name).Int(uint32_t(modifiers.size()), 1);
        for (uint32_t m : modifiers)
            w.Word(m);
    }
    return w;
}

TEST(ItCliWireTest, RandomMutatedAndWellFormedItemMessagesEndCleanly)
{
    PropContext* const previous = PropGetContext();
    PropContext* const context = PropCreate(0);
    PropSetContext(context);
    ASSERT_NE(ItCliCtx(), nullptr);

    const uint16_t* name = TextEncodeId(1234);
    const std::u16string baseName(reinterpret_cast<const char16_t*>(name), TextLength(name));
    const std::set<uint32_t> codes = gamemsgtest::TableRecvCodes({"item"});
    std::mt19937 random(20261214);
    const uint32_t ids[] = {1, 2, 3, 7, 255, 256, 70000, 1048575, 1048576, 0xffffffffu};
    const uint32_t keys[] = {0, 1, 2, 65535};
    const uint32_t bagIds[] = {0, 10, 11, 12, 65535};
    auto pick = [&](const auto& values) { return values[random() % std::size(values)]; };
    uint32_t parsed = 0, known = 0, placed = 0;
    for (int round = 0; round < 8; ++round) {
        ItCliEnableFileNotify();
        // Random payloads, biased to small values in the first bytes.
        for (uint32_t code : codes) {
            Wire wire(code);
            const uint32_t size = random() % 96;
            for (uint32_t i = 0; i < size; ++i)
                wire.Int(i < 10 && random() % 2 ? random() % 16 : random() % 256, 1);
            KeyedConn one(MSG_PROTOCOL_GAME);
            parsed += one.Deliver(wire.bytes);
        }
        // An inventory's life with well-formed messages in a random order,
        // each also sent once with a byte flipped.
        // It starts with an inventory whose bag holds an item, so that the
        // random messages find something to act on.
        std::vector<Wire> life = {Wire(314).Int(1, 2).Int(0, 1), Wire(309).Int(1, 2).Int(1, 1).Int(0, 1).Int(10, 2)
                                      .Int(6, 1).Word(0),
                                  Info(343, 7, 0x80000000u | 7, 0, 0, baseName, {}),
                                  Info(343, 3, 0x80000000u | 3, 1, 0, baseName, {}),
                                  Wire(308).Int(1, 2).Word(7).Int(10, 2).Int(1, 1)};
        for (int i = 0; i < 160; ++i) {
            const uint32_t key = pick(keys), id = pick(ids), other = pick(ids), bag = pick(bagIds);
            const uint32_t slot = random() % 6, set = random() % 6;
            // Assignments (any float bits as the time) and merchant offers.
            if (random() % 6 == 0) {
                switch (random() % 4) {
                case 0: life.push_back(Wire(299).Word(id).Int(random() % 65536, 2).Word(uint32_t(random()))); break;
                case 1: life.push_back(Wire(333).Word(id).Word(1).Word(2).Word(uint32_t(random()))); break;
                case 2: life.push_back(Wire(334).Int(random() % 8, 1).Int(random() % 256, 1)); break;
                default: life.push_back(Wire(335).Word(id).Int(random() % 65536, 2)); break;
                }
            }
            switch (random() % 16) {
            case 0: life.push_back(Wire(314).Int(key, 2).Int(random() % 2, 1)); break;
            case 1: life.push_back(Wire(309).Int(key, 2).Int(random() % 7, 1).Int(random() % 18, 1).Int(bag, 2)
                                       .Int(random() % 8, 1).Word(other)); break;
            case 2: {
                // Modifiers: a book index, then random words (never the
                // terminator) for the namer.
                std::vector<uint32_t> modifiers = {(647u << 20) | uint32_t(random() % 40)};
                for (uint32_t m = random() % 12; m > 0; --m) {
                    const uint32_t word = uint32_t(random());
                    modifiers.push_back(word == ITCLI_MOD_END ? 0 : word);
                }
                life.push_back(Info(340 + random() % 5, id, 0x80000000u | (id % 9000), random() % 50,
                                    uint32_t(random()), baseName, modifiers));
                break;
            }
            case 3: life.push_back(Wire(308).Int(key, 2).Word(id).Int(bag, 2).Int(slot, 1)); break;
            case 4: life.push_back(Wire(321).Int(key, 2).Word(id).Int(bag, 2).Int(slot, 1)); break;
            case 5: life.push_back(Wire(317).Int(key, 2).Int(set, 1).Word(id).Word(other)); break;
            case 6: life.push_back(Wire(328).Int(key, 2).Word(id).Word(other)); break;
            case 7: life.push_back(Wire(319).Int(key, 2).Int(bag, 2).Int(slot, 1)); break;
            case 8: life.push_back(Wire(324).Int(key, 2).Int(bag, 2)); break;
            case 9: life.push_back(Wire(329).Int(key, 2).Word(id).Int(bag, 2).Int(slot, 1)); break;
            case 10: life.push_back(Wire(316).Int(key, 2).Int(set, 1).Int(bag, 2).Int(slot, 1).Word(id)); break;
            case 11: life.push_back(Wire(339).Word(random() % 3 ? 0 : id).Word(other)); break;
            case 12: life.push_back(Wire(random() % 2 ? 312 : 315).Int(key, 2)); break;
            case 13: life.push_back(Wire(327).Int(key, 2).Word(id)); break;
            case 14: life.push_back(Wire(303).Word(id).Word(random() % 2 ? 300 : 0xffffffffu)); break;
            default: life.push_back(Wire(322 + (random() % 2)).Int(key, 2).Int(set, 1).Int(slot, 1)); break;
            }
        }
        KeyedConn conn(MSG_PROTOCOL_GAME);
        for (const Wire& w : life) {
            conn.Deliver(w.bytes);
            for (const ItemClient::CBag* bag : ItCliCtx()->bags)
                placed += bag != nullptr ? bag->itemCount : 0;
            Wire mutated = w;
            if (mutated.bytes.size() > 2)
                mutated.bytes[2 + random() % (mutated.bytes.size() - 2)] ^= uint8_t(1u << (random() % 8));
            KeyedConn one(MSG_PROTOCOL_GAME);
            parsed += one.Deliver(mutated.bytes);
        }
        EXPECT_LE(ItCliCtx()->items.size(), ITCLI_ITEM_ID_CAP);
        for (const ItemClient::CItem* item : ItCliCtx()->items)
            known += item != nullptr;
        if (round % 2 == 0)
            ItCliReset();
    }
    EXPECT_GT(parsed, 0u);
    // The well-formed lives did build items and put some of them in bags.
    EXPECT_GT(known, 0u);
    EXPECT_GT(placed, 0u);
    PropSetContext(previous);
    PropDestroy(context);
}

} // namespace
