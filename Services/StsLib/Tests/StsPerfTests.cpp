// Named counters: formatting by type, scale and unit, the registration
// check, the peak update, and the lines written at service stop.
#include "Services/StsLib/StsPerf.h"

#include "Core/Tests/CoreTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Value-initialises the whole struct before setting the three fields, so nothing in it is left
// indeterminate. Cases of a string or callback kind must then fill in text, textW, callback or
// userData themselves.
StsPerfCounter Counter(uint32_t flags, uint32_t value, const char16_t* name = u"c")
{
    StsPerfCounter counter{};
    counter.flags = flags;
    counter.name = name;
    counter.value = value;
    return counter;
}

// The buffer starts full of 'x' so that a missing terminator is not hidden by zeros. The returned
// length must equal strlen, so it excludes the terminator and, for a cut text, counts what was
// really stored. bytes must be at least 1, because the result is read as a C string.
std::string Format(const StsPerfCounter& counter, bool raw = false, size_t bytes = STS_PERF_TEXT_BYTES)
{
    std::vector<char> buffer(bytes, 'x');
    const size_t length = StsPerfFormat(counter, bytes, buffer.data(), raw);
    EXPECT_EQ(length, std::strlen(buffer.data()));
    return buffer.data();
}

// A float counter carries its 32 bits unchanged in value, so the pattern is copied rather than
// converted: 1.5f becomes 0x3FC00000, not 1.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Python's own formatting as the oracle for grouped digits, scaling and the
// three-decimal float text.
TEST(StsPerfFormat, IntegersAndFloatsMatchPythonsFormatting)
{
    // The values sit on edges: 999 and 1000 for the first comma, 59999 and 60000 for 0 and 1 after
    // the minutes scale, and 2147483648, which a signed counter shows as -2147483648.
    const std::vector<uint32_t> values = {0, 7, 999, 1000, 65535, 1234567, 1048576, 4294967295u, 2147483648u, 59999,
                                          60000, 123456789};
    const std::vector<uint32_t> scales = {0, STS_PERF_SCALE_KB, STS_PERF_SCALE_MB, STS_PERF_SCALE_MINUTES,
                                          STS_PERF_SCALE_SECONDS};
    std::string input;
    std::string ours;
    for (const uint32_t value : values) {
        for (const uint32_t scale : scales) {
            // The scale is sent as its index, the flag shifted down by 16 bits, and the script's
            // div table is keyed by that index. A change to the scale flags has to be matched
            // there.
            input += "u " + std::to_string(value) + " " + std::to_string(scale >> 16) + "\n";
            ours += Format(Counter(STS_PERF_TYPE_UNSIGNED | scale, value)) + "|" +
                    Format(Counter(STS_PERF_TYPE_UNSIGNED | scale, value), true) + "\n";
            input += "s " + std::to_string(value) + " " + std::to_string(scale >> 16) + "\n";
            ours += Format(Counter(STS_PERF_TYPE_SIGNED | scale, value)) + "|" +
                    Format(Counter(STS_PERF_TYPE_SIGNED | scale, value), true) + "\n";
        }
    }
    // Floats have no digit grouping, so one text stands for both the plain and the raw column.
    // 0.0005f is stored slightly above 0.0005 and therefore rounds to 0.001.
    for (const float f : {0.0f, 1.5f, -2.25f, 3.14159f, 1234567.0f, 0.0005f}) {
        input += "f " + std::to_string(FloatBits(f)) + " 0\n";
        const std::string text = Format(Counter(STS_PERF_TYPE_FLOAT, FloatBits(f)));
        ours += text + "|" + text + "\n";
    }
    // The signed branch uses int(v / d) because C++ division truncates towards zero while Python's
    // // rounds down: -2147483648 in minutes is -35791, where // would give -35792.
    const std::string oracle = KvRunPython(R"(
import sys, struct
div = {0: 1, 1: 1024, 2: 1048576, 3: 60000, 4: 1000}
for line in sys.stdin:
    kind, value, scale = line.split()
    value, scale = int(value), int(scale)
    if kind == 'u':
        n = value // div[scale]
    elif kind == 's':
        v = value - (1 << 32) if value >= 1 << 31 else value
        n = int(v / div[scale])
    else:
        f = struct.unpack('<f', struct.pack('<I', value))[0]
        print('%.3f|%.3f' % (f, f))
        continue
    print('{:,}|{}'.format(n, n))
)",
                                           input);
    ASSERT_FALSE(oracle.empty()) << "python3 is needed for this test";
    EXPECT_EQ(ours, oracle);
}

TEST(StsPerfFormat, UnitsStringsAndCuts)
{
    EXPECT_EQ(Format(Counter(STS_PERF_UNIT_MS, 1234567)), "1,234,567ms");
    EXPECT_EQ(Format(Counter(STS_PERF_UNIT_MS, 1234567), true), "1234567ms");
    // Written as bare bits: scale index 2 divides by 1048576 and unit 5 adds "MB", so 1048576
    // reads as 1MB. The unit is only a suffix and does no scaling itself.
    EXPECT_EQ(Format(Counter(0x20000 | 0x500, 1048576)), "1MB");
    // The cast stores -1234 as 4294966062; the signed type turns it back before the digits are
    // grouped.
    EXPECT_EQ(Format(Counter(STS_PERF_TYPE_SIGNED | STS_PERF_UNIT_PERCENT, static_cast<uint32_t>(-1234))), "-1,234%");

    // The index is the unit number held in bits 8 to 11. Numbers 9 to 15 have no suffix and must
    // leave the digits alone.
    const char* units[] = {"", "/sec", "%", "sec", "KB", "MB", "ms", "min", "/min", "", "", "", "", "", "", ""};
    for (uint32_t unit = 0; unit < 16; ++unit)
        EXPECT_EQ(Format(Counter(unit << 8, 5)), std::string("5") + units[unit]) << unit;

    StsPerfCounter narrow = Counter(STS_PERF_TYPE_STRING | STS_PERF_UNIT_SEC, 0);
    narrow.text = "abc";
    EXPECT_EQ(Format(narrow), "\"abc\"sec");
    StsPerfCounter wide = Counter(STS_PERF_TYPE_STRINGW, 0);
    wide.textW = u"\u00e9t\u00e9";
    EXPECT_EQ(Format(wide), "\"\xc3\xa9t\xc3\xa9\"");
    // A type with no text form gives an empty text (its unit still follows).
    EXPECT_EQ(Format(Counter(0x5000 | STS_PERF_UNIT_KB, 42)), "KB");

    // Cuts keep the terminator inside the buffer and never split a character.
    EXPECT_EQ(Format(Counter(STS_PERF_UNIT_MS, 1234567), false, 6), "1,234");
    // Seven bytes hold six characters and the terminator, so "1,234ms" loses its last letter: a
    // unit may be cut in the middle.
    EXPECT_EQ(Format(Counter(STS_PERF_UNIT_MS, 1234), false, 7), "1,234m");
    // Three bytes leave room for two. The quote takes one and the two-byte é no longer fits, so it
    // is dropped whole; with four bytes it fits, but the closing quote does not.
    EXPECT_EQ(Format(wide, false, 3), "\"");
    EXPECT_EQ(Format(wide, false, 4), "\"\xc3\xa9");
    EXPECT_EQ(Format(Counter(0, 1), false, 1), "");
}

// Records each call in the vector behind userData, so the test can count how often formatting asks
// for the value.
uintptr_t CallbackValue(void* userData)
{
    auto* calls = static_cast<std::vector<int>*>(userData);
    calls->push_back(1);
    return 1048576;
}

TEST(StsPerfFormat, CallbackValueWhenBit31IsSet)
{
    std::vector<int> calls;
    // The stored value is 0, so 1,024KB can only come from the callback: 1048576 divided by 1024.
    StsPerfCounter counter = Counter(STS_PERF_CALLBACK | STS_PERF_SCALE_KB | STS_PERF_UNIT_KB, 0);
    counter.userData = &calls;
    counter.callback = &CallbackValue;
    EXPECT_EQ(Format(counter), "1,024KB");
    // One call for each formatted text; a counter whose callback has side effects depends on this.
    EXPECT_EQ(calls.size(), 1u);
    // Other bits of the top byte do not change where the value comes from.
    counter.flags |= 0x41000000;
    EXPECT_EQ(Format(counter), "1,024KB");
    EXPECT_EQ(calls.size(), 2u);
}

TEST(StsPerfPeak, IncrementRaisesThePeakOnlyWhenSmaller)
{
    StsPerfCounter perfs[2] = {Counter(0, 0), Counter(0, 0)};
    // The second argument is the index of the counter and the third that of its peak, both in the
    // same array.
    StsPerfIncrementPeak(perfs, 0, 1);
    StsPerfIncrementPeak(perfs, 0, 1);
    EXPECT_EQ(perfs[0].value, 2u);
    EXPECT_EQ(perfs[1].value, 2u);
    // The counter drops to 1 and climbs back to 2, which does not exceed the old peak.
    StsPerfDecrement(&perfs[0]);
    StsPerfIncrementPeak(perfs, 0, 1);
    EXPECT_EQ(perfs[1].value, 2u);
    // The peak compares signed: a negative peak is smaller than any positive value.
    perfs[1].value = 0x80000000u;
    // 0x80000000 is -2147483648 when signed, so the counter's new value 3 replaces it. An unsigned
    // comparison would have kept it.
    StsPerfIncrementPeak(perfs, 0, 1);
    EXPECT_EQ(perfs[1].value, 3u);

    // The increments themselves are atomic.
    StsPerfCounter shared[2] = {Counter(0, 0), Counter(0, 0)};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                StsPerfIncrementPeak(shared, 0, 1);
        });
    // The plain reads below need all four threads to have finished.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared[0].value, 40000u);
    // Only the counter must reach exactly 4 * 10000. The peak is held to a range: it is taken from
    // counter values, which never pass 40000 here.
    EXPECT_LE(shared[1].value, 40000u);
    EXPECT_GT(shared[1].value, 0u);
}

TEST(StsPerfRegister, ValidityByTypeAndScale)
{
    // Integer types are accepted even with scale bits beyond the five scales formatted above.
    // Float and string types may carry a unit or a callback but no scale, and types 0x5000 and
    // 0xF000 are refused outright.
    EXPECT_TRUE(StsPerfValidCounter(Counter(STS_PERF_TYPE_UNSIGNED | 0xF0000, 0)));
    EXPECT_TRUE(StsPerfValidCounter(Counter(STS_PERF_TYPE_SIGNED | STS_PERF_SCALE_MB, 0)));
    EXPECT_TRUE(StsPerfValidCounter(Counter(STS_PERF_TYPE_FLOAT | STS_PERF_UNIT_PERCENT, 0)));
    EXPECT_TRUE(StsPerfValidCounter(Counter(STS_PERF_TYPE_STRINGW | STS_PERF_CALLBACK, 0)));
    EXPECT_FALSE(StsPerfValidCounter(Counter(STS_PERF_TYPE_FLOAT | STS_PERF_SCALE_KB, 0)));
    EXPECT_FALSE(StsPerfValidCounter(Counter(STS_PERF_TYPE_STRING | STS_PERF_SCALE_SECONDS, 0)));
    EXPECT_FALSE(StsPerfValidCounter(Counter(0x5000, 0)));
    EXPECT_FALSE(StsPerfValidCounter(Counter(0xF000, 0)));
}

TEST(StsPerfRegisterDeathTest, InvalidCountersAreRejected)
{
    coretest::ScopedReportFolder reports;
    for (const uint32_t flags : {STS_PERF_TYPE_FLOAT | STS_PERF_SCALE_MB, 0x5000u}) {
        EXPECT_EXIT(([&] {
                        // The first counter is valid and the second is not, so the check has to go
                        // through the whole array. Registration runs in the death test's child,
                        // which leaves this process's registry untouched.
                        StsPerfCounter perfs[2] = {Counter(0, 1), Counter(flags, 1)};
                        StsPerfRegister(2, perfs);
                    })(),
            ::testing::ExitedWithCode(1), "");
        EXPECT_NE(reports.Report().find("Fatal error (0): ValidCounter(perfs[i])\r\n"), std::string::npos)
            << reports.Report();
        EXPECT_GT(coretest::ReportFileLine(reports.Report(), "StsPerf.cpp"), 0) << reports.Report();
    }
}

// Hands back userData itself as the number; the pointer is never dereferenced.
uintptr_t FixedValue(void* userData)
{
    return reinterpret_cast<uintptr_t>(userData);
}

// Registers, stops and reads the log: zero values and empty strings leave
// no line, the order is the registration order, and the registry is empty
// afterwards.
TEST(StsPerfWriteLog, LogsTheNonZeroCountersOnceAtStop)
{
    // Runs before the capture exists, so lines from counters left by earlier tests do not reach
    // the comparison below.
    StsPerfWriteLog();   // start from an empty registry
    coretest::LogCapture log;

    StsPerfCounter first[3] = {Counter(STS_PERF_UNIT_MS, 1234567, u"elapsed"), Counter(0, 0, u"zero"),
                               Counter(STS_PERF_TYPE_STRING, 0, u"empty")};
    first[2].text = "";
    StsPerfCounter second[4] = {Counter(STS_PERF_TYPE_STRINGW, 0, u"label"), Counter(STS_PERF_TYPE_STRING, 0, u"null"),
                                Counter(STS_PERF_CALLBACK | 0x7F000000 | STS_PERF_SCALE_MB | STS_PERF_UNIT_MB, 0,
                                        u"from callback"),
                                Counter(STS_PERF_TYPE_FLOAT, FloatBits(0.0f), u"float zero")};
    second[0].textW = u"r\u00f4le";
    // A null string is skipped just like an empty one.
    second[1].text = nullptr;
    second[2].callback = &FixedValue;
    // 3 << 20 is 3145728, which the MB scale turns into 3.
    second[2].userData = reinterpret_cast<void*>(uintptr_t{3u << 20});
    StsPerfRegister(3, first);
    StsPerfRegister(4, second);
    // Counters with nothing to show are counted too: they are left out when the log is written,
    // not when they are registered.
    EXPECT_EQ(StsPerfGetCounterCount(), 7u);
    EXPECT_EQ(StsPerfGetRegistrationCount(), 2u);

    StsPerfWriteLog();
    EXPECT_EQ(StsPerfGetCounterCount(), 0u);
    EXPECT_EQ(StsPerfGetRegistrationCount(), 0u);
    std::vector<std::string> lines;
    for (const auto& line : log.Take()) {
        EXPECT_EQ(line.severity, 1) << line.text;
        lines.push_back(line.text);
    }
    // The log uses the grouped form of the text, not the raw one. Of the seven counters, these
    // three have a value to show.
    const std::vector<std::string> expected = {"Counter; elapsed; 1,234,567ms", "Counter; label; \"r\xc3\xb4le\"",
                                               "Counter; from callback; 3MB"};
    EXPECT_EQ(lines, expected);

    // A second stop has nothing left to write.
    StsPerfWriteLog();
    EXPECT_TRUE(log.Take().empty());
}

} // namespace
