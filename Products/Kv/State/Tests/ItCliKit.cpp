// The item client's test kit (the folder's tests): slot 16 registered as the
// game library registers it, and the record builder.
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/rtl/Prop.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/ItCli.h"
#include "Products/Kv/Text/TextApi.h"

#include <cstring>
#include <map>

#include <gtest/gtest.h>

namespace {

// Registers the item context's constructor and destructor in the property slot CLI_SLOT_ITEM from
// a static object, so the registration happens at program start, before a test builds its context.
// Records are built by appending to a CItRec in the order a handler reads its slots, then go
// through ItKitDispatch, which looks the code up in one table of handlers. ItKitInfo and ItKitSend
// wrap both steps for the common messages, and ItKitTake empties the recorder that caught the
// results.
struct CItSlotRegistrar {
    CItSlotRegistrar()
    {
        PropRegisterCtor(CLI_SLOT_ITEM, [] { return ItCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_ITEM, [](void* c) { ItCliContextDestroy(c); });
    }
};
const CItSlotRegistrar kItRegistrar;

using Handler = uint32_t (*)(const void*, void*);

const std::map<uint32_t, Handler>& Handlers()
{
    // Built on the first call, and sorted by code because it is a std::map, which gives ItKitCodes
    // its order. Codes 307 and 320 have no entry, so ItKitDispatch returns false for them.
    static const std::map<uint32_t, Handler> handlers = {
        {299, ItCliMsg299}, {300, ItCliMsg300}, {301, ItCliMsg301}, {302, ItCliMsg302}, {303, ItCliMsg303},
        {304, ItCliMsg304}, {305, ItCliMsg305}, {306, ItCliMsg306}, {308, ItCliMsg308}, {309, ItCliMsg309},
        {310, ItCliMsg310}, {311, ItCliMsg311}, {312, ItCliMsg312}, {313, ItCliMsg313}, {314, ItCliMsg314},
        {315, ItCliMsg315}, {316, ItCliMsg316}, {317, ItCliMsg317}, {318, ItCliMsg318}, {319, ItCliMsg319},
        {321, ItCliMsg321}, {322, ItCliMsg322}, {323, ItCliMsg323}, {324, ItCliMsg324}, {325, ItCliMsg325},
        {326, ItCliMsg326}, {327, ItCliMsg327}, {328, ItCliMsg328}, {329, ItCliMsg329}, {330, ItCliMsg330},
        {331, ItCliMsg331}, {332, ItCliMsg332}, {333, ItCliMsg333}, {334, ItCliMsg334}, {335, ItCliMsg335},
        {336, ItCliMsg336}, {337, ItCliMsg337}, {338, ItCliMsg338}, {339, ItCliMsg339}, {340, ItCliMsg340},
        {341, ItCliMsg341}, {342, ItCliMsg342}, {343, ItCliMsg343}, {344, ItCliMsg344}, {345, ItCliMsg345},
        {346, ItCliMsg346}, {347, ItCliMsg347}, {348, ItCliMsg348}, {349, ItCliMsg349}, {350, ItCliMsg350},
        {351, ItCliMsg351}, {352, ItCliMsg352}, {353, ItCliMsg353}, {354, ItCliMsg354}, {355, ItCliMsg355},
    };
    return handlers;
}

} // namespace

CItRec& CItRec::U(uint32_t v)
{
    // An offset is kept rather than a pointer, because resize may move the buffer.
    const size_t at = m_bytes.size();
    m_bytes.resize(at + 4);
    std::memcpy(m_bytes.data() + at, &v, 4);
    return *this;
}

CItRec& CItRec::F(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U(bits);
}

CItRec& CItRec::S(const std::u16string& text, uint32_t max)
{
    const size_t at = m_bytes.size();
    m_bytes.resize(at + 2 * max, 0);
    // The slot was zero-filled above and at most max - 1 units are copied, so the text stays
    // terminated and a longer one is cut. With max 8, "seven7" takes 6 units and leaves 2 zeros.
    // max must be at least 1, as max - 1 is unsigned.
    std::memcpy(m_bytes.data() + at, text.data(), 2 * std::min<size_t>(text.size(), max - 1));
    return *this;
}

CItRec& CItRec::E(const uint16_t* words, uint32_t max)
{
    std::u16string text;
    for (; *words != 0; ++words)
        text.push_back(char16_t(*words));
    return S(text, max);
}

CItRec& CItRec::G(const std::vector<uint32_t>& words)
{
    U(uint32_t(words.size()));
    for (uint32_t w : words)
        U(w);
    return *this;
}

bool ItKitDispatch(uint32_t code, const void* record)
{
    const auto it = Handlers().find(code);
    if (it == Handlers().end())
        return false;
    // The handlers return 1 for refused messages too, so a test sees a refusal in
    // StateProtocolErrorCount and not here. A mismatch is only recorded as a failure; the return
    // value still says that the handler exists.
    EXPECT_EQ(it->second(record, nullptr), 1u) << code;
    return true;
}

const std::vector<uint32_t>& ItKitCodes()
{
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> c;
        for (const auto& entry : Handlers())
            c.push_back(entry.first);
        return c;
    }();
    return codes;
}

const uint16_t* ItKitBaseName()
{
    static std::vector<uint16_t> words;
    const uint16_t* text = TextEncodeId(1234);
    // The + 1 copies the terminator as well. The vector is static so that the returned pointer
    // outlives the call.
    words.assign(text, text + TextLength(text) + 1);
    return words.data();
}

void ItKitInfo(uint32_t code, uint32_t id, uint32_t fileId, uint32_t type, uint32_t flags, uint32_t quantity,
               std::initializer_list<uint32_t> modifiers)
{
    CItRec r(code);
    r.U(id).U(fileId).U(type).U(0).U(0).U(0).U(0).U(flags).U(0);
    // Only 343 and 344 carry the quantity, the base name and the modifiers; for another code, such
    // as 340, those arguments are ignored.
    if (code == 343 || code == 344)
        r.U(0).U(quantity).E(ItKitBaseName(), 64).G(modifiers);
    ASSERT_TRUE(ItKitDispatch(code, r.Data()));
}

void ItKitSend(uint32_t code, std::initializer_list<uint32_t> fields)
{
    CItRec r(code);
    for (uint32_t f : fields)
        r.U(f);
    // Room for the slots a handler reads beyond the fields given.
    for (int i = 0; i < 64; ++i)
        r.U(0);
    ASSERT_TRUE(ItKitDispatch(code, r.Data()));
}

std::vector<std::pair<uint32_t, std::vector<uint32_t>>> ItKitTake(CStateMsgRecorder* recorder)
{
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
    for (const auto& m : recorder->messages)
        out.emplace_back(m.id, m.words);
    // Emptied here, so each take shows only what was raised since the one before.
    recorder->messages.clear();
    return out;
}

ItCliContext* ItKitCtx() { return ItCliCtx(); }
