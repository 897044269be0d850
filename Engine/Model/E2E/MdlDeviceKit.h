// What the end-to-end tests on the headless device share: the archive name
// of a file id, the log on the test's output and the software device's
// environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace mdldev {

// The two-character archive name of a file id.
inline std::u16string Encoded(uint32_t id) {
    std::u16string name;
    name.push_back(char16_t((id - 1) % 65280 + 256));
    name.push_back(char16_t((id - 1) / 65280 + 256));
    return name;
}

// Runs a command line as std::system does (a python3 script by the test
// program's oracle runner).
inline int Shell(const std::string& command) { return KvRunCommand(command); }

// The log lines go to the test's output.
inline void LogOnStderr(int32_t, const char16_t* text) {
    std::string line;
    for (const char16_t* c = text; *c; ++c)
        line.push_back(*c < 128 ? char(*c) : '?');
    std::fprintf(stderr, "%s\n", line.c_str());
}

// No desktop: the headless Host on Mesa's software rasteriser, with every
// device fault failing the test; the log on the test's output (the caller
// removes LogOnStderr when it ends).
inline void UseHeadlessDevice() {
    KvUseHeadlessGl("");
    HostGfxTestSetStrict(true);
    LogAddSink(LogOnStderr);
}

// The folders the fixture writers wrote, by key, kept until the test
// program ends: a writer writes the same files for the same key, so it runs
// once a program instead of once a case.
struct FixtureFolders {
    std::map<std::string, std::string> written;
    pid_t owner = getpid();   // a forked child leaves them to its parent
    ~FixtureFolders() {
        if (getpid() != owner)
            return;
        for (const auto& entry : written) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.second, ignored);
        }
    }
};
inline FixtureFolders& WrittenFixtures() {
    static FixtureFolders folders;
    return folders;
}

// Gives the caller a new folder under /tmp named after prefix holding what
// write(folder) writes for key: write runs into a folder of its own the first
// time the program asks for key (it answers whether it succeeded); later
// calls copy what it wrote, so each case may change or remove its own files.
// The caller removes *folder. A failed write fails the test and is tried
// again by the next call.
inline void MakeFixtureFolder(const std::string& prefix, const std::string& key,
                              const std::function<bool(const std::string&)>& write, std::string* folder) {
    std::map<std::string, std::string>& written = WrittenFixtures().written;
    if (!written.count(key)) {
        std::string pattern = "/tmp/" + prefix + "-written-XXXXXX";
        const char* const dir = mkdtemp(pattern.data());
        ASSERT_NE(dir, nullptr);
        if (!write(dir)) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
            FAIL() << "writing the fixture " << key << " failed";
        }
        written[key] = dir;
    }
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    const char* const dir = mkdtemp(pattern.data());
    ASSERT_NE(dir, nullptr);
    *folder = dir;
    std::error_code copied;
    std::filesystem::copy(written[key], *folder, std::filesystem::copy_options::recursive, copied);
    ASSERT_FALSE(copied) << "copying " << written[key] << ": " << copied.message();
}

// Runs a fixture script (python3 SCRIPT FOLDER KVIMG KVARC) into a new folder
// under /tmp named after prefix, then opens the Kv.dat it wrote and makes it
// the default archive (opened with flags). The caller removes the folder and
// closes the archive. The script runs the first time only; later calls with
// the same script and tools get a new folder holding a copy of what it
// wrote, so each case may change or remove its own files.
inline void MakeFixtureArchive(const std::string& prefix, const std::string& script, const std::string& tools,
                               std::string* folder, HArchive* archive, uint32_t flags = FILE_OPEN_READ) {
    ASSERT_NO_FATAL_FAILURE(MakeFixtureFolder(
        prefix, "python3 " + script + " FOLDER " + tools,
        [&](const std::string& dir) { return Shell("python3 " + script + " " + dir + " " + tools) == 0; },
        folder));
    uint32_t error = 0;
    const std::string path = *folder + "/Kv.dat";
    *archive = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), flags, &error, nullptr);
    ASSERT_NE(*archive, nullptr) << error;
    ArchiveSetDefault(*archive);
}

// A Direct3D 9 device whose back buffer is width by height.
inline void MakeDevice(uint32_t width, uint32_t height, HGrDevice* device) {
    *device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
    ASSERT_NE(*device, nullptr);
    GrDeviceSetState(*device, 2, GR_STATE_WIDTH, width);
    GrDeviceSetState(*device, 2, GR_STATE_HEIGHT, height);
    GrDeviceSelectStateSet(*device, 2);
    GrDeviceValidate(*device);
}

// Captures the back buffer (width by height, ARGB 8888), ends the frame and
// writes the pixels to path for a numpy model to read; returns path.
inline std::string CaptureToFile(HGrDevice device, uint32_t width, uint32_t height, const std::string& path) {
    const ImgSize size = {width, height};
    std::vector<uint8_t> argb(size_t(width) * height * 4);
    GrDeviceCaptureBackBuffer(device, IMG_FORMAT_ARGB_8888, &size, argb.data());
    GrDeviceEndFrame(device);
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        EXPECT_EQ(std::fwrite(argb.data(), 1, argb.size(), f), argb.size());
        std::fclose(f);
    }
    return path;
}

}  // namespace mdldev
