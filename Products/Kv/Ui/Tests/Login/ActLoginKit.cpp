// The fixture and fakes of ActLoginKit.h.
#include "Products/Kv/Ui/Tests/Login/ActLoginKit.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

namespace fs = std::filesystem;

namespace {

void Record(const char* fn, std::vector<std::string> args) { UiKitSessionCalls().push_back({fn, std::move(args)}); }

std::vector<ActHeard> g_heard;

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Lower codes are swallowed without a record, so the tests' counts cover codes 6 and up
        // only.
        if (n->code < 6) return 0;
        ActHeard h{n->childId, n->code, n->arg, {}, 0, 0};
        // Child id and code together decide whether the argument is a pointer. Code 6 from the
        // licence dialog, child 10, carries a plain number such as 23, which must not be
        // dereferenced.
        const bool login = n->childId == 11 && n->code == ACT_DLG_LOGIN_NOTIFY_DONE;
        const bool text = (n->childId == 12 && n->code == 7) || (n->childId == 15 && n->code == 6);
        if (login && n->arg != 0) {
            const auto* done = reinterpret_cast<const ActDlgLoginDone*>(n->arg);
            h.loginResult = done->result->result;
            h.accountState = done->accountState;
        } else if (text && n->arg != 0) {
            h.text = reinterpret_cast<const char16_t*>(n->arg);
        }
        g_heard.push_back(h);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

ActLoginFakes& ActFakes()
{
    // Allocated once and not deleted, so references stay valid to the end of the process; SetUp
    // resets it by assignment.
    static ActLoginFakes* f = new ActLoginFakes();
    return *f;
}

std::vector<ActHeard>& ActLoginTest::Heard() { return g_heard; }

void ActLoginTest::SetUp()
{
    dir = fs::temp_directory_path() / ("kv_actlogin_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an earlier run may have left, so that tests of a missing file do not find one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The default archive is set before the main context exists.
    archive = ArchiveOpen((dir / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    // A failed assertion ends SetUp here and skips the test body, but TearDown still runs, hence
    // its null check.
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    ActFakes() = ActLoginFakes{};
    ActFakes().userDir = (dir / "user").u16string();
    g_heard.clear();
    UiFrontTest::SetUp();
    PrefInitialize();
}

void ActLoginTest::TearDown()
{
    UiFrontTest::TearDown();
    // The default is cleared before the handle closes so that it does not name a closed archive,
    // and the directory goes last, once its file is closed.
    ArchiveSetDefault(nullptr);
    if (archive != nullptr) HandleClose(archive);
    archive = nullptr;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

HFrame ActLoginTest::Parent()
{
    g_heard.clear();
    return FrCreate(0, FR_STYLE_FILL, 50, ParentProc, 0, u"LoginParent");
}

void ActLoginTest::WriteFile(uint32_t id, const std::vector<uint8_t>& bytes)
{
    const HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

void ActLoginTest::WriteText(uint32_t id, const std::u16string& text)
{
    // The mark and the characters are low byte first: u'A' becomes 41 00. An empty text leaves a
    // file of two bytes.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (const char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    WriteFile(id, bytes);
}

void ActLoginTest::DeleteFile(uint32_t id) { ArchiveFileDelete(archive, id); }

std::u16string ActDisplayText(HFrame text)
{
    TArray<char16_t> chars;
    CtlTextGetDisplayText(text, &chars);
    std::u16string out;
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
    return out;
}

// The fakes ----------------------------------------------------------------------------------

uint32_t TextGetLanguage() { return ActFakes().language; }

const char16_t* ParamGetString(uint32_t slot)
{
    const auto found = ActFakes().params.find(slot);
    return found != ActFakes().params.end() ? found->second.c_str() : nullptr;
}

void InGetUserDir(char16_t* out, uint32_t n)
{
    const std::u16string& d = ActFakes().userDir;
    // Leaves room for the terminator: five characters with n = 4 copy three and end with a zero.
    const size_t count = d.size() < n ? d.size() : n - 1;
    std::memcpy(out, d.data(), count * 2);
    out[count] = 0;
}

const char16_t* CharCliGetOwnName() { return ActFakes().currentName.c_str(); }

void FriendClearTable() { Record("FriendClearTable", {}); }
void SndStopAll(uint32_t fadeMs) { Record("SndStopAll", {std::to_string(fadeMs)}); }
void DiagRun(const char16_t* path) { Record("DiagRun", {UiKitArgText(path)}); }
const char16_t* DiagGetLogFileName() { return u"NetworkDiag.log"; }

uint32_t GmCtlSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Naming the base class here is what gives FrCallBaseProc below a procedure to pass the other
    // messages to.
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (record->message == GM_CTL_SELECTION_MSG_HOVER || record->message == GM_CTL_SELECTION_MSG_SELECTED) {
        ActFakes().selectionMsgs.push_back({record->message, arg});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
// The preferences' store of the account block goes to the character client.
void CharCliSendPrefsBlock(uint32_t, const void*) {}
