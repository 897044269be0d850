// Helpers of the game message tests: hex text of message bytes for the
// Python codecs and back, what one builder call sends on a keyed game
// connection, distinct builder arguments, server message bytes built field
// by field, the receive codes of table groups, the start of a script that
// imports one of this folder's Python codecs, and the checks of the
// builders' messages against the oracle of msgshow.py.
#pragma once

#include "Net/Msg/MsgTables.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"
#include "Products/Kv/Game/GameMsg.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace gamemsgtest {

// Two hex digits a byte; "00" for no bytes, so that a line of
// space-separated words always has its hex word.
inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char text[3];
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%02x", b);
        out += text;
    }
    return out.empty() ? "00" : out;
}

// The bytes of hex text (pairs of digits; a lone last digit is ignored).
inline std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(k, 2), nullptr, 16)));
    return bytes;
}

// The UTF-16 units of text as hex in quotes (the fakes' text notation).
inline std::string Units(const std::u16string& text)
{
    std::string out = "\"";
    for (char16_t unit : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04x", unsigned(unit));
        out += hex;
    }
    return out + "\"";
}

// The bytes one builder call puts on a fresh keyed game connection.
inline std::vector<uint8_t> Sent(const std::function<void()>& call)
{
    KeyedConn server(MSG_PROTOCOL_GAME);
    EXPECT_TRUE(server.keyed);
    GameMsgUseConnection(server.conn);
    call();
    GameMsgUseConnection(nullptr);
    return server.Pending();
}

// Distinct argument values: field i of code gets code, i and high bytes, so
// that a swapped or truncated field shows.
inline uint32_t ArgValue(uint32_t code, uint32_t i) { return 0x9A000000u | (code << 8) | (i + 1); }

// The receive codes of the message-table groups named (a group that is
// missing adds a test failure).
inline std::set<uint32_t> TableRecvCodes(std::initializer_list<const char*> names)
{
    std::set<uint32_t> codes;
    for (const char* name : names) {
        const MsgTableGroup* group = MsgTablesFind(name);
        if (group == nullptr) {
            ADD_FAILURE() << "no message-table group " << name;
            continue;
        }
        for (uint32_t k = 0; k < group->recvCount; ++k)
            codes.insert(group->recv[k].codes[0]);
    }
    return codes;
}

// Python lines that import module from this folder (python3 run from
// anywhere); the caller appends what the script does with it.
inline std::string ImportScript(const std::string& module)
{
    return std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR + "/Products/Kv/Game/Tests')\nimport " +
           module + "\n";
}

// What the oracle module of this folder prints for each seed: one line per
// case of module.call(seed), seeds given as Python text ("1, 2, 3").
inline std::string OracleCases(const std::string& module, const std::string& call, const std::string& seeds)
{
    return KvRunPython(ImportScript(module) + "for seed in (" + seeds + ",):\n    for line in " + module + "." + call +
                       "(seed):\n        print(line)\n");
}

// Server message bytes: the 16-bit code, then fields appended in order.
struct Wire {
    explicit Wire(uint32_t code) { PutLe(bytes, code, 2); }
    // An Int field of size bytes.
    Wire& Int(uint32_t value, uint32_t size)
    {
        PutLe(bytes, value, size);
        return *this;
    }
    // A 32-bit field.
    Wire& Word(uint32_t value) { return Int(value, 4); }
    // A float's bits.
    Wire& Float(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return Int(bits, 4);
    }
    // A String field: 16-bit length, then the units.
    Wire& Text(const std::u16string& text)
    {
        PutText(bytes, text);
        return *this;
    }
    // A 16-bit count, then that many 32-bit values.
    Wire& Words(const std::vector<uint32_t>& values)
    {
        PutLe(bytes, uint32_t(values.size()), 2);
        for (uint32_t v : values)
            PutLe(bytes, v, 4);
        return *this;
    }
    // count zero bytes.
    Wire& Zeros(uint32_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// The python3 program of msgshow.py's oracle: reads "name hex [show]" or
// "name hex plain args..." lines of messages the client sent from its input
// and prints them decoded.
inline std::string ShowOracle() { return ImportScript("msgshow") + "msgshow.show(sys.stdin.read().splitlines())\n"; }

// A builder whose fields are all 32-bit or narrower words: it sends
// call(args) with arity arguments.
struct PlainBuilder {
    uint32_t code;
    uint32_t arity;
    void (*call)(const uint32_t*);
};

// Calls each builder with distinct arguments (ArgValue) and expects the
// oracle of msgshow.py to find exactly those arguments, each cut to its
// field's size, in the message's fields in layout order.
inline void ExpectPlainBuildersSendTheirArguments(std::span<const PlainBuilder> builders)
{
    std::string input;
    std::string expected;
    for (const PlainBuilder& b : builders) {
        std::vector<uint32_t> args;
        for (uint32_t i = 0; i < b.arity; ++i)
            args.push_back(ArgValue(b.code, i));
        const std::string name = "plain" + std::to_string(b.code);
        input += name + " " + Hex(Sent([&] { b.call(args.data()); })) + " plain";
        for (uint32_t a : args)
            input += " " + std::to_string(a);
        input += "\n";
        expected += name + " " + std::to_string(b.code) + " ok\n";
    }
    EXPECT_EQ(KvRunPython(ShowOracle(), input), expected);
}

// A builder call and its message as msgshow.py prints it ("code field...").
struct ShownBuilder {
    const char* name;
    std::function<void()> call;
    std::string fields;
};

// Makes each call on a fresh connection and expects the oracle of
// msgshow.py to decode its message as fields.
inline void ExpectBuildersShow(std::span<const ShownBuilder> builders)
{
    std::string input;
    std::string expected;
    for (const ShownBuilder& b : builders) {
        input += std::string(b.name) + " " + Hex(Sent(b.call)) + " show\n";
        expected += std::string(b.name) + " " + b.fields + "\n";
    }
    EXPECT_EQ(KvRunPython(ShowOracle(), input), expected);
}

} // namespace gamemsgtest
