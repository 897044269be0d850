// The shared set-up of the model end-to-end tests: the archive written once
// per run by set_fixtures.py and made the default archive, a device on the
// recording back end with a camera, the release effect set, and a renderer
// that returns the decoded draw records of a graphics model.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrView.h"
#include "Engine/Gr/Tests/DdiRecorder.h"
#include "Engine/Gr/grint.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlTex.h"
#include "TestSupport/KvTest.h"

namespace mdle2e {

using mdldev::Encoded;

// The log lines a test collected with LogSink (added with LogAddSink), and
// how many of them contain part.
inline std::vector<std::u16string>& LogLines() {
    static std::vector<std::u16string> lines;
    return lines;
}
inline void LogSink(int32_t, const char16_t* text) { LogLines().emplace_back(text); }
inline uint32_t LoggedCount(const std::u16string& part) {
    uint32_t n = 0;
    for (const std::u16string& line : LogLines())
        n += line.find(part) != std::u16string::npos ? 1 : 0;
    return n;
}

// One decoded record: its name and fields.
struct Rec {
    std::string name;
    std::map<std::string, std::string> f;
    uint32_t U(const std::string& key) const { return uint32_t(std::stoul(f.at(key), nullptr, 0)); }
    uint32_t X(const std::string& key) const { return uint32_t(std::stoul(f.at(key), nullptr, 16)); }
};

class Fixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Folder().empty())
            return;
        char pattern[] = "/tmp/kv-mdl-e2e-XXXXXX";
        const char* const dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Folder() = dir;
        const std::string command = std::string("python3 ") + KV_SOURCE_DIR + "/Engine/Model/E2E/set_fixtures.py " +
                                    Folder() + " " + KV_KVIMG + " " + KV_KVARC;
        ASSERT_EQ(KvRunCommand(command), 0) << command;
    }
    static std::string& Folder() {
        static std::string folder;
        return folder;
    }

    void SetUp() override {
        ddirec::Reset();
        uint32_t error = 0;
        const std::string path = Folder() + "/Kv.dat";
        archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_NE(archive_, nullptr) << error;
        ArchiveSetDefault(archive_);
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        for (uint32_t stack = 0; stack < GR_STACKS; ++stack)
            GrTransIdentity(stack);
        GrTransLookAt(GR_STACK_VIEW, {0, -20, 0}, {0, 0, 0}, {0, 0, 1});
        const GrRectF rect = {-100, -100, 100, 100};
        GrTransFrustum(GR_STACK_PROJECTION, &rect, 100);
        ModelEffectsLoad(MDL_EFFECTS_FILE_ID, nullptr);
    }
    void TearDown() override {
        MdlTexFreeIdleSets();
        ModelEffectsLoad(0, nullptr);
        ModelCacheFlush();
        GrDeviceFlush(device_);
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        ddirec::Reset();
    }

    // Renders the models and returns the records of the draw batches,
    // decoded by ddi.py; services_ is the copied service table.
    std::vector<Rec> Render(std::vector<HGrModel> models) {
        GrModelsAttachView(uint32_t(models.size()), models.data());
        ddirec::Reset();
        GrDeviceRender(device_, uint32_t(models.size()), models.data(), 0);
        GrDeviceFlush(device_);
        services_ = nullptr;
        for (const ddirec::Call& call : ddirec::Calls())
            services_ = services_ ? services_ : ddirec::Services(call.backEnd, call.slot);
        EXPECT_NE(services_, nullptr);
        std::vector<Rec> records;
        for (const std::string& line : ddirec::Decode()) {
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
            if (line.rfind("    ", 0) != 0)
                continue;
            std::istringstream words(line);
            Rec rec;
            words >> rec.name;
            for (std::string w; words >> w;)
                if (w.find('=') != std::string::npos)
                    rec.f[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
            records.push_back(rec);
        }
        return records;
    }

    // The archive ids (names: engine texture id -> id; 0 for others) of
    // the textures of a collage, read through service entry 0.
    std::vector<uint32_t> CollageTextures(uint32_t collage, const std::map<uint32_t, uint32_t>& names) const {
        uint32_t count = 0;
        const uint32_t* ids = nullptr;
        services_->collageGetTextureIds(collage, &count, &ids);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(names.count(ids[i]) ? names.at(ids[i]) : 0);
        return out;
    }

    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
    const GrDdiServiceTable* services_ = nullptr;
};

}  // namespace mdle2e
