// The file-backed registry, with its files in a fresh config folder per test.
#include "Host/HostRegistry.h"

#include "HostFsTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME into the test's own folder, so the registry files start out absent and
// the user's real ones are not touched.
class HostRegistryTest : public HostFsTest {
protected:
    void SetUp() override
    {
        // The base class goes first because Path, used on the next line, belongs to it.
        HostFsTest::SetUp();
        config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    }
    void TearDown() override
    {
        // The switch holds for the whole process and one test turns it off; without the reset the
        // tests after it could not write the machine scope.
        HostRegSetMachineWritable(true);
        // Undone in the reverse order of SetUp: the variable first, then the folder it points
        // into.
        config_.reset();
        HostFsTest::TearDown();
    }

    std::string ReadFile(const std::string& name) const
    {
        // A missing file gives an empty string, which then fails the searches for its lines.
        std::ifstream in(Path("config/Kv/" + name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Creates a key with every right; fails the test when it cannot.
    HHostRegKey Create(HHostRegKey root, const char16_t* subkey)
    {
        // Starts as null, so after a failed call the caller gets null and not a stray value.
        HHostRegKey key = nullptr;
        EXPECT_EQ(HostRegCreateKeyExW(root, subkey, HOST_KEY_ALL_ACCESS, &key, nullptr), HOST_ERROR_SUCCESS);
        return key;
    }

    // Held by pointer so that the override can begin in SetUp and end in TearDown, not with the
    // life of the fixture.
    std::unique_ptr<ScopedEnv> config_;
};

TEST_F(HostRegistryTest, ValuesRoundTripWithWindowsSizeRules)
{
    uint32_t disposition = 0;
    HHostRegKey key = nullptr;
    ASSERT_EQ(HostRegCreateKeyExW(HOST_HKEY_CURRENT_USER, u"Software\\Kv", HOST_KEY_ALL_ACCESS, &key, &disposition),
              HOST_ERROR_SUCCESS);
    // The folder is fresh, so the key cannot have existed before.
    EXPECT_EQ(disposition, HOST_REG_CREATED_NEW_KEY);
    // The text mixes what a text file has to escape or encode: a backslash, quotes, a newline, an
    // accented letter and a character that takes two UTF-16 units. Sizes are in bytes, and sizeof
    // counts the terminating zero too.
    const char16_t text[] = u"C:\\Games \"Kv\"\n\u00e9\U0001F600";
    ASSERT_EQ(HostRegSetValueExW(key, u"Path", HOST_REG_SZ, text, sizeof text), HOST_ERROR_SUCCESS);
    const uint32_t number = 0x01020304;
    ASSERT_EQ(HostRegSetValueExW(key, u"Number", HOST_REG_DWORD, &number, 4), HOST_ERROR_SUCCESS);
    const unsigned char blob[] = {0, 1, 0xfe, 0xff};
    // A null name stands for the key's unnamed value, which is read back below with an empty name.
    ASSERT_EQ(HostRegSetValueExW(key, nullptr, HOST_REG_BINARY, blob, sizeof blob), HOST_ERROR_SUCCESS);
    ASSERT_EQ(HostRegCloseKey(key), HOST_ERROR_SUCCESS);

    // Key and value names are asked for in another case than they were written in, since lookups
    // ignore case.
    ASSERT_EQ(HostRegOpenKeyExW(HOST_HKEY_CURRENT_USER, u"SOFTWARE\\kv", HOST_KEY_READ, &key), HOST_ERROR_SUCCESS);
    uint32_t type = 0, size = 0;
    // Size only, then too small (size told, data untouched), then whole.
    EXPECT_EQ(HostRegQueryValueExW(key, u"path", &type, nullptr, &size), HOST_ERROR_SUCCESS);
    EXPECT_EQ(type, HOST_REG_SZ);
    EXPECT_EQ(size, sizeof text);
    // The 'z' is a marker: it must still be there after the call that finds the buffer too small.
    char16_t out[64] = {u'z'};
    // Four bytes hold two characters, far less than the text. The call then replaces size with the
    // number of bytes needed.
    size = 4;
    EXPECT_EQ(HostRegQueryValueExW(key, u"Path", &type, out, &size), HOST_ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(out[0], u'z');
    // size is both input and output, so it has to be set to the room available before each query
    // that passes a buffer.
    size = sizeof out;
    EXPECT_EQ(HostRegQueryValueExW(key, u"Path", &type, out, &size), HOST_ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(out), text);
    uint32_t value = 0;
    size = 4;
    EXPECT_EQ(HostRegQueryValueExW(key, u"NUMBER", &type, &value, &size), HOST_ERROR_SUCCESS);
    EXPECT_EQ(type, HOST_REG_DWORD);
    EXPECT_EQ(value, number);
    unsigned char got[8];
    size = sizeof got;
    EXPECT_EQ(HostRegQueryValueExW(key, u"", &type, got, &size), HOST_ERROR_SUCCESS);
    EXPECT_EQ(type, HOST_REG_BINARY);
    // Checked as fatal, since the comparison below reads size bytes from both arrays.
    ASSERT_EQ(size, sizeof blob);
    EXPECT_EQ(std::memcmp(got, blob, size), 0);
    EXPECT_EQ(HostRegQueryValueExW(key, u"Missing", &type, nullptr, &size), HOST_ERROR_FILE_NOT_FOUND);
    // A key opened for reading takes no writes.
    EXPECT_EQ(HostRegSetValueExW(key, u"x", HOST_REG_DWORD, &number, 4), HOST_ERROR_ACCESS_DENIED);
    EXPECT_EQ(HostRegCloseKey(key), HOST_ERROR_SUCCESS);
    EXPECT_EQ(HostRegCloseKey(key), HOST_ERROR_INVALID_HANDLE);   // closed
    // The predefined roots are not opened by the caller, yet closing one succeeds.
    EXPECT_EQ(HostRegCloseKey(HOST_HKEY_CURRENT_USER), HOST_ERROR_SUCCESS);

    // The user scope's file holds them in readable form; the machine's is untouched.
    const std::string file = ReadFile("user.reg");
    // The file keeps the spelling the key was created with, although it was later opened as
    // "SOFTWARE\kv". Backslashes are doubled.
    EXPECT_NE(file.find("key \"Software\\\\Kv\"\n"), std::string::npos) << file;
    // The number after the name is the value's type. Text is stored as UTF-8: the accented letter
    // takes two bytes, the emoji four. The terminating zero is not written out.
    EXPECT_NE(file.find("value \"Path\" 1 \"C:\\\\Games \\\"Kv\\\"\\n\xc3\xa9\xf0\x9f\x98\x80\"\n"), std::string::npos)
        << file;
    // A number is written as eight hex digits, highest first, not as its bytes lie in memory.
    EXPECT_NE(file.find("value \"Number\" 4 dword:01020304\n"), std::string::npos) << file;
    // Binary data is written byte by byte in its own order, here under the empty name.
    EXPECT_NE(file.find("value \"\" 3 hex:0001feff\n"), std::string::npos) << file;
    // Changes to the user scope must not create the machine scope's file.
    EXPECT_FALSE(fs::exists(Path("config/Kv/machine.reg")));
    // The file may be read and written by its owner and by nobody else.
    EXPECT_EQ(fs::status(Path("config/Kv/user.reg")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HostRegistryTest, FilesWrittenElsewhereAreReadAndBadLinesSkipped)
{
    // No registry call has been made yet in this test, so it creates the folder itself.
    fs::create_directories(Path("config/Kv"));
    // The bad lines are a name without a closing quote, a digit that is not hex, a number with too
    // few digits and plain garbage. "Odd" comes after them, so finding it shows that reading goes
    // on past a bad line.
    std::ofstream(Path("config/Kv/machine.reg")) << "KvRegistry 1\n"
                                                    "key \"Software\\\\Kv\"\n"
                                                    "value \"Good\" 1 \"yes\\u0001\"\n"
                                                    "value \"Broken \n"
                                                    "value \"BadHex\" 3 hex:0g\n"
                                                    "value \"Short\" 4 dword:12\n"
                                                    "garbage line\n"
                                                    "value \"Odd\" 1 hex:410042\n";
    HHostRegKey key = nullptr;
    // Leading, doubled and trailing backslashes in a path are ignored, so this opens Software\Kv.
    ASSERT_EQ(HostRegOpenKeyExW(HOST_HKEY_LOCAL_MACHINE, u"\\Software\\\\Kv\\", HOST_KEY_READ, &key),
              HOST_ERROR_SUCCESS);
    char16_t out[16];
    uint32_t type = 0, size = sizeof out;
    EXPECT_EQ(HostRegQueryValueExW(key, u"Good", &type, out, &size), HOST_ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(out), u"yes\u0001");
    // A skipped line leaves no value at all, not one with empty or partial data.
    for (const char16_t* name : {u"Broken ", u"BadHex", u"Short"})
        EXPECT_EQ(HostRegQueryValueExW(key, name, &type, nullptr, &size), HOST_ERROR_FILE_NOT_FOUND);
    // Data that is no well-formed string stays as it was stored.
    size = sizeof out;
    EXPECT_EQ(HostRegQueryValueExW(key, u"Odd", &type, out, &size), HOST_ERROR_SUCCESS);
    // The three bytes 41 00 42 are one and a half UTF-16 units. They come back as three bytes,
    // neither padded nor cut, though the type says string.
    EXPECT_EQ(size, 3u);
    HostRegCloseKey(key);
}

TEST_F(HostRegistryTest, MachineScopeRefusesWritesToNonAdministrators)
{
    // The key is made while the scope is still writable, so the refusals below cannot come from a
    // missing key.
    HHostRegKey key = Create(HOST_HKEY_LOCAL_MACHINE, u"Software\\Kv");
    const uint32_t one = 1;
    ASSERT_EQ(HostRegSetValueExW(key, u"Territory", HOST_REG_DWORD, &one, 4), HOST_ERROR_SUCCESS);
    HostRegCloseKey(key);

    HostRegSetMachineWritable(false);
    // A non-null filler: the failed call has to reset it to null.
    HHostRegKey refused = reinterpret_cast<HHostRegKey>(1);
    // Read access is all that is asked for, but the key would have to be made, and that is already
    // a write.
    EXPECT_EQ(HostRegCreateKeyExW(HOST_HKEY_LOCAL_MACHINE, u"Software\\New", HOST_KEY_READ, &refused, nullptr),
              HOST_ERROR_ACCESS_DENIED);
    EXPECT_EQ(refused, nullptr);
    // Asking for write rights is refused at the open, before any write is tried.
    EXPECT_EQ(HostRegOpenKeyExW(HOST_HKEY_LOCAL_MACHINE, u"Software\\Kv", HOST_KEY_ALL_ACCESS, &refused),
              HOST_ERROR_ACCESS_DENIED);
    EXPECT_EQ(HostRegSetValueExW(HOST_HKEY_LOCAL_MACHINE, u"x", HOST_REG_DWORD, &one, 4), HOST_ERROR_ACCESS_DENIED);
    EXPECT_EQ(HostRegDeleteKeyW(HOST_HKEY_LOCAL_MACHINE, u"Software\\Kv"), HOST_ERROR_ACCESS_DENIED);
    // Reading still works, and the user's scope is writable.
    uint32_t disposition = 0;
    // For a key that exists, create works as open. With read rights it therefore succeeds where
    // the new key above was refused.
    ASSERT_EQ(HostRegCreateKeyExW(HOST_HKEY_LOCAL_MACHINE, u"Software\\Kv", HOST_KEY_READ, &key, &disposition),
              HOST_ERROR_SUCCESS);
    EXPECT_EQ(disposition, HOST_REG_OPENED_EXISTING_KEY);
    uint32_t value = 0, size = 4;
    EXPECT_EQ(HostRegQueryValueExW(key, u"Territory", nullptr, &value, &size), HOST_ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(HostRegSetValueExW(key, u"Territory", HOST_REG_DWORD, &one, 4), HOST_ERROR_ACCESS_DENIED);
    HostRegCloseKey(key);
    key = Create(HOST_HKEY_CURRENT_USER, u"Software\\Kv");
    EXPECT_NE(key, nullptr);
    HostRegCloseKey(key);
}

TEST_F(HostRegistryTest, DeletingKeysAndValues)
{
    // Creating A\B makes A as well. The handle to B stays open so the test can see what becomes of
    // it once the key is deleted.
    HHostRegKey parent = Create(HOST_HKEY_CURRENT_USER, u"A\\B");
    // Closing the handle at once leaves the key itself in place.
    HostRegCloseKey(Create(HOST_HKEY_CURRENT_USER, u"A\\B\\C"));
    const uint32_t one = 1;
    ASSERT_EQ(HostRegSetValueExW(parent, u"v", HOST_REG_DWORD, &one, 4), HOST_ERROR_SUCCESS);
    // The value was set as "v": deleting ignores case too.
    EXPECT_EQ(HostRegDeleteValueW(parent, u"V"), HOST_ERROR_SUCCESS);
    EXPECT_EQ(HostRegDeleteValueW(parent, u"v"), HOST_ERROR_FILE_NOT_FOUND);
    // A key with a subkey stays; its parents were made with it.
    EXPECT_EQ(HostRegDeleteKeyW(HOST_HKEY_CURRENT_USER, u"A\\B"), HOST_ERROR_ACCESS_DENIED);
    // Keys have to be deleted from the bottom up, so C goes before B can.
    EXPECT_EQ(HostRegDeleteKeyW(HOST_HKEY_CURRENT_USER, u"A\\B\\C"), HOST_ERROR_SUCCESS);
    EXPECT_EQ(HostRegDeleteKeyW(HOST_HKEY_CURRENT_USER, u"A\\B\\C"), HOST_ERROR_FILE_NOT_FOUND);
    // An empty subkey means the key the handle names, here B, which has no subkeys left.
    EXPECT_EQ(HostRegDeleteKeyW(parent, u""), HOST_ERROR_SUCCESS);
    // The open handle now names a deleted key.
    EXPECT_EQ(HostRegSetValueExW(parent, u"v", HOST_REG_DWORD, &one, 4), HOST_ERROR_KEY_DELETED);
    uint32_t size = 0;
    // The error differs from the one for a missing value, so a caller can tell that the whole key
    // is gone.
    EXPECT_EQ(HostRegQueryValueExW(parent, u"v", nullptr, nullptr, &size), HOST_ERROR_KEY_DELETED);
    HostRegCloseKey(parent);
    HHostRegKey key = nullptr;
    EXPECT_EQ(HostRegOpenKeyExW(HOST_HKEY_CURRENT_USER, u"A\\B", HOST_KEY_READ, &key), HOST_ERROR_FILE_NOT_FOUND);
    // Deleting B does not take its parent along, even though A was made just to hold it.
    EXPECT_EQ(HostRegOpenKeyExW(HOST_HKEY_CURRENT_USER, u"A", HOST_KEY_READ, &key), HOST_ERROR_SUCCESS);
    HostRegCloseKey(key);
    EXPECT_EQ(HostRegOpenKeyExW(nullptr, u"A", HOST_KEY_READ, &key), HOST_ERROR_INVALID_HANDLE);
}

TEST_F(HostRegistryTest, NarrowCallsUseTheAnsiCodePage)
{
    // The byte strings below have meaning under this code page alone: in 1251 the byte c8 is
    // U+0418. It must be set before the first narrow call.
    ASSERT_TRUE(HostSetAcp(HOST_CP_1251));
    HHostRegKey key = nullptr;
    ASSERT_EQ(HostRegCreateKeyExA(HOST_HKEY_CURRENT_USER, "\xc8\xe3\xf0\xe0", HOST_KEY_ALL_ACCESS, &key, nullptr),
              HOST_ERROR_SUCCESS);
    const char text[] = "\xcf\xf0\xe8\xe2\xe5\xf2";   // "Privet" in Cyrillic
    // sizeof text is 7: six letters of one byte each and the terminating zero.
    ASSERT_EQ(HostRegSetValueExA(key, "\xc8\xec\xff", HOST_REG_SZ, text, sizeof text), HOST_ERROR_SUCCESS);
    HostRegCloseKey(key);
    // Stored as wide text under the wide names.
    ASSERT_EQ(HostRegOpenKeyExW(HOST_HKEY_CURRENT_USER, u"\u0418\u0433\u0440\u0430", HOST_KEY_READ, &key),
              HOST_ERROR_SUCCESS);
    char16_t wide[16];
    uint32_t size = sizeof wide;
    // The same text takes 14 bytes when wide, which fits the 32 bytes of the buffer.
    ASSERT_EQ(HostRegQueryValueExW(key, u"\u0418\u043c\u044f", nullptr, wide, &size), HOST_ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"\u041f\u0440\u0438\u0432\u0435\u0442");
    // The narrow query sizes the text in bytes of the code page.
    char narrow[16];
    size = 0;
    uint32_t type = 0;
    EXPECT_EQ(HostRegQueryValueExA(key, "\xc8\xec\xff", &type, nullptr, &size), HOST_ERROR_SUCCESS);
    // 7 bytes, not the 14 of the stored wide text: a caller can size its narrow buffer from this
    // answer.
    EXPECT_EQ(size, 7u);
    size = sizeof narrow;
    EXPECT_EQ(HostRegQueryValueExA(key, "\xc8\xec\xff", &type, narrow, &size), HOST_ERROR_SUCCESS);
    EXPECT_STREQ(narrow, text);
    // Windows 9x has only the narrow calls.
    HostSetVersion(HOST_VERSION_WIN98);
    EXPECT_EQ(HostRegQueryValueExW(key, u"\u0418\u043c\u044f", nullptr, nullptr, &size),
              HOST_ERROR_CALL_NOT_IMPLEMENTED);
    // The key was opened before the version changed, and its handle still works for the narrow
    // calls.
    EXPECT_EQ(HostRegQueryValueExA(key, "\xc8\xec\xff", nullptr, nullptr, &size), HOST_ERROR_SUCCESS);
    HostRegCloseKey(key);
}

TEST_F(HostRegistryTest, ConcurrentProcessesLoseNoChange)
{
    // The key exists before the fork, so both processes can open it at once and compete over the
    // values alone.
    HostRegCloseKey(Create(HOST_HKEY_CURRENT_USER, u"Shared"));
    // Reports through its result and not through test macros: a failure noted in the child's
    // memory would never reach the parent.
    auto writeValues = [](const char16_t* prefix) {
        HHostRegKey key = nullptr;
        if (HostRegOpenKeyExW(HOST_HKEY_CURRENT_USER, u"Shared", HOST_KEY_ALL_ACCESS, &key) != HOST_ERROR_SUCCESS)
            return false;
        bool ok = true;
        for (uint32_t i = 0; i < 10; ++i) {
            const std::u16string name = std::u16string(prefix) + char16_t(u'0' + i);
            // Goes on after a failed write but remembers it. The names run from "child0" to
            // "child9" and from "parent0" to "parent9".
            ok &= HostRegSetValueExW(key, name.c_str(), HOST_REG_DWORD, &i, 4) == HOST_ERROR_SUCCESS;
        }
        HostRegCloseKey(key);
        return ok;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child on the spot. A normal return would run the rest of the test and
    // TearDown there too, while the parent still uses the folder.
    if (child == 0)
        _exit(writeValues(u"child") ? 0 : 1);
    // Runs while the child writes to the same file. A registry that saved an outdated copy of the
    // whole file would drop values of the other process.
    EXPECT_TRUE(writeValues(u"parent"));
    int status = 0;
    // The child must have ended before the values are checked, or some might not be written yet.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HHostRegKey key = Create(HOST_HKEY_CURRENT_USER, u"Shared");
    for (const char16_t* prefix : {u"child", u"parent"}) {
        for (uint32_t i = 0; i < 10; ++i) {
            const std::u16string name = std::u16string(prefix) + char16_t(u'0' + i);
            // 99 lies outside the written range of 0 to 9, so a query that leaves value alone is
            // noticed.
            uint32_t value = 99, size = 4;
            EXPECT_EQ(HostRegQueryValueExW(key, name.c_str(), nullptr, &value, &size), HOST_ERROR_SUCCESS);
            EXPECT_EQ(value, i);
        }
    }
    HostRegCloseKey(key);
}

} // namespace
