// The map and mission client's sub-store tests' kit (tournaments, feat
// boards, observed matches, download manifests): a recorder of their UI
// messages, a fixture with a fresh game-state context (optionally over a
// data archive of its own, the default archive for the scope) on the manual
// Host clock, and small helpers over the kits' recorded calls.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "Products/Kv/State/MsCli.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/MsCliKit.h"
#include "Products/Kv/State/Tests/StateKitMsgs.h"
#include "Products/Kv/State/Tests/StateTestKit.h"
#include "Products/Kv/Text/TextApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Records the sub-stores' UI messages: the record's words (the reminder's
// text pointer becomes 1 or 0 and its words are kept in text; the skill
// list's ids follow its count).
class CStoreRecorder : public IStateObserver {
public:
    CStoreRecorder() { StateMsgAddObserver(0x10000084, 0x1000015a, this); }
    ~CStoreRecorder() { StateMsgRemoveObserver(this); }
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        Msg msg {id, {}, {}};
        const auto* w = static_cast<const uint32_t*>(arg);
        switch (id) {
        case 0x1000010c:
        case 0x10000113:
        case 0x10000159: break;
        case 0x10000084:
        case 0x1000015a: msg.words.assign(w, w + 2); break;
        case 0x1000013a: {
            const auto* r = static_cast<const MsCliTournReminder*>(arg);
            msg.words = {r->text != nullptr ? 1u : 0u, r->style, r->id, r->timeLeft};
            if (r->text != nullptr)
                msg.text.assign(r->text, r->text + TextLength(r->text));
            break;
        }
        case 0x10000110: {
            const auto* r = static_cast<const MsCliManSkillArg*>(arg);
            msg.words.push_back(r->count);
            msg.words.insert(msg.words.end(), r->ids, r->ids + r->count);
            break;
        }
        default: return;
        }
        messages.push_back(std::move(msg));
    }
    struct Msg {
        uint32_t id;
        std::vector<uint32_t> words;
        std::vector<uint16_t> text;
    };
    std::vector<Msg> messages;
    std::vector<uint32_t> Ids() const { return StateKitIds(messages); }
    std::vector<Msg> Of(uint32_t id) const { return StateKitOf(messages, id); }
};

// Runs the map and mission client's handler of a sub-store message.
inline uint32_t MsCliStoreDispatch(uint32_t code, const void* record)
{
    using Handler = uint32_t (*)(const void*, void*);
    static const Handler kHandlers[] = {
        MsCliMsg357, MsCliMsg358, MsCliMsg359, MsCliMsg360, MsCliMsg361, MsCliMsg362,
        MsCliMsg363, MsCliMsg364, MsCliMsg365, MsCliMsg366, MsCliMsg367,
    };
    if (code >= 357 && code <= 367)
        return kHandlers[code - 357](record, nullptr);
    switch (code) {
    case 388: return MsCliMsg388(record, nullptr);
    case 389: return MsCliMsg389(record, nullptr);
    case 392: return MsCliMsg392(record, nullptr);
    case 393: return MsCliMsg393(record, nullptr);
    case 394: return MsCliMsg394(record, nullptr);
    case 398: return MsCliMsg398(record, nullptr);
    case 399: return MsCliMsg399(record, nullptr);
    case 400: return MsCliMsg400(record, nullptr);
    default: ADD_FAILURE() << "not a sub-store message: " << code; return 0;
    }
}

class MsCliStoreTest : public ::testing::Test {
protected:
    // withArchive: a data archive of the test's own is the default archive.
    void Start(bool withArchive)
    {
        g_msKit.Reset();
        g_itKit.Reset();
        g_stateKit.Reset();
        HostClockUseManual(10000000);
        if (withArchive) {
            std::random_device random;
            m_dir = std::filesystem::temp_directory_path() / ("kv-mscli-" + std::to_string(random()));
            std::filesystem::create_directories(m_dir);
            OpenArchive();
        }
        m_context = std::make_unique<CStateContext>();
    }
    void SetUp() override { Start(false); }
    void TearDown() override
    {
        m_context.reset();
        CloseArchive();
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
        HostClockUseSystem();
    }
    void OpenArchive()
    {
        uint32_t error = 0;
        m_archive = ArchiveOpen((m_dir / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
    }
    void CloseArchive()
    {
        if (m_archive == nullptr)
            return;
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        m_archive = nullptr;
    }
    // A new game-state context (the old one gone first), as at the next run.
    void NewContext()
    {
        m_context.reset();
        m_context = std::make_unique<CStateContext>();
    }

    MsCliContext* Ctx() { return MsCliCtx(); }

    // The kit's recorded calls that begin with prefix.
    static std::vector<std::string> Calls(const std::vector<std::string>& calls, const char* prefix)
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
    static std::vector<std::string> Ms(const char* prefix) { return Calls(g_msKit.calls, prefix); }
    static std::vector<std::string> Dn(const char* prefix) { return Calls(g_itKit.calls, prefix); }

    std::unique_ptr<CStateContext> m_context;
    std::filesystem::path m_dir;
    HArchive m_archive = nullptr;
};
