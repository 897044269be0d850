// The installer's tests: the module initialised once with the English
// texts, and a fixture whose home, data, config and documents folders are a
// fresh temporary folder, with the Host's switches restored afterwards.
#pragma once

#include "Base/platform/OsAnsi.h"
#include "Base/platform/OsReg.h"
#include "Host/HostDialog.h"
#include "Host/HostFile.h"
#include "Host/HostGameExplorer.h"
#include "Host/HostRegistry.h"
#include "Host/HostText.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/InStep.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace intest {

namespace fs = std::filesystem;

// The position in the array is the text's IN_TEXT_ index, so entries must keep the order of those
// constants. The space message takes the required megabytes first, then the available ones.
inline const char* const kTexts[IN_TEXT_COUNT] = {
    "Kavrenth",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Kavrenth Web Site",
    "Kavrenth Support Web Site",
    "https://www.example.com/",
    "https://www.example.com/support/support.html",
    "Not enough space.\n    Required:  %u MB\n    Available: %u MB\n",
    "Uninstall Successful",
};

// In the text form the first three fields are read backwards: 78 56 34 12 becomes 12345678, BC 9A
// becomes 9ABC and F0 DE becomes DEF0. The last eight bytes keep their order.
inline const uint8_t kGuid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// InCoreInit asserts when called twice, but SetUp runs for each test in the same process, so the
// static flag lets only the first call through.
inline void InitOnce()
{
    static bool done = false;
    if (!done) {
        InCoreInit(kTexts, kGuid);
        done = true;
    }
}

// Binary mode keeps CR LF and signature bytes intact. A file that cannot be opened gives an empty
// string, not an error.
inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A registry string value, "<missing>" when the key or value is absent.
inline std::u16string RegString(HHostRegKey root, const char16_t* key, const char16_t* name)
{
    HHostRegKey open = OsRegOpenKey(root, key, HOST_KEY_READ);
    if (open == nullptr)
        return u"<missing>";
    char16_t text[512];
    uint32_t type = 0;
    // The size is in bytes, not characters. A value of another type, or one the query fails on,
    // also counts as missing.
    uint32_t size = sizeof text;
    const uint32_t error = HostRegQueryValueExW(open, name, &type, text, &size);
    OsRegCloseKey(open);
    return error == 0 && type == HOST_REG_SZ ? std::u16string(text) : u"<missing>";
}

inline bool RegKeyExists(HHostRegKey root, const char16_t* key)
{
    HHostRegKey open = OsRegOpenKey(root, key, HOST_KEY_READ);
    OsRegCloseKey(open);
    // Only compared with null; the handle is already closed.
    return open != nullptr;
}

class InTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitOnce();
        root = fs::temp_directory_path() / ("kv-in-" + std::to_string(std::random_device{}()));
        // Just "home" is created; the data and config folders do not exist until the tested code
        // makes them.
        fs::create_directories(root / "home");
        env.emplace_back(std::make_unique<KvScopedEnv>("HOME", (root / "home").c_str()));
        env.emplace_back(std::make_unique<KvScopedEnv>("XDG_DATA_HOME", (root / "data").c_str()));
        env.emplace_back(std::make_unique<KvScopedEnv>("XDG_CONFIG_HOME", (root / "config").c_str()));
        saved = fs::current_path();
    }
    void TearDown() override
    {
        // Leaves root before it is deleted, as a test may have made it the working folder.
        fs::current_path(saved);
        HostRegSetMachineWritable(true);
        HostGameExplorerSetPresent(false);
        HostSetMediaCenter(false);
        HostFileSetWriteFailure(0);
        HostDialogScriptClear();
        HostDialogSetCreateFailure(false);
        SetVersion(HOST_VERSION_DEFAULT);
        // A negative number ends the fixed free-space figure.
        InTestSetFreeBytes(-1);
        env.clear();
        // Clean-up errors are swallowed so that they cannot throw out of TearDown.
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    // Both modules are initialised again after the change, so that they work with the new version.
    static void SetVersion(uint32_t word)
    {
        HostSetVersion(word);
        OsAnsiInit();
        OsRegInit();
    }

    fs::path root;
    fs::path saved;
    std::vector<std::unique_ptr<KvScopedEnv>> env;
};

} // namespace intest
