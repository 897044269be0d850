// The interface broadcast table (FrUiMsgTable.h) and its typed helpers: one
// entry per id, the helpers' words on the real broadcast path, and a scan of
// the program's sources for broadcasts and reads that bypass the table.
// What the compiler refuses (a record of another type, a value for a record,
// a word past a record, an id outside the table, a second meaning for an id)
// is checked by the ui_msg_misuse tests (Tests/Misuse).
#include "Engine/Controls/FrUiMsg.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/FrRecorder.h"
#include "Products/Kv/Shell/Pref.h"

namespace {

std::string Hex(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

// The table --------------------------------------------------------------------------------

TEST(FrUiMsgTable, ListsEveryIdOnceInIdOrderWithOneArgumentAndReplyType)
{
    std::set<std::string> names;
    uint32_t previous = 0;
    for (const FrUiMsgEntry& e : kFrUiMsgEntries) {
        SCOPED_TRACE(Hex(e.id) + " " + e.name + " " + e.arg + " " + e.out);
        EXPECT_GE(e.id, uint32_t(FR_MSG_UI));
        // Strictly increasing: no id has a second entry.
        EXPECT_GT(e.id, previous);
        previous = e.id;
        EXPECT_TRUE(names.insert(e.name).second) << "a second entry of the name";
        EXPECT_GT(std::strlen(e.arg), 0u);
        EXPECT_GT(std::strlen(e.out), 0u);
        EXPECT_EQ(FrUiMsgFind(e.id), &e);
    }
    for (const FrUiMsgAlias& a : kFrUiMsgAliases) {
        SCOPED_TRACE(a.name);
        EXPECT_TRUE(names.insert(a.name).second) << "an alias with an entry's or another alias's name";
        EXPECT_NE(FrUiMsgFind(a.id), nullptr) << "an alias of no entry";
    }
    EXPECT_EQ(FrUiMsgFind(FR_MSG_UI), nullptr);
    // The meanings that shared an id keep apart: the own agent's command
    // reads as the avatar record, message 49's texts and the long NPC
    // text have their own ids.
    EXPECT_EQ(UI_MSG_OWN_AGENT_COMMAND, AV_MSG_CHAR_CREATED);
    EXPECT_STREQ(FrUiMsgFind(AV_MSG_CHAR_CREATED)->arg, "FrUiWords<1>");
    EXPECT_NE(UI_MSG_TEXT_49, UI_MSG_CENTRE_TEXT);
    EXPECT_NE(GDCLI_UI_LONG_TEXT, UI_MSG_DIALOG_TEXT);
}

// The helpers on the real broadcast path ---------------------------------------------------

class FrUiMsgHelpers : public FrTest {
protected:
    void SetUp() override
    {
        FrTest::SetUp();
        frame = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
        for (const uint32_t id : {UI_MSG_TOTAL, UI_MSG_SELECT_AGENT, UI_MSG_SELECT_PLAYER, UI_MSG_OPEN_URL,
                                  UI_MSG_HOLD_MODIFIER, PREF_MSG_FLAG})
            FrRegisterMsg(frame, id);
        Rec(0).handler = [this](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
            Receive(r->message, arg, out);
            return std::nullopt;
        };
    }
    void TearDown() override
    {
        Rec(0).handler = nullptr;
        FrTest::TearDown();
    }
    // Each consumer reads its message as the table types it.
    void Receive(uint32_t id, uintptr_t arg, void* out)
    {
        switch (id) {
        case UI_MSG_TOTAL: heard.push_back({id, FrUiArg<UI_MSG_TOTAL>(arg)}); break;
        case UI_MSG_SELECT_AGENT:
        case UI_MSG_SELECT_PLAYER:
            if (const auto* s = FrUiArgOf<UI_MSG_SELECT_AGENT, UI_MSG_SELECT_PLAYER>(id, arg); s != nullptr)
                heard.push_back({id, s->w[0] * 1000 + s->w[1]});
            // The shared reader refuses an id it was not given.
            EXPECT_EQ((FrUiArgOf<UI_MSG_SELECT_AGENT>(UI_MSG_SELECT_PLAYER, arg)), nullptr);
            break;
        case UI_MSG_OPEN_URL: url = FrUiArg<UI_MSG_OPEN_URL>(arg); break;
        case UI_MSG_HOLD_MODIFIER:
            if (uint32_t* answer = FrUiOut<UI_MSG_HOLD_MODIFIER>(out); answer != nullptr) *answer = 7;
            break;
        case PREF_MSG_FLAG:
            if (const PrefMsgValue* p = FrUiArg<PREF_MSG_FLAG>(arg); p != nullptr) heard.push_back({id, p->index * 10 + p->value});
            break;
        default: break;
        }
    }
    HFrame frame = 0;
    std::vector<std::pair<uint32_t, uint32_t>> heard;
    std::string url;
};

TEST_F(FrUiMsgHelpers, EachKindReachesItsConsumerAsTheTableTypesIt)
{
    // A value in the word, words copied into a record, a text, a reply and a record.
    FrUiBroadcast<UI_MSG_TOTAL>(9);
    FrUiBroadcast<UI_MSG_SELECT_AGENT>({2, 41});
    FrUiBroadcast<UI_MSG_SELECT_PLAYER>({4, 3});
    FrUiBroadcast<UI_MSG_OPEN_URL>("https://example.org/a");
    uint32_t held = 0;
    FrUiBroadcast<UI_MSG_HOLD_MODIFIER>(&held);
    FrUiBroadcast<PREF_MSG_FLAG>(PrefMsgValue{5, 1});
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, uint32_t>>{
                         {UI_MSG_TOTAL, 9}, {UI_MSG_SELECT_AGENT, 2041}, {UI_MSG_SELECT_PLAYER, 4003}, {PREF_MSG_FLAG, 51}}));
    EXPECT_EQ(url, "https://example.org/a");
    EXPECT_EQ(held, 7u);
    // A send to one frame takes the same types; a reply nobody asked for is null.
    heard.clear();
    FrUiSend<UI_MSG_SELECT_AGENT>(frame, {1, 5});
    FrUiBroadcast<UI_MSG_HOLD_MODIFIER>();
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, uint32_t>>{{UI_MSG_SELECT_AGENT, 1005}}));
    // A consumer of a message without its record reads null, not a word.
    EXPECT_EQ(FrUiArg<UI_MSG_SELECT_AGENT>(0), nullptr);
    EXPECT_EQ(FrUiArg<PREF_MSG_FLAG>(0), nullptr);
}

// The sources -------------------------------------------------------------------------------

// Whether a source belongs to tests, end-to-end programs, benchmarks or
// their fakes (a folder "...Tests", "...E2E...", "Bench", "...TestLib" or
// "Fake...").
bool IsTestPath(const std::filesystem::path& rel)
{
    for (auto it = rel.begin(); it != rel.end() && std::next(it) != rel.end(); ++it) {
        const std::string part = it->string();
        const auto endsWith = [&](const std::string& tail) {
            return part.size() >= tail.size() && part.compare(part.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (endsWith("Tests") || part.find("E2E") != std::string::npos || part == "Bench" ||
            part.find("TestLib") != std::string::npos || part.rfind("Fake", 0) == 0)
            return true;
    }
    return false;
}

// The program's own sources (Products, Engine, Lanthorn), tests excluded.
std::vector<std::filesystem::path> ProgramSources()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    const size_t base = fs::path(KV_SOURCE_DIR).generic_string().size() + 1;
    for (const char* top : {"Products", "Engine", "Lanthorn"}) {
        const fs::path dir = fs::path(KV_SOURCE_DIR) / top;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string full = entry.path().generic_string();
            if (!IsTestPath(fs::path(full.substr(base)))) files.push_back(entry.path());
        }
    }
    return files;
}

// A file's text with its comments and the insides of its string and
// character literals blanked (newlines kept, so lines keep their numbers).
std::string CodeOf(std::string text)
{
    char* p = text.data();
    char* const end = p + text.size();
    bool inBlock = false;
    for (; p < end; ++p) {
        if (*p == '\n') continue;
        const char next = p + 1 < end ? p[1] : '\0';
        if (inBlock) {
            if (*p == '*' && next == '/') {
                inBlock = false;
                *p++ = ' ';
            }
            *p = ' ';
        } else if (*p == '/' && next == '/') {
            for (; p < end && *p != '\n'; ++p) *p = ' ';
            --p;
        } else if (*p == '/' && next == '*') {
            inBlock = true;
            *p++ = ' ';
            *p = ' ';
        } else if (*p == '"' || *p == '\'') {
            const char quote = *p;
            for (++p; p < end && *p != quote && *p != '\n'; ++p) {
                if (*p == '\\' && p + 1 < end && p[1] != '\n') *p++ = ' ';
                *p = ' ';
            }
            if (p == end || *p == '\n') --p;
        }
    }
    return text;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether code calls a function: call is its name and the opening parenthesis.
bool Calls(std::string_view code, std::string_view call)
{
    for (size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1))
        if (at == 0 || !IsWordChar(code[at - 1])) return true;
    return false;
}

// The table's names, entries and aliases alike.
std::set<std::string> TableNames()
{
    std::set<std::string> names;
    for (const FrUiMsgEntry& e : kFrUiMsgEntries) names.insert(e.name);
    for (const FrUiMsgAlias& a : kFrUiMsgAliases) names.insert(a.name);
    return names;
}

// A case label's name ("case NAME:" at the start of the code), or "".
std::string CaseName(std::string_view code, size_t* indent)
{
    size_t i = code.find_first_not_of(' ');
    if (i == std::string::npos || code.compare(i, 5, "case ") != 0) return "";
    *indent = i;
    size_t j = i + 5;
    size_t end = j;
    while (end < code.size() && IsWordChar(code[end])) ++end;
    if (end == j || end >= code.size() || code[end] != ':') return "";
    return std::string(code.substr(j, end - j));
}

// A raw read of a handler's argument word: a cast of arg to a pointer or to a value.
bool ReadsArgRaw(std::string_view code)
{
    for (const char* form : {"_cast<", "uint32_t(arg)", "int32_t(arg)"}) {
        for (size_t at = code.find(form); at != std::string::npos; at = code.find(form, at + 1)) {
            if (std::strcmp(form, "_cast<") != 0) return true;
            const size_t close = code.find('>', at);
            if (close != std::string::npos && code.compare(close + 1, 5, "(arg)") == 0) return true;
        }
    }
    return false;
}

TEST(FrUiMsgSources, BroadcastsGoThroughTheTypedHelpersAndConsumersReadTheTablesTypes)
{
    const std::set<std::string> names = TableNames();
    std::set<uint32_t> ids;
    for (const FrUiMsgEntry& e : kFrUiMsgEntries) ids.insert(e.id);
    // The helpers themselves and the game state's dispatcher under them.
    const std::set<std::string> raw = {"Engine/Controls/FrUiMsg.h", "Engine/Controls/Fr.h", "Engine/Controls/FrMsg.cpp",
                                       "Products/Kv/State/StateMsg.h", "Products/Kv/State/StateMsg.cpp"};
    std::vector<std::string> found;
    size_t files = 0;
    const std::string base = std::filesystem::path(KV_SOURCE_DIR).generic_string() + "/";
    for (const auto& path : ProgramSources()) {
        ++files;
        std::ifstream in(path, std::ios::binary);
        std::string text(std::filesystem::file_size(path), '\0');
        in.read(text.data(), std::streamsize(text.size()));
        // Only a file that names a broadcast call, an interface id's digits
        // or a handler's argument can hold what is looked for.
        if (text.find("Broadcast") == std::string::npos && text.find("0x1000") == std::string::npos &&
            text.find("(arg)") == std::string::npos)
            continue;
        std::string rel = path.generic_string();
        if (rel.rfind(base, 0) == 0) rel.erase(0, base.size());
        const std::string code = CodeOf(std::move(text));
        std::string caseName;   // the table message whose case block the line is in
        size_t caseIndent = 0;
        int number = 0;
        for (size_t start = 0; start <= code.size();) {
            size_t end = code.find('\n', start);
            if (end == std::string::npos) end = code.size();
            const std::string_view l(code.data() + start, end - start);
            start = end + 1;
            ++number;
            const auto where = [&] { return rel + ":" + std::to_string(number) + ": "; };
            if (raw.count(rel) == 0)
                for (const std::string_view call : {"FrBroadcastMsg(", "StateMsgBroadcast(", "StateMsgBroadcastValue("})
                    if (Calls(l, call)) found.push_back(where() + std::string(call) + " past the typed helpers");
            // An interface id written as a number instead of its table name.
            if (rel != "Engine/Controls/FrUiMsgTable.h") {
                for (size_t at = l.find("0x1000"); at != std::string::npos; at = l.find("0x1000", at + 1)) {
                    if (at > 0 && IsWordChar(l[at - 1])) continue;
                    size_t e = at + 2;
                    while (e < l.size() && std::isxdigit(static_cast<unsigned char>(l[e])) != 0) ++e;
                    if (e - at != 10) continue;
                    const uint32_t value = uint32_t(std::stoul(std::string(l.substr(at, e - at)), nullptr, 16));
                    if (ids.count(value) != 0) found.push_back(where() + "the table's id " + Hex(value) + " written as a number");
                }
            }
            // Inside the case of a table message, the argument is read with FrUiArg.
            size_t indent = 0;
            const std::string name = CaseName(l, &indent);
            if (!name.empty()) {
                caseName = names.count(name) != 0 ? name : "";
                caseIndent = indent;
            } else if (!caseName.empty()) {
                const size_t first = l.find_first_not_of(' ');
                if (first != std::string::npos && first <= caseIndent &&
                    (l.compare(first, 8, "default:") == 0 || l[first] == '}'))
                    caseName.clear();
            }
            if (!caseName.empty() && ReadsArgRaw(l))
                found.push_back(where() + "case " + caseName + " reads its argument past FrUiArg");
        }
    }
    EXPECT_GT(files, 1000u) << "the sources were not found under " << KV_SOURCE_DIR;
    EXPECT_TRUE(found.empty()) << [&] {
        std::string all;
        for (const std::string& f : found) all += f + "\n";
        return all;
    }();
}

} // namespace
