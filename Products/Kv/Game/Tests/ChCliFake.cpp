// The recording fake of every character client message function (it
// replaces the placeholders in this folder's tests). Each call prints its
// arguments, reading the arrays and records it was given, so a stub that
// hands over a wrong address or length shows up in the printed call.
#include "Products/Kv/Game/Tests/ChCliFake.h"

#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/State/ChCli.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The vector lives in a function-local static, so it is built on the first call and lasts until
// the program ends. It is handed out by reference, so the FakeCall destructor, ChCliFakeCalls and
// ChCliFakeClear all work on the same log.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// Builds the line of one call and records it when it goes out of scope.
class FakeCall {
public:
    // The open bracket stays the last character until an argument is added, and Arg relies on that
    // to tell the first argument from later ones.
    explicit FakeCall(const char* name) : line_(std::string(name) + "(") {}
    // The line is closed and stored on destruction, so a fake needs no final step of its own. By
    // then its argument lines have run, which means the log holds finished lines only. A fake that
    // adds nothing still leaves an entry such as "ChCliMsg159()".
    ~FakeCall() { Calls().push_back(line_ + ")"); }
    // A copy would have a destructor of its own and would push a second line for the same call, so
    // copying and assignment are both ruled out.
    FakeCall(const FakeCall&) = delete;
    FakeCall& operator=(const FakeCall&) = delete;

    // Values print as unsigned decimal, so a stub that passes -1 through a uint32_t shows up as
    // 4294967295.
    void Num(uint32_t value) { Arg(std::to_string(value)); }
    // The record is read through the pointer, so pos must not be null. The two floats print as the
    // hex of their bits, which makes a comparison exact with no rounding. For example x = 1.0, y =
    // 2.0, plane = 3, zero = 0 gives "{3f800000,40000000,3,0}".
    void Pos(const ChCliPos* pos)
    {
        // The longest result is 41 characters: two 8-digit hex numbers, two decimals of up to 10
        // digits, three commas and two braces. With the terminator that fits the 64 bytes.
        char text[64];
        std::snprintf(text, sizeof text, "{%08" PRIx32 ",%08" PRIx32 ",%" PRIu32 ",%" PRIu32 "}", Bits(pos->x),
                      Bits(pos->y), pos->plane, pos->zero);
        Arg(text);
    }
    void Text(const char16_t* text) { Arg(TextOf(text)); }
    // The count is in 32-bit words, not bytes, so a caller holding a byte size has to divide by 4
    // first. A count of 0 prints "[]" and never reads the pointer.
    void List(const uint32_t* values, uint32_t count) { Arg(Join(values, count)); }
    // Kept apart from List so that the sign survives: an element of -1 prints as "-1" here, where
    // List would print 4294967295. The count is in single integers, not in pairs.
    void Signed(const int32_t* values, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k)
            out += (k ? " " : "") + std::to_string(values[k]);
        Arg(out + "]");
    }
    // Each byte is promoted to int before std::to_string, so it prints as a number from 0 to 255
    // and not as a character.
    void Bytes(const uint8_t* bytes, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k)
            out += (k ? " " : "") + std::to_string(bytes[k]);
        Arg(out + "]");
    }
    // Elements print as 8 hex digits of their bits, as in Pos, so values that compare equal but
    // differ in bits, such as 0.0 and -0.0, stay distinct: 00000000 and 80000000.
    void Floats(const float* values, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k) {
            // One piece is at most a space, 8 hex digits and the terminator, 10 bytes in all.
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
            // The array is sized from the record itself, so a field added to ChCliHeroPoolEntry
            // appears in the output without a change here. The division is only exact while the
            // record's size is a multiple of 4.
            uint32_t words[sizeof(ChCliHeroPoolEntry) / 4];
            // Copying the bytes out avoids reading the record through a uint32_t pointer, which
            // the aliasing rules do not allow for fields of another type. It needs a record that
            // can be copied as plain bytes.
            std::memcpy(words, &entries[k], sizeof words);
            // Here sizeof words / 4 is the number of array elements, since each takes 4 bytes.
            std::string entry = Join(words, sizeof words / 4);
            // Join returns its own square brackets, so the first and last characters are cut off
            // and braces put in their place: "[1 2 3]" becomes "{1 2 3}". Entries are separated by
            // a space, so two of them read "[{1 2 3} {4 5 6}]".
            out += (k ? " {" : "{") + entry.substr(1, entry.size() - 2) + "}";
        }
        Arg(out + "]");
    }
    // The notice must not be null. Its four fields go into one braced argument with the text
    // second, between value and value2, so the whole record takes a single place in the printed
    // call.
    void Notice(const ChCliTextNotice* notice)
    {
        Arg("{" + std::to_string(notice->value) + "," + TextOf(notice->text) + "," + std::to_string(notice->value2) +
            "," + std::to_string(notice->value3) + "}");
    }

private:
    // Every argument printer ends here, which keeps the commas in one place. The line grows from
    // "ChCliMsg41(" to "ChCliMsg41(7" and then to "ChCliMsg41(7,9"; the comma is left out only
    // while the line still ends in the open bracket.
    void Arg(const std::string& text)
    {
        if (line_.back() != '(')
            line_ += ",";
        line_ += text;
    }
    // Copies the bit pattern instead of converting the number: 1.0f yields 0x3f800000, while a
    // cast to uint32_t would yield 1 and lose any fraction.
    static uint32_t Bits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    // Elements are separated by spaces, leaving the comma as the separator between arguments. An
    // array therefore stays readable as one argument: "[1 2 3]". Entries also depends on the
    // result having exactly one bracket at each end.
    static std::string Join(const uint32_t* values, uint32_t count)
    {
        std::string out = "[";
        for (uint32_t k = 0; k < count; ++k)
            out += (k ? " " : "") + std::to_string(values[k]);
        return out + "]";
    }
    // The text format comes from the shared CliFakeText helper, so a change there alters the
    // expected lines of the tests that compare these calls.
    static std::string TextOf(const char16_t* text) { return CliFakeText(text); }

    // Holds the unfinished line. It starts with the name and open bracket, so it is never empty
    // and Arg may look at its last character.
    std::string line_;
};

} // namespace

// Returns the live log, not a snapshot. Later fake calls append to it and ChCliFakeClear empties
// it, so a test that needs the earlier lines afterwards must copy them. The lines are in call
// order, since no fake here calls another.
const std::vector<std::string>& ChCliFakeCalls() { return Calls(); }

// The log outlives a single test, so lines left by an earlier one stay in it until this is called.
void ChCliFakeClear() { Calls().clear(); }

// The fakes share one pattern: a named FakeCall that lives to the end of the body, then one call
// per parameter in declaration order. The name is typed again as a string, so renaming a function
// means changing both, and swapping two argument lines would swap them in the log without any
// compile error.
void ChCliMsg37(const char16_t* p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6)
{
    FakeCall c("ChCliMsg37");
    c.Text(p0); c.Num(p1); c.Num(p2); c.Num(p3); c.Num(p4); c.Num(p5); c.Num(p6);
}
void ChCliMsg38(const char16_t* p0)
{
    FakeCall c("ChCliMsg38");
    c.Text(p0);
}
void ChCliMsg39(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5)
{
    FakeCall c("ChCliMsg39");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3); c.Num(p4); c.Num(p5);
}
void ChCliMsg40(const char16_t* p0)
{
    FakeCall c("ChCliMsg40");
    c.Text(p0);
}
void ChCliMsg41(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg41");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg42(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg42");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliAttribAnswer(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliAttribAnswer");
    c.Num(p0); c.Num(p1);
}
void ChCliAttribCreate(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliAttribCreate");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliAttribSetPoints(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliAttribSetPoints");
    c.Num(p0); c.Num(p1);
}
void ChCliAttribSetValue2(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliAttribSetValue2");
    c.Num(p0); c.Num(p1);
}
// One count, p1, gives the length of all three arrays. With p0 = 5 and p1 = 2 the line is
// "ChCliAttribSetAllFromServer(5,2,[1 2],[3 4],[5 6])", so a wrong count changes each list as well
// as the number itself.
void ChCliAttribSetAllFromServer(uint32_t p0, uint32_t p1, const uint32_t* p2, const uint32_t* p3, const uint32_t* p4)
{
    FakeCall c("ChCliAttribSetAllFromServer");
    c.Num(p0); c.Num(p1); c.List(p2, p1); c.List(p3, p1); c.List(p4, p1);
}
void ChCliAttribSetOne(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliAttribSetOne");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void ChCliMsg49(const char16_t* p0, const char16_t* p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliMsg49");
    c.Text(p0); c.Text(p1); c.Num(p2); c.Num(p3);
}
void ChCliMsg50(uint32_t p0)
{
    FakeCall c("ChCliMsg50");
    c.Num(p0);
}
void BuffSourceAdd(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4)
{
    FakeCall c("BuffSourceAdd");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3); c.Num(p4);
}
void BuffSourceRemove(uint32_t p0, uint32_t p1)
{
    FakeCall c("BuffSourceRemove");
    c.Num(p0); c.Num(p1);
}
void BuffTargetAdd(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4)
{
    FakeCall c("BuffTargetAdd");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3); c.Num(p4);
}
void ChCliBuffAddTimed(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4)
{
    FakeCall c("ChCliBuffAddTimed");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3); c.Num(p4);
}
void BuffTargetExtendTimed(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("BuffTargetExtendTimed");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void BuffTargetRemove(uint32_t p0, uint32_t p1)
{
    FakeCall c("BuffTargetRemove");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg57(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg57");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg58(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg58");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg59(const ChCliPos* p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg59");
    c.Pos(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg60(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg60");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg61(uint32_t p0, const ChCliPos* p1, uint32_t p2, uint32_t p3, const char16_t* p4, const char16_t* p5,
                const char16_t* p6, uint32_t p7)
{
    FakeCall c("ChCliMsg61");
    c.Num(p0); c.Pos(p1); c.Num(p2); c.Num(p3); c.Text(p4); c.Text(p5); c.Text(p6); c.Num(p7);
}
void ChCliMsg62(uint32_t p0)
{
    FakeCall c("ChCliMsg62");
    c.Num(p0);
}
// p0 is a size in bytes and is printed unchanged, while the list gets p0 / 4 words. A p0 of 12
// prints 12 followed by three elements. The division rounds down, so 10 would list only two.
void ChCliMsg63(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg63");
    c.Num(p0); c.List(p1, p0 / 4);
}
void ChCliMsg64(uint32_t p0, const char16_t* p1, const char16_t* p2)
{
    FakeCall c("ChCliMsg64");
    c.Num(p0); c.Text(p1); c.Text(p2);
}
void ChCliMsg65(uint32_t p0, const ChCliPos* p1, uint32_t p2)
{
    FakeCall c("ChCliMsg65");
    c.Num(p0); c.Pos(p1); c.Num(p2);
}
void ChCliMsg66(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg66");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg68(uint32_t p0, uint32_t p1, const char16_t* p2, const char16_t* p3, const char16_t* p4, uint32_t p5)
{
    FakeCall c("ChCliMsg68");
    c.Num(p0); c.Num(p1); c.Text(p2); c.Text(p3); c.Text(p4); c.Num(p5);
}
void ChCliMsg69(uint32_t p0, const ChCliPos* p1, uint32_t p2)
{
    FakeCall c("ChCliMsg69");
    c.Num(p0); c.Pos(p1); c.Num(p2);
}
void ChCliMsg70(uint32_t p0)
{
    FakeCall c("ChCliMsg70");
    c.Num(p0);
}
void ChCliMsg71(uint32_t p0, const ChCliPos* p1, uint32_t p2)
{
    FakeCall c("ChCliMsg71");
    c.Num(p0); c.Pos(p1); c.Num(p2);
}
void ChCliMsg72(uint32_t p0, const char16_t* p1)
{
    FakeCall c("ChCliMsg72");
    c.Num(p0); c.Text(p1);
}
// The array comes with no count, so its length of 8 words is fixed here. The caller must supply at
// least that many, whatever p0 is.
void ChCliMsg74(uint32_t p0, const uint32_t* p1, const char16_t* p2)
{
    FakeCall c("ChCliMsg74");
    c.Num(p0); c.List(p1, 8); c.Text(p2);
}
void ChCliMsg75(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg75");
    c.Num(p0); c.List(p1, 8);
}
void ChCliMsg76(uint32_t p0, const char16_t* p1)
{
    FakeCall c("ChCliMsg76");
    c.Num(p0); c.Text(p1);
}
// Neither p0 nor p1 is the length of the array; 8 words are read each time.
void ChCliMsg77(uint32_t p0, uint32_t p1, const uint32_t* p2, const char16_t* p3)
{
    FakeCall c("ChCliMsg77");
    c.Num(p0); c.Num(p1); c.List(p2, 8); c.Text(p3);
}
void ChCliMsg78(uint32_t p0)
{
    FakeCall c("ChCliMsg78");
    c.Num(p0);
}
void ChCliMsg79(uint32_t p0)
{
    FakeCall c("ChCliMsg79");
    c.Num(p0);
}
void ChCliMsg80(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg80");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg81(const char16_t* p0)
{
    FakeCall c("ChCliMsg81");
    c.Text(p0);
}
void ChCliMsg82(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg82");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg83(uint32_t p0, const char16_t* p1, uint32_t p2)
{
    FakeCall c("ChCliMsg83");
    c.Num(p0); c.Text(p1); c.Num(p2);
}
void ChCliMsg84(const char16_t* p0, const char16_t* p1, uint32_t p2)
{
    FakeCall c("ChCliMsg84");
    c.Text(p0); c.Text(p1); c.Num(p2);
}
void ChCliMsg85(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg85");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg86(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg86");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg87(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg87");
    c.Num(p0); c.Num(p1);
}
void ChCliSkillSetDisabled(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliSkillSetDisabled");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliSkillSetDisabledMask(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliSkillSetDisabledMask");
    c.Num(p0); c.Num(p1);
}
// The point appears as float bits in hex, so an expected line has to be written the same way, for
// example "{3f800000,...}" for x = 1.0.
void CommandMoveToPoint(uint32_t p0, const ChCliPos* p1)
{
    FakeCall c("CommandMoveToPoint");
    c.Num(p0); c.Pos(p1);
}
void ChCliMsg91(const ChCliPos* p0)
{
    FakeCall c("ChCliMsg91");
    c.Pos(p0);
}
void ChCliSkillActivateBegin(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliSkillActivateBegin");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliSkillActivateEnd(uint32_t p0)
{
    FakeCall c("ChCliSkillActivateEnd");
    c.Num(p0);
}
void ChCliMsg94(uint32_t p0)
{
    FakeCall c("ChCliMsg94");
    c.Num(p0);
}
void ChCliMsg95(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg95");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg96(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg96");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
// A fixed pair of words, read whatever the value of p0.
void ChCliMsg97(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg97");
    c.Num(p0); c.List(p1, 2);
}
// Nine words are read each time; p0 is printed but does not set the length.
void ChCliMsg98(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg98");
    c.Num(p0); c.List(p1, 9);
}
void ChCliMsg99(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg99");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg100(uint32_t p0)
{
    FakeCall c("ChCliMsg100");
    c.Num(p0);
}
void ChCliMsg101(uint32_t p0)
{
    FakeCall c("ChCliMsg101");
    c.Num(p0);
}
void HeroActivate(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("HeroActivate");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void HeroDataAdd(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7,
                 uint32_t p8, const uint32_t* p9, const uint32_t* p10, const char16_t* p11)
{
    FakeCall c("HeroDataAdd");
    c.Num(p0);
    c.Num(p1);
    c.Num(p2);
    c.Num(p3);
    c.Num(p4);
    c.Num(p5);
    c.Num(p6);
    c.Num(p7);
    c.Num(p8);
    // Both arrays have a fixed length of 5 words, and none of the nine numbers before them sets
    // it. The order p9 then p10 matters, as two swapped lists would look alike in form.
    c.List(p9, 5);
    c.List(p10, 5);
    c.Text(p11);
}
void HeroDeactivate(uint32_t p0)
{
    FakeCall c("HeroDeactivate");
    c.Num(p0);
}
void HeroDisable(uint32_t p0)
{
    FakeCall c("HeroDisable");
    c.Num(p0);
}
void HeroEnable(uint32_t p0)
{
    FakeCall c("HeroEnable");
    c.Num(p0);
}
// p1 counts whole entries, not words or bytes, and Entries expands each one into all its words.
// With p1 = 0 the last argument is "[]".
void ChCliMsg108(uint32_t p0, uint32_t p1, const ChCliHeroPoolEntry* p2)
{
    FakeCall c("ChCliMsg108");
    c.Num(p0); c.Num(p1); c.Entries(p2, p1);
}
void HeroSetValue6(uint32_t p0, uint32_t p1)
{
    FakeCall c("HeroSetValue6");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg110(uint32_t p0, const char16_t* p1, uint32_t p2, uint32_t p3, uint32_t p4)
{
    FakeCall c("ChCliMsg110");
    c.Num(p0); c.Text(p1); c.Num(p2); c.Num(p3); c.Num(p4);
}
void ChCliMsg111(uint32_t p0)
{
    FakeCall c("ChCliMsg111");
    c.Num(p0);
}
void ChCliMsg112(uint32_t p0)
{
    FakeCall c("ChCliMsg112");
    c.Num(p0);
}
void ChCliMsg113(uint32_t p0)
{
    FakeCall c("ChCliMsg113");
    c.Num(p0);
}
void ChCliMsg114(const ChCliTextNotice* p0)
{
    FakeCall c("ChCliMsg114");
    c.Notice(p0);
}
void ChCliMsg116(const char16_t* p0)
{
    FakeCall c("ChCliMsg116");
    c.Text(p0);
}
void ChCliMsg117(uint32_t p0)
{
    FakeCall c("ChCliMsg117");
    c.Num(p0);
}
void ChCliMsg118(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg118");
    c.Num(p0); c.Num(p1);
}
// The only argument is an array of 3 words, so the printed call shows no length beside it.
void ChCliMsg119(const uint32_t* p0)
{
    FakeCall c("ChCliMsg119");
    c.List(p0, 3);
}
// Here p0 counts words and is used without a division, unlike the byte size in ChCliMsg63. A p0 of
// 12 reads 12 words, not 3.
void ChCliMsg120(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg120");
    c.Num(p0); c.List(p1, p0);
}
void ChCliMsg121(uint32_t p0)
{
    FakeCall c("ChCliMsg121");
    c.Num(p0);
}
void ChCliMsg122(uint32_t p0)
{
    FakeCall c("ChCliMsg122");
    c.Num(p0);
}
// Three arrays of exactly 5 words each, independent of the three numbers in front of them.
void ChCliMsg123(uint32_t p0, uint32_t p1, uint32_t p2, const uint32_t* p3, const uint32_t* p4, const uint32_t* p5)
{
    FakeCall c("ChCliMsg123");
    c.Num(p0); c.Num(p1); c.Num(p2); c.List(p3, 5); c.List(p4, 5); c.List(p5, 5);
}
void ChCliMsg124(uint32_t p0)
{
    FakeCall c("ChCliMsg124");
    c.Num(p0);
}
// The two float arrays differ in length, 3 and then 2, and both print as hex bits.
void ChCliMsg125(uint32_t p0, const float* p1, const float* p2)
{
    FakeCall c("ChCliMsg125");
    c.Num(p0); c.Floats(p1, 3); c.Floats(p2, 2);
}
void ChCliMsg126(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg126");
    c.Num(p0); c.List(p1, p0);
}
void ChCliMsg127(const uint32_t* p0, uint32_t p1)
{
    FakeCall c("ChCliMsg127");
    c.List(p0, 2); c.Num(p1);
}
void ChCliMsg128(const uint32_t* p0)
{
    FakeCall c("ChCliMsg128");
    c.List(p0, 2);
}
void ChCliMsg129(uint32_t p0, const ChCliPos* p1, uint32_t p2, uint32_t p3, uint32_t p4, const char16_t* p5)
{
    FakeCall c("ChCliMsg129");
    c.Num(p0); c.Pos(p1); c.Num(p2); c.Num(p3); c.Num(p4); c.Text(p5);
}
void ChCliMsg130(uint32_t p0)
{
    FakeCall c("ChCliMsg130");
    c.Num(p0);
}
void ChCliMsg131(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg131");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg132(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg132");
    c.Num(p0); c.Num(p1);
}
// p2 counts pairs, so twice as many signed values are read: p2 = 3 lists six numbers. The printed
// p2 stays at 3.
void ChCliMsg133(uint32_t p0, uint32_t p1, uint32_t p2, const int32_t* p3)
{
    FakeCall c("ChCliMsg133");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Signed(p3, p2 * 2);
}
// A single pair of signed values, with the array ahead of the number as in the parameter list.
void ChCliMsg134(const int32_t* p0, uint32_t p1)
{
    FakeCall c("ChCliMsg134");
    c.Signed(p0, 2); c.Num(p1);
}
void ChCliMsg135(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg135");
    c.Num(p0); c.Num(p1);
}
// Five pairs of a byte size and its array. Each size belongs to the pointer right after it and is
// divided by 4 to get words, so p0 = 8 and p2 = 0 start the line with "8,[1 2],0,[]". An empty
// array still keeps its place, so the later pairs do not shift.
void ChCliMsg136(uint32_t p0, const uint32_t* p1, uint32_t p2, const uint32_t* p3, uint32_t p4, const uint32_t* p5,
                 uint32_t p6, const uint32_t* p7, uint32_t p8, const uint32_t* p9)
{
    FakeCall c("ChCliMsg136");
    c.Num(p0);
    c.List(p1, p0 / 4);
    c.Num(p2);
    c.List(p3, p2 / 4);
    c.Num(p4);
    c.List(p5, p4 / 4);
    c.Num(p6);
    c.List(p7, p6 / 4);
    c.Num(p8);
    c.List(p9, p8 / 4);
}
void ChCliMsg137(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg137");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg138(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4)
{
    FakeCall c("ChCliMsg138");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3); c.Num(p4);
}
void ChCliMsg139(uint32_t p0, const char16_t* p1)
{
    FakeCall c("ChCliMsg139");
    c.Num(p0); c.Text(p1);
}
void ChCliMsg140(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliMsg140");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void ChCliMsg141(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg141");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg142(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg142");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg143(uint32_t p0, const char16_t* p1)
{
    FakeCall c("ChCliMsg143");
    c.Num(p0); c.Text(p1);
}
void ChCliMoraleSet(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMoraleSet");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg145(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg145");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg146(uint32_t p0, const char16_t* p1, const char16_t* p2, uint32_t p3)
{
    FakeCall c("ChCliMsg146");
    c.Num(p0); c.Text(p1); c.Text(p2); c.Num(p3);
}
void ChCliMsg148(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliMsg148");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void ChCliMsg149(const ChCliPos* p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4)
{
    FakeCall c("ChCliMsg149");
    c.Pos(p0); c.Num(p1); c.Num(p2); c.Num(p3); c.Num(p4);
}
void ChCliMsg151(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliMsg151");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void ChCliMsg152(uint32_t p0, const ChCliPos* p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5)
{
    FakeCall c("ChCliMsg152");
    c.Num(p0); c.Pos(p1); c.Num(p2); c.Num(p3); c.Num(p4); c.Num(p5);
}
void ChCliMsg153(uint32_t p0, const char16_t* p1)
{
    FakeCall c("ChCliMsg153");
    c.Num(p0); c.Text(p1);
}
void ChCliMsg154(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg154");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg155(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg155");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg156(const ChCliPos* p0, uint32_t p1)
{
    FakeCall c("ChCliMsg156");
    c.Pos(p0); c.Num(p1);
}
void ChCliMsg157(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg157");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg158(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg158");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
// With no parameters the FakeCall object alone does the work: its constructor and destructor
// produce the line.
void ChCliMsg159()
{
    FakeCall c("ChCliMsg159");
}
void ChCliMsg160(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg160");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg161(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg161");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg162(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg162");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg163(const char16_t* p0)
{
    FakeCall c("ChCliMsg163");
    c.Text(p0);
}
void ChCliMsg164(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg164");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg165(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg165");
    c.Num(p0); c.Num(p1);
}
void PetAdd(uint32_t p0, uint32_t p1, const char16_t* p2, uint32_t p3, uint32_t p4, uint32_t p5)
{
    FakeCall c("PetAdd");
    c.Num(p0); c.Num(p1); c.Text(p2); c.Num(p3); c.Num(p4); c.Num(p5);
}
void PetRemove(uint32_t p0)
{
    FakeCall c("PetRemove");
    c.Num(p0);
}
void PetRename(uint32_t p0, const char16_t* p1)
{
    FakeCall c("PetRename");
    c.Num(p0); c.Text(p1);
}
// p0 is a length in bytes and the elements are bytes too, so it is passed on undivided.
void ChCliMsg169(uint32_t p0, const uint8_t* p1)
{
    FakeCall c("ChCliMsg169");
    c.Num(p0); c.Bytes(p1, p0);
}
void OnProfessionSecondaryBits(uint32_t p0, uint32_t p1)
{
    FakeCall c("OnProfessionSecondaryBits");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg171(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliMsg171");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void ChCliMsg172()
{
    FakeCall c("ChCliMsg172");
}
void ChCliMsg173(const char16_t* p0, uint32_t p1)
{
    FakeCall c("ChCliMsg173");
    c.Text(p0); c.Num(p1);
}
void ChCliMsg174()
{
    FakeCall c("ChCliMsg174");
}
void ChCliMsg175(uint32_t p0, uint32_t p1, const char16_t* p2)
{
    FakeCall c("ChCliMsg175");
    c.Num(p0); c.Num(p1); c.Text(p2);
}
void ChCliMsg176(uint32_t p0)
{
    FakeCall c("ChCliMsg176");
    c.Num(p0);
}
void ChCliMsg177(uint32_t p0, const char16_t* p1)
{
    FakeCall c("ChCliMsg177");
    c.Num(p0); c.Text(p1);
}
void ChCliMsg178(uint32_t p0)
{
    FakeCall c("ChCliMsg178");
    c.Num(p0);
}
// p0 is the number of words in p1.
void ChCliMsg179(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg179");
    c.Num(p0); c.List(p1, p0);
}
void ChCliMsg180(uint32_t p0, const char16_t* p1, uint32_t p2, const char16_t* p3, uint32_t p4)
{
    FakeCall c("ChCliMsg180");
    c.Num(p0); c.Text(p1); c.Num(p2); c.Text(p3); c.Num(p4);
}
void ChCliMsg181(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg181");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg182(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg182");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg183(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg183");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg184(uint32_t p0)
{
    FakeCall c("ChCliMsg184");
    c.Num(p0);
}
void ChCliMsg185(uint32_t p0, const char16_t* p1)
{
    FakeCall c("ChCliMsg185");
    c.Num(p0); c.Text(p1);
}
void ChCliMsg186(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg186");
    c.Num(p0); c.Num(p1);
}
// The array is always read as 16 words; the three numbers before it do not limit it.
void ChCliMsg187(uint32_t p0, uint32_t p1, uint32_t p2, const uint32_t* p3)
{
    FakeCall c("ChCliMsg187");
    c.Num(p0); c.Num(p1); c.Num(p2); c.List(p3, 16);
}
void ChCliMsg188(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg188");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg189(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg189");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg190(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg190");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg191(uint32_t p0)
{
    FakeCall c("ChCliMsg191");
    c.Num(p0);
}
void ChCliMsg192(uint32_t p0)
{
    FakeCall c("ChCliMsg192");
    c.Num(p0);
}
void ChCliMsg193(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliMsg193");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void ChCliMsg194(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg194");
    c.Num(p0); c.Num(p1);
}
void ChCliSkillChargeAdd(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliSkillChargeAdd");
    c.Num(p0); c.Num(p1);
}
void ChCliSkillChargeClear(uint32_t p0)
{
    FakeCall c("ChCliSkillChargeClear");
    c.Num(p0);
}
void ChCliSkillChargeSet(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliSkillChargeSet");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void ChCliSkillChargeSpend(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliSkillChargeSpend");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
// p0 is a byte size again, so a p0 of 16 lists four words.
void ChCliMsg199(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg199");
    c.Num(p0); c.List(p1, p0 / 4);
}
void ChCliMsg200()
{
    FakeCall c("ChCliMsg200");
}
void ChCliMsg201()
{
    FakeCall c("ChCliMsg201");
}
void ChCliMsg202(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg202");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
// Same parameter types as ChCliMsg199, but p0 is a word count here. Mixing up the two would read
// four times too much or too little.
void ChCliMsg204(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg204");
    c.Num(p0); c.List(p1, p0);
}
void ChCliSkillSlotSet(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliSkillSlotSet");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
// p1 is the length of both arrays, and p4 follows them as a plain number. With p1 = 0 the lists
// print as "[],[]" and neither pointer is read.
void ChCliSkillBarSet(uint32_t p0, uint32_t p1, const uint32_t* p2, const uint32_t* p3, uint32_t p4)
{
    FakeCall c("ChCliSkillBarSet");
    c.Num(p0); c.Num(p1); c.List(p2, p1); c.List(p3, p1); c.Num(p4);
}
// p0 is the number of 32-bit words in p1, not the number of bits they hold.
void ChCliKnownSkillsSetBits(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliKnownSkillsSetBits");
    c.Num(p0); c.List(p1, p0);
}
void ChCliKnownSkillsAddCopy(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliKnownSkillsAddCopy");
    c.Num(p0); c.Num(p1);
}
void ChCliKnownSkillsSetCount(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliKnownSkillsSetCount");
    c.Num(p0); c.Num(p1);
}
void ChCliKnownSkillsRemove(uint32_t p0)
{
    FakeCall c("ChCliKnownSkillsRemove");
    c.Num(p0);
}
void ChCliMsg211(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg211");
    c.Num(p0); c.Num(p1);
}
// The length is the second number, p1; p0 has no effect on how much is read.
void ChCliMsg212(uint32_t p0, uint32_t p1, const uint32_t* p2)
{
    FakeCall c("ChCliMsg212");
    c.Num(p0); c.Num(p1); c.List(p2, p1);
}
void ChCliMsg213(uint32_t p0)
{
    FakeCall c("ChCliMsg213");
    c.Num(p0);
}
void ChCliSkillWaitRemove(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliSkillWaitRemove");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg216(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg216");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliSkillRechargeSeconds(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    FakeCall c("ChCliSkillRechargeSeconds");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3);
}
void ChCliSkillRechargeClear(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliSkillRechargeClear");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliSkillRechargeHold(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliSkillRechargeHold");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliSkillRechargeTimed(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4)
{
    FakeCall c("ChCliSkillRechargeTimed");
    c.Num(p0); c.Num(p1); c.Num(p2); c.Num(p3); c.Num(p4);
}
// A fixed block of 15 words with no count among the parameters, so the caller's array must hold at
// least 15.
void ChCliMsg221(const uint32_t* p0)
{
    FakeCall c("ChCliMsg221");
    c.List(p0, 15);
}
void ChCliMsg222(uint32_t p0)
{
    FakeCall c("ChCliMsg222");
    c.Num(p0);
}
void ChCliMsg223(uint32_t p0)
{
    FakeCall c("ChCliMsg223");
    c.Num(p0);
}
void ChCliMsg224(uint32_t p0)
{
    FakeCall c("ChCliMsg224");
    c.Num(p0);
}
void ChCliMsg225(uint32_t p0)
{
    FakeCall c("ChCliMsg225");
    c.Num(p0);
}
void ChCliMsg226(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg226");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg227(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg227");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg228(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg228");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg229(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg229");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg230(uint32_t p0)
{
    FakeCall c("ChCliMsg230");
    c.Num(p0);
}
// Two words are read each time, then the text follows as its own argument.
void ChCliMsg231(uint32_t p0, const uint32_t* p1, const char16_t* p2)
{
    FakeCall c("ChCliMsg231");
    c.Num(p0); c.List(p1, 2); c.Text(p2);
}
void ChCliMsg232(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg232");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg233(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg233");
    c.Num(p0); c.Num(p1);
}
// The array has a fixed length of 8 words, and the two texts print after it in parameter order.
void ChCliMsg234(uint32_t p0, const uint32_t* p1, const char16_t* p2, const char16_t* p3)
{
    FakeCall c("ChCliMsg234");
    c.Num(p0); c.List(p1, 8); c.Text(p2); c.Text(p3);
}
void ChCliMsg235(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg235");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg236(uint32_t p0)
{
    FakeCall c("ChCliMsg236");
    c.Num(p0);
}
// p0 is in bytes, hence the division by 4 for the list, while the printed number remains the byte
// size.
void ChCliMsg238(uint32_t p0, const uint32_t* p1)
{
    FakeCall c("ChCliMsg238");
    c.Num(p0); c.List(p1, p0 / 4);
}
void ChCliMsg239(uint32_t p0, uint32_t p1, uint32_t p2)
{
    FakeCall c("ChCliMsg239");
    c.Num(p0); c.Num(p1); c.Num(p2);
}
void ChCliMsg240(uint32_t p0, uint32_t p1)
{
    FakeCall c("ChCliMsg240");
    c.Num(p0); c.Num(p1);
}
void ChCliMsg241(const char16_t* p0, uint32_t p1)
{
    FakeCall c("ChCliMsg241");
    c.Text(p0); c.Num(p1);
}
