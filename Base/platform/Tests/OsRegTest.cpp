// Registry wrappers over the file-backed registry, in a fresh config folder
// per test, in wide and narrow mode.
#include "Base/platform/OsReg.h"

#include "OsFsTestSupport.h"

#include <gmock/gmock.h>

#include <memory>

namespace {

// Holds the XDG_CONFIG_HOME override for the length of one test. TearDown ends it and also undoes
// the process-wide write switch, so neither stored keys nor a refusal carry over into the next
// test.
class OsRegTest : public OsFsTest {
protected:
    void SetUp() override
    {
        OsFsTest::SetUp();
        config_ = std::make_unique<OsScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    }
    void TearDown() override
    {
        // Restored here and not at the end of the test that turns it off, because a failed ASSERT
        // returns from that test early.
        HostRegSetMachineWritable(true);
        // Undone before the base teardown, in the reverse order of SetUp.
        config_.reset();
        OsFsTest::TearDown();
    }

    std::unique_ptr<OsScopedEnv> config_;
};

TEST_F(OsRegTest, StringsAreCutAndOnlyStringsRead)
{
    HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, u"Software\\Kv", HOST_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegSetString(key, u"Path", u"abcdef");
    OsRegSetDword(key, u"Number", 42);
    char16_t out[16] = {u'z'};
    // The size counts the terminator: with 4, three characters and the zero fit. The result is the
    // number of characters copied, 3, not the stored length of 6.
    EXPECT_EQ(OsRegGetString(key, u"Path", 4, out), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(OsRegGetString(key, u"Path", 16, out), 6u);
    EXPECT_EQ(std::u16string(out), u"abcdef");
    EXPECT_EQ(OsRegGetString(key, u"Number", 16, out), 0u);   // a number is no string
    // The buffer still held "abcdef" from the read before, so the zero shows that a failed read
    // empties it.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(OsRegGetString(key, u"Missing", 16, out), 0u);
    uint32_t value = 7;
    EXPECT_EQ(OsRegGetDword(key, u"Number", &value), 1u);
    EXPECT_EQ(value, 42u);
    // Reading a string as a number fails and also overwrites the 42 with 0, unlike the null key
    // below, which leaves the variable alone.
    EXPECT_EQ(OsRegGetDword(key, u"Path", &value), 0u);
    EXPECT_EQ(value, 0u);
    // A string stored without its terminator or with an odd size still reads safely.
    const char16_t raw[] = {u'x', u'y', u'z'};
    // The array has no terminator and takes 6 bytes. Storing 5 leaves x, y and half of z; the read
    // drops the half unit and adds the zero itself.
    ASSERT_EQ(HostRegSetValueExW(key, u"Raw", HOST_REG_SZ, raw, sizeof raw - 1), HOST_ERROR_SUCCESS);
    EXPECT_EQ(OsRegGetString(key, u"Raw", 16, out), 2u);
    EXPECT_EQ(std::u16string(out), u"xy");
    OsRegDeleteValue(key, u"Path");
    EXPECT_EQ(OsRegGetString(key, u"Path", 16, out), 0u);
    OsRegCloseKey(key);

    // A null key stands for a missing key everywhere.
    out[0] = u'z';
    EXPECT_EQ(OsRegGetString(nullptr, u"Path", 16, out), 0u);
    EXPECT_EQ(out[0], 0);
    value = 7;
    EXPECT_EQ(OsRegGetDword(nullptr, u"Number", &value), 0u);
    EXPECT_EQ(value, 7u);
    // These calls give no result to check; the test only needs them to return without asserting.
    OsRegSetString(nullptr, u"x", u"y");
    OsRegSetDword(nullptr, u"x", 1);
    OsRegDeleteValue(nullptr, u"x");
    OsRegCloseKey(nullptr);
    OsRegDeleteKey(nullptr, u"x");
    EXPECT_EQ(OsRegOpenKey(HOST_HKEY_CURRENT_USER, u"Software\\None", OS_REG_READ_ACCESS), nullptr);
}

TEST_F(OsRegTest, SoftwareStringsFallBackFromMachineToUser)
{
    // The nonzero first unit lets the check below tell an emptied buffer from one that was never
    // written.
    char16_t out[32] = {u'z'};
    OsRegReadSoftwareString(u"Kv", u"Path", out, 32);
    EXPECT_EQ(out[0], 0);   // neither key

    HHostRegKey user = OsRegCreateKey(HOST_HKEY_CURRENT_USER, u"Software\\Kv", HOST_KEY_ALL_ACCESS);
    OsRegSetString(user, u"Path", u"/home/ann/kv");
    OsRegCloseKey(user);
    OsRegReadSoftwareString(u"Kv", u"Path", out, 32);
    EXPECT_EQ(std::u16string(out), u"/home/ann/kv");

    // Once the machine key exists it is read, even without the value.
    HHostRegKey machine = OsRegCreateKey(HOST_HKEY_LOCAL_MACHINE, u"Software\\Kv", HOST_KEY_ALL_ACCESS);
    OsRegReadSoftwareString(u"Kv", u"Path", out, 32);
    // The user's value still exists and the buffer held it from the last read, so empty text means
    // that the existence of the machine key, not of the value, decides the fallback.
    EXPECT_EQ(out[0], 0);
    OsRegSetString(machine, u"Path", u"/opt/kv");
    OsRegCloseKey(machine);
    OsRegReadSoftwareString(u"Kv", u"Path", out, 32);
    EXPECT_EQ(std::u16string(out), u"/opt/kv");
}

TEST_F(OsRegTest, RefusedMachineWritesFailCleanly)
{
    HostRegSetMachineWritable(false);
    HHostRegKey key = OsRegCreateKey(HOST_HKEY_LOCAL_MACHINE, u"Software\\Kv", HOST_KEY_ALL_ACCESS);
    EXPECT_EQ(key, nullptr);
    // The key is null here, so this leans on the rule that setters ignore a null key.
    OsRegSetString(key, u"Path", u"/opt/kv");   // does nothing
    OsRegDeleteKey(HOST_HKEY_LOCAL_MACHINE, u"Software\\Kv");
    char16_t out[16];
    OsRegReadSoftwareString(u"Kv", u"Path", out, 16);
    EXPECT_EQ(out[0], 0);
    // The user's scope takes the value instead.
    key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, u"Software\\Kv", HOST_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegSetString(key, u"Path", u"/home/ann/kv");
    OsRegCloseKey(key);
    // This also shows that the refused creation left no machine key behind: an empty one would end
    // the lookup and give empty text, as in the test before.
    OsRegReadSoftwareString(u"Kv", u"Path", out, 16);
    EXPECT_EQ(std::u16string(out), u"/home/ann/kv");
}

TEST_F(OsRegTest, NarrowModeUsesTheCallersRootAndTheAnsiCodePage)
{
    {
        // Narrow mode lasts until the end of this block, so the reads after it run in wide mode on
        // what was stored here.
        const OsNarrowMode narrow(OS_CP_1251);
        HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, u"Software\\\u0418\u0433\u0440\u0430",
                                         HOST_KEY_ALL_ACCESS);
        ASSERT_NE(key, nullptr);
        OsRegSetString(key, u"\u0418\u043c\u044f", u"\u041f\u0440\u0438\u0432\u0435\u0442");
        OsRegSetString(key, u"Long", std::u16string(300, u'x').c_str());
        OsRegSetDword(key, u"N", 5);
        char16_t out[8];
        // The size counts UTF-16 units in narrow mode too: 4 gives three Cyrillic letters and the
        // terminator.
        EXPECT_EQ(OsRegGetString(key, u"\u0418\u043c\u044f", 4, out), 3u);
        EXPECT_EQ(std::u16string(out), u"\u041f\u0440\u0438");
        uint32_t value = 0;
        EXPECT_EQ(OsRegGetDword(key, u"N", &value), 1u);
        EXPECT_EQ(value, 5u);
        OsRegCloseKey(key);
    }
    // In wide mode the same key holds the same text, under the user's root only.
    EXPECT_EQ(OsRegOpenKey(HOST_HKEY_LOCAL_MACHINE, u"Software\\\u0418\u0433\u0440\u0430", OS_REG_READ_ACCESS),
              nullptr);
    HHostRegKey key = OsRegOpenKey(HOST_HKEY_CURRENT_USER, u"Software\\\u0418\u0433\u0440\u0430", OS_REG_READ_ACCESS);
    ASSERT_NE(key, nullptr);
    // Larger than the 300 characters written, so a result of 259 can only come from what was
    // stored, not from a cut at this buffer.
    char16_t out[400];
    EXPECT_EQ(OsRegGetString(key, u"\u0418\u043c\u044f", 400, out), 6u);
    EXPECT_EQ(std::u16string(out), u"\u041f\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(OsRegGetString(key, u"Long", 400, out), 259u);   // the narrow text was cut at 259 bytes
    OsRegCloseKey(key);
}

TEST(OsRegDeathTest, NullArgumentsAssert)
{
    // This style runs the test program anew for each death check instead of carrying on in a
    // forked copy of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sanitizer report can also end the process with code 1, so the exit code alone would not
    // prove that the assert fired.
    const auto noSanitizer = ::testing::Not(::testing::HasSubstr("Sanitizer"));
    char16_t out[4];
    EXPECT_EXIT(OsRegCreateKey(nullptr, u"x", 0), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsRegOpenKey(HOST_HKEY_CURRENT_USER, nullptr, 0), ::testing::ExitedWithCode(1), noSanitizer);
    // Both getters accept a null key, as the first test shows, so it is the zero size here, and
    // the null value pointer on the next line, that must assert.
    EXPECT_EXIT(OsRegGetString(nullptr, u"x", 0, out), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsRegGetDword(nullptr, u"x", nullptr), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsRegDeleteKey(HOST_HKEY_CURRENT_USER, nullptr), ::testing::ExitedWithCode(1), noSanitizer);
}

} // namespace
