// A small assembler for the sound-script tests: mnemonics and strings to the
// bytes of a chunk file of kind 8 (the magic "ffyv", the kind byte, then
// chunk 1 holding the strings as zero-terminated UTF-16 and chunk 2 holding
// the code, each chunk {u32 id, u32 size, bytes}, little-endian). Written
// from the file format, independently of the machine.
//
// Source: instructions separated by new lines or ';'. A mnemonic is the
// operation's name (case-blind; "Push" also means PushConst), followed by
// its operand: a number (decimal or 0x hex, which may be negative) or, for
// the jumps, a label. "name:" defines a label at the next instruction.
// "Byte n" emits a raw byte (for invalid or truncated code).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Sound/Tests/Mp3Fixture.h"

namespace sndasm {

// The operations in opcode order, with their operand sizes.
struct OpInfo {
    const char* name;
    int operandBytes;
};
inline const OpInfo kOps[48] = {
    {"PushLocal", 1},       {"StoreLocal", 1},    {"PushConst", 4},      {"Pop", 0},
    {"Add", 0},             {"Sub", 0},           {"Less", 0},           {"JumpIfZero", 2},
    {"JumpIfNotZero", 2},   {"Jump", 2},          {"End", 0},            {"Wait", 0},
    {"Random", 0},          {"Play", 0},          {"SetPan", 0},         {"SetVolume", 0},
    {"SetPitch", 0},        {"Set3dMode", 0},     {"CheckRange", 0},     {"SetDuration", 0},
    {"VolumePoint", 0},     {"PanPoint", 0},      {"PitchPoint", 0},     {"SetVolumeMb", 0},
    {"SetCategory", 0},     {"PushMusicValue", 0}, {"PlayMusic", 0},     {"WaitForSounds", 0},
    {"Equal", 0},           {"PostValue", 0},     {"PushMusicPlaying", 0}, {"StopMusic", 0},
    {"SetMusicValue", 0},   {"PushRaised", 0},    {"PushMusicBits", 0},  {"TestMusicBit", 0},
    {"WantLevelMeter", 0},  {"InvokeCallback", 0}, {"FadeOutMusic", 0},  {"RandomExcept", 0},
    {"NotEqual", 0},        {"FadeChannel", 0},   {"FadeReverb", 0},     {"SetRange", 0},
    {"SetValue", 0},        {"GetValue", 0},      {"SetGlobalValue", 0}, {"GetGlobalValue", 0},
};

inline std::string Lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The code bytes of the source.
inline std::vector<uint8_t> Code(const std::string& source)
{
    std::vector<std::vector<std::string>> lines;
    std::string text = source;
    for (char& c : text)
        if (c == ';') c = '\n';
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        if (!w.empty()) lines.push_back(w);
    }
    // Two passes: label offsets, then bytes.
    std::map<std::string, uint32_t> labels;
    std::vector<uint8_t> out;
    for (int pass = 0; pass < 2; ++pass) {
        out.clear();
        for (auto w : lines) {
            while (!w.empty() && w[0].back() == ':') {
                labels[Lower(w[0].substr(0, w[0].size() - 1))] = uint32_t(out.size());
                w.erase(w.begin());
            }
            if (w.empty()) continue;
            const std::string m = Lower(w[0]);
            auto operand = [&]() -> int64_t {
                EXPECT_GE(w.size(), 2u) << "missing operand: " << w[0];
                if (w.size() < 2) return 0;
                const std::string o = Lower(w[1]);
                if (std::isalpha(static_cast<unsigned char>(o[0]))) {
                    if (pass == 1) {
                        EXPECT_TRUE(labels.count(o)) << "unknown label " << o;
                    }
                    return labels.count(o) ? labels[o] : 0;
                }
                return std::stoll(o, nullptr, 0);
            };
            if (m == "byte") {
                out.push_back(uint8_t(operand()));
                continue;
            }
            int op = -1;
            for (int i = 0; i < 48; ++i)
                if (Lower(kOps[i].name) == m) op = i;
            if (m == "push") op = 2;
            EXPECT_GE(op, 0) << "unknown mnemonic " << w[0];
            if (op < 0) continue;
            out.push_back(uint8_t(op));
            if (kOps[op].operandBytes) PutLe(out, uint64_t(operand()), kOps[op].operandBytes);
        }
    }
    return out;
}

// The chunk file: the strings (chunk 1, left out when there are none) and
// the code (chunk 2).
inline std::vector<uint8_t> File(const std::string& source, const std::vector<std::u16string>& strings = {})
{
    std::vector<uint8_t> out = {'f', 'f', 'y', 'v', 8};
    std::vector<uint8_t> table;
    for (const std::u16string& s : strings) {
        for (char16_t c : s) PutLe(table, c, 2);
        PutLe(table, 0, 2);
    }
    if (!table.empty()) {
        PutLe(out, 1, 4);
        PutLe(out, table.size(), 4);
        out.insert(out.end(), table.begin(), table.end());
    }
    const std::vector<uint8_t> code = Code(source);
    PutLe(out, 2, 4);
    PutLe(out, code.size(), 4);
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

// Writes the chunk file into the tests' folder; returns its path.
inline std::u16string Write(const std::string& name, const std::string& source,
                            const std::vector<std::u16string>& strings = {})
{
    const std::vector<uint8_t> bytes = File(source, strings);
    const std::u16string path = mp3test::WriteBytes(name, bytes.data(), bytes.size());
    EXPECT_FALSE(path.empty());
    return path;
}

inline std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A 32-bit operand in hex (category keys).
inline std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

} // namespace sndasm
