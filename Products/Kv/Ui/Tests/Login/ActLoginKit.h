// The login dialogs' fixture: the front end's kit (framework, session and
// neighbour fakes) with the fakes below, a parent that records its
// children's notifications, and an archive of the test's own files for the
// licence texts and the message of the day.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"

// The fakes' answers beyond the kit's.
struct ActLoginFakes {
    uint32_t language = 0;                         // TextGetLanguage
    std::map<uint32_t, std::u16string> params;     // ParamGetString
    std::u16string userDir;                        // InGetUserDir
    std::u16string currentName;                    // CharCliGetOwnName (empty: none)
    std::vector<std::pair<uint32_t, uintptr_t>> selectionMsgs;   // GmCtlSelectionProc's messages 64 and 65
};
ActLoginFakes& ActFakes();

// One notification the parent heard, with what its argument pointed at.
struct ActHeard {
    int32_t childId;
    uint32_t code;
    uintptr_t arg;
    std::u16string text;        // the text of notifications that carry one (matrix 7, choice 6)
    uint32_t loginResult = 0;   // login notification 6: the record's code and the account state
    uint32_t accountState = 0;
};

class ActLoginTest : public UiFrontTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new parent (fills the screen) whose notifications go to Heard.
    HFrame Parent();
    // Writes a file of the archive (UTF-16 with the byte-order mark for text).
    void WriteFile(uint32_t id, const std::vector<uint8_t>& bytes);
    void WriteText(uint32_t id, const std::u16string& text);
    void DeleteFile(uint32_t id);

    static std::vector<ActHeard>& Heard();

    std::filesystem::path dir;
    HArchive archive = nullptr;
};

// The display text of a text control (engine text or marked-up text).
std::u16string ActDisplayText(HFrame text);
