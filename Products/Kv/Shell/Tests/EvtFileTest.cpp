// Playback files: a missing file, a file without the header and a file of
// another build end the process with the message naming the file.
#include "Products/Kv/Shell/EvtFile.h"

#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtRec.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path WriteTemp(const std::string& name, const std::string& bytes)
{
    const fs::path dir = fs::temp_directory_path() / ("kv-evtfile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
}

std::string Header(uint32_t build)
{
    std::string out = "rtve";
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(build >> (8 * i));
    return out;
}

void AttachTo(const fs::path& path)
{
    int dummy = 0;
    IEvtPlayer* player = EvtFilePlayerCreate(path.u16string().c_str());
    player->Attach(nullptr, reinterpret_cast<CEvtContext*>(&dummy));
    player->Destroy();
}

TEST(EvtFileDeathTest, BadFilesAreRefusedWithTheirMessages)
{
    const fs::path foreign = WriteTemp("foreign.rtve", Header(36201) + std::string("\x21\x00", 2));
    KV_EXPECT_ASSERTS("EvtFile\\.cpp", "Incorrect build id for playback file '.*foreign\\.rtve': found 36201, expected 36202",
                      AttachTo(foreign));
    const fs::path headless = WriteTemp("headless.rtve", "rtv");
    KV_EXPECT_ASSERTS("EvtFile\\.cpp", "Invalid playback file '.*headless\\.rtve'", AttachTo(headless));
    const fs::path wrongMagic = WriteTemp("magic.rtve", "evtr" + Header(EVT_REC_BUILD).substr(4));
    KV_EXPECT_ASSERTS("EvtFile\\.cpp", "Invalid playback file '.*magic\\.rtve'", AttachTo(wrongMagic));
    KV_EXPECT_ASSERTS("EvtFile\\.cpp", "Failed to open playback file '.*missing\\.rtve'",
                      AttachTo(foreign.parent_path() / "missing.rtve"));
    fs::remove_all(foreign.parent_path());
}

TEST(EvtFileTest, AGoodHeaderAttaches)
{
    const fs::path good = WriteTemp("good.rtve", Header(EVT_REC_BUILD));
    AttachTo(good);   // nothing to feed yet: attaching alone must not fail
    fs::remove_all(good.parent_path());
}

}  // namespace
