// The line of one call to the character client's recording fake
// (ChCliFake.h), built argument by argument by the generated fake functions
// and recorded when it goes out of scope. Arrays and records are read for
// the lengths the call states.
#pragma once

#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/State/ChCli.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Records one call's line (ChCliFake.cpp).
void ChCliFakeRecord(const std::string& line);

// Builds the line of one call and records it when it goes out of scope.
class ChCliFakeCall {
public:
    explicit ChCliFakeCall(const char* name) : line_(std::string(name) + "(") {}
    ~ChCliFakeCall() { ChCliFakeRecord(line_ + ")"); }
    ChCliFakeCall(const ChCliFakeCall&) = delete;
    ChCliFakeCall& operator=(const ChCliFakeCall&) = delete;

    void Num(uint32_t value) { Arg(std::to_string(value)); }
    void Pos(const ChCliPos* pos)
    {
        char text[64];
        std::snprintf(text, sizeof text, "{%08" PRIx32 ",%08" PRIx32 ",%" PRIu32 ",%" PRIu32 "}", Bits(pos->x),
                      Bits(pos->y), pos->plane, pos->zero);
        Arg(text);
    }
    void Text(const char16_t* text) { Arg(TextOf(text)); }
    void List(const uint32_t* values, uint32_t count) { Arg(Join(values, count)); }
    void Signed(const int32_t* values, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k)
            out += (k ? " " : "") + std::to_string(values[k]);
        Arg(out + "]");
    }
    void Bytes(const uint8_t* bytes, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k)
            out += (k ? " " : "") + std::to_string(bytes[k]);
        Arg(out + "]");
    }
    void Floats(const float* values, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k) {
            char text[16];
            std::snprintf(text, sizeof text, "%s%08" PRIx32, k ? " " : "", Bits(values[k]));
            out += text;
        }
        Arg(out + "]");
    }
    // Hero-pool entries, every word of each.
    void Entries(const ChCliHeroPoolEntry* entries, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t words[sizeof(ChCliHeroPoolEntry) / 4];
            std::memcpy(words, &entries[k], sizeof words);
            std::string entry = Join(words, sizeof words / 4);
            out += (k ? " {" : "{") + entry.substr(1, entry.size() - 2) + "}";
        }
        Arg(out + "]");
    }
    void Notice(const ChCliTextNotice* notice)
    {
        Arg("{" + std::to_string(notice->value) + "," + TextOf(notice->text) + "," + std::to_string(notice->value2) +
            "," + std::to_string(notice->value3) + "}");
    }

private:
    void Arg(const std::string& text)
    {
        if (line_.back() != '(')
            line_ += ",";
        line_ += text;
    }
    static uint32_t Bits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    static std::string Join(const uint32_t* values, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k)
            out += (k ? " " : "") + std::to_string(values[k]);
        return out + "]";
    }
    static std::string TextOf(const char16_t* text) { return CliFakeText(text); }

    std::string line_;
};

