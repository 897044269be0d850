// The account client's template store: skill and equipment templates saved
// as template-code files below the user's folder ("Templates/Skills",
// "Templates/Equipment"), listed on demand, read and cached when asked for,
// saved, renamed and deleted, each change announced to the interface.
//
// Names are relative paths with backslash-separated sub-folders. A name
// never leaves its kind folder: cleaning drops full stops, slashes and
// leading backslashes, and refuses a name with an empty segment. Names
// compare without regard to case; on this platform file names do not, so a
// record keeps the file name it was listed or saved under and a save that
// matches a record writes that record's file.
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/platform/OsPath.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/BitIo.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps an in-memory list of template records that mirrors files on disk, and moves data between
// the two on request. Loading a kind walks its folder and creates records that hold only a name;
// the data words are filled the first time a getter asks for them and then served from the record.
// Saving writes the file before it touches the record, deleting removes the file before the
// record, and a rename is a load, a save under the new name and a delete. The records belong to
// the current account context, while the user folder source is shared by the whole program.
constexpr uint32_t kNameChars = PATH_MAX_CHARS;
// Record sizes in 32-bit words, indexed by kind like the folder table: 35 words are the 140 bytes
// and 50 words the 200 bytes that the public functions copy. No entry may exceed 50, the size of a
// record's data array and of the local word buffers here.
constexpr uint32_t kWords[ACCTCLI_KINDS] = {35, 50};
const char16_t* const kFolders[ACCTCLI_KINDS] = {u"Templates/Skills", u"Templates/Equipment"};
// Template files larger than this are no template codes.
constexpr long kMaxFileBytes = 4096;

// Asked again for every path that is built, so a new source takes effect at once, also for records
// that are already listed.
AcctCliUserDirFn g_userDir = InGetUserDir;

// Folds only A to Z. Names that differ in the case of an accented or non-Latin letter count as
// different names.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool SameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Returns the root for a kind, without a trailing slash: "/home/u" gives
// "/home/u/Templates/Skills" for skills. The kind indexes a table unchecked, so callers must pass
// one below ACCTCLI_KINDS.
std::u16string KindFolder(uint32_t kind)
{
    char16_t user[PATH_MAX_CHARS] = {};
    g_userDir(user, PATH_MAX_CHARS);
    std::u16string path = user;
    if (path.empty())
        return path;  // no user folder: nothing is listed, read or written
    if (path.back() != u'/')
        path += u'/';
    return path + kFolders[kind];
}

// The file of a name (backslashes become this platform's separators).
std::u16string FilePath(uint32_t kind, const std::u16string& name)
{
    std::u16string relative = name;
    for (char16_t& c : relative)
        if (c == u'\\')
            c = u'/';
    const std::u16string root = KindFolder(kind);
    // An empty root is passed on as an empty path. Joining it anyway would give "/name.txt", a
    // file at the top of the file system.
    return root.empty() ? root : root + u"/" + relative + u".txt";
}

std::string Utf8(const std::u16string& text)
{
    std::string out(StrUtf8Size(text.c_str()) + 1, '\0');
    StrToUtf8(out.data(), text.c_str(), uint32_t(out.size()));
    // Cuts the string at the terminator, so that the spare bytes of the buffer do not count as
    // text.
    out.resize(std::strlen(out.c_str()));
    return out;
}

AcctCliContext* Ctx() { return AcctCliCtx(); }

// Linear search over the id table. Name, location and kind must all match, so the same name can
// exist once per location and kind.
AcctCliTemplate* FindTemplate(AcctCliTemplates* store, const std::u16string& name, uint32_t location, uint32_t kind)
{
    for (const auto& record : store->templates.records)
        if (record != nullptr && record->kind == kind && record->location == location && SameName(record->name, name))
            return record.get();
    return nullptr;
}

AcctCliFolder* FindFolder(AcctCliTemplates* store, const std::u16string& name, uint32_t kind)
{
    for (const auto& record : store->folders.records)
        if (record != nullptr && record->kind == kind && SameName(record->name, name))
            return record.get();
    return nullptr;
}

// The path below the kind folder of a listed entry, with backslashes.
bool Relative(const std::u16string& root, const char16_t* path, std::u16string* out)
{
    const std::u16string full = path;
    // Demands at least one character after the separator, which keeps the substr below from
    // yielding an empty name.
    if (full.size() <= root.size() + 1 || full.compare(0, root.size(), root) != 0)
        return false;
    *out = full.substr(root.size() + 1);
    for (char16_t& c : *out)
        if (c == u'/')
            c = u'\\';
    return true;
}

// Cleans a listed name: false (with a log line) when cleaning would change
// it, since the record could never reach its file.
bool CleanListed(const std::u16string& name, std::u16string* out)
{
    char16_t clean[kNameChars];
    // For example, a file "v1.2.txt" arrives here as "v1.2" and cleans to "v12". A record of that
    // name would look for "v12.txt", so the entry is skipped.
    if (!AcctCliCleanName(name.c_str(), clean, kNameChars) || name != clean) {
        LogMsg(LOG_LEVEL_ERROR, "AcctCli: template entry \"%s\" skipped: its name is not a template name", Utf8(name).c_str());
        return false;
    }
    *out = clean;
    return true;
}

// Adds a record for each folder and file not known yet, in two passes over the same tree. It never
// removes a record, so files that have vanished stay listed until the kind is unloaded.
void List(AcctCliTemplates* store, uint32_t kind)
{
    const std::u16string root = KindFolder(kind);
    if (root.empty())
        return;
    const std::u16string pattern = root + u"/*";
    Array entries;
    ArrayInit(&entries);
    PathFindFiles(&entries, pattern.c_str(), PATH_FIND_DIRECTORIES | PATH_FIND_SUBFOLDERS);
    for (uint32_t i = 0; i < ArrayCount(&entries); ++i) {
        const auto* entry = static_cast<const PathFileRec*>(ArrayAtConst(&entries, sizeof(PathFileRec), i));
        std::u16string relative, name;
        if (!(entry->kind & PATH_KIND_DIRECTORY) || !Relative(root, entry->path, &relative) ||
            !CleanListed(relative, &name))
            continue;
        if (FindFolder(store, name, kind) == nullptr) {
            AcctCliFolder* folder = store->folders.Add();
            folder->name = name;
            folder->kind = kind;
        }
    }
    // Empties the array so that the second pass sees files only.
    ArrayShrinkCount(&entries, 0);
    PathFindFiles(&entries, pattern.c_str(), PATH_FIND_FILES | PATH_FIND_SUBFOLDERS);
    for (uint32_t i = 0; i < ArrayCount(&entries); ++i) {
        const auto* entry = static_cast<const PathFileRec*>(ArrayAtConst(&entries, sizeof(PathFileRec), i));
        std::u16string relative, name;
        if (!(entry->kind & PATH_KIND_FILE) || !Relative(root, entry->path, &relative))
            continue;
        // The ending is matched exactly, so "Fire.TXT" is passed over, and so is a file called
        // just ".txt". FilePath appends a lower-case ".txt" and could not rebuild such a name.
        if (relative.size() <= 4 || relative.compare(relative.size() - 4, 4, u".txt") != 0)
            continue;
        relative.resize(relative.size() - 4);
        // A template saved before the listing already has a record. It keeps its id and data, and
        // no second added message is sent for it. Of two files whose names differ only in case,
        // the first one found gets the record.
        if (!CleanListed(relative, &name) || FindTemplate(store, name, 0, kind) != nullptr)
            continue;
        AcctCliTemplate* record = store->templates.Add();
        // The data stays all zero, which marks the record as not read; Get reads the file later.
        record->name = name;
        record->kind = kind;
        StateMsgSend<UI_MSG_TEMPLATE_ADDED>(record->id);
    }
    ArrayFree(&entries);
}

// The id must belong to a live record. Removing an id twice would put it on the free list twice,
// and two later records would then share it. The record is gone before the message is sent, so the
// message carries only the id.
void RemoveTemplate(AcctCliTemplates* store, uint32_t id)
{
    store->templates.Remove(id);
    StateMsgSend<UI_MSG_TEMPLATE_REMOVED>(id);
}

// Reads the whole file; false when it cannot be read.
bool ReadFile(const std::u16string& path, std::string* out)
{
    FILE* file = std::fopen(Utf8(path).c_str(), "rb");
    if (file == nullptr)
        return false;
    // One byte more than the limit, so an oversized file can be told apart: 4096 bytes are
    // returned as they are, while anything longer comes back as 4097 bytes, which Get refuses.
    char buffer[kMaxFileBytes + 1];
    const size_t n = std::fread(buffer, 1, sizeof(buffer), file);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    out->assign(buffer, n > kMaxFileBytes ? kMaxFileBytes + 1 : n);
    return ok;
}

// Writes the code text (no terminator, no line end); with exclusive, an
// existing file is refused.
bool WriteFile(const std::u16string& path, const std::string& text, bool exclusive)
{
    // Creates the missing parent folders first, since a name such as "pve\Fire" may point into a
    // sub-folder that does not exist yet.
    if (PathCreateDirectory(path.c_str(), PATH_CREATE_PARENTS | PATH_CREATE_FILE_PATH) != PATH_CREATE_OK)
        return false;
    // The "x" makes the open fail when the file exists, so the test and the creation are one step.
    // Without it an existing file is emptied and rewritten.
    FILE* file = std::fopen(Utf8(path).c_str(), exclusive ? "wbx" : "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close comes first in the expression so that it runs even after a short write. Its result
    // counts because buffered data may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// Decodes a code of the kind into words; false when it is not one.
bool Decode(uint32_t kind, const std::u16string& code, uint32_t* words)
{
    uint32_t result = 0;
    if (kind == ACCTCLI_KIND_SKILL)
        return SkillTemplateFromCode(code.c_str(), reinterpret_cast<SkillTemplate*>(words), &result) != 0;
    return EquipTemplateFromCode(code.c_str(), reinterpret_cast<EquipTemplate*>(words), &result) != 0;
}

std::string Encode(uint32_t kind, const uint32_t* words)
{
    Array text;
    ArrayInit(&text);
    if (kind == ACCTCLI_KIND_SKILL)
        SkillTemplateToCode(reinterpret_cast<const SkillTemplate*>(words), &text);
    else
        EquipTemplateToCode(reinterpret_cast<const EquipTemplate*>(words), &text);
    std::string out;
    for (uint32_t i = 0; i < ArrayCount(&text); ++i) {
        const char16_t c = *static_cast<const char16_t*>(ArrayAtConst(&text, sizeof(char16_t), i));
        if (c == 0)
            break;
        // The text is narrowed to one byte per character for the file; Get widens it again in the
        // same way.
        out += char(c);
    }
    ArrayFree(&text);
    return out;
}

// Get: the cached record, else the file read and decoded (and cached).
uint32_t Get(uint32_t id, uint32_t kind, void* out, uint32_t* code)
{
    uint32_t local = 0;
    uint32_t& result = code != nullptr ? *code : local;
    result = ACCTCLI_CODE_DONE;
    const uint32_t bytes = kWords[kind] * 4;
    // Cleared before any check, so each failure leaves the caller with an all-zero record. The
    // buffer must hold 140 bytes for skills or 200 for equipment.
    std::memset(out, 0, bytes);
    AcctCliContext* ctx = Ctx();
    AcctCliTemplate* record = ctx != nullptr ? ctx->templates.templates.Find(id) : nullptr;
    // The kind must match too, because it decides how many bytes are written to out and which
    // decoder is used.
    if (record == nullptr || record->kind != kind) {
        LogMsg(LOG_LEVEL_ERROR, "AcctCli: no template %u of kind %u", id, kind);
        result = ACCTCLI_CODE_FILE;
        return 0;
    }
    // Word 0 is the only mark of a loaded record. A record whose word 0 is zero is read from its
    // file again on each call.
    if (record->data[0] == 0) {
        std::string text;
        if (!ReadFile(FilePath(kind, record->name), &text)) {
            result = ACCTCLI_CODE_FILE;
            return 0;
        }
        std::u16string wide(text.begin(), text.end());
        // Where char is signed, the copy above turns byte 0xE9 into 0xFFE9. Going through uint8_t
        // brings it back to 0x00E9.
        for (char16_t& c : wide)
            c = char16_t(uint8_t(c));
        // Decoded into a local buffer, so a failed decode never leaves half a record in the cache.
        uint32_t words[50] = {};
        if (text.size() > size_t(kMaxFileBytes) || !Decode(kind, wide, words)) {
            record->data.fill(0);
            result = ACCTCLI_CODE_INVALID;
            return 0;
        }
        if (kind == ACCTCLI_KIND_SKILL) {
            auto* skills = reinterpret_cast<SkillTemplate*>(words);
            for (uint32_t& skill : skills->skills)
                if (skill != 0 && (skill >= CONST_SKILL_COUNT || ConstGetSkill(skill)->templateFlag != 1))
                    skill = 0;
        }
        std::memcpy(record->data.data(), words, bytes);
    }
    std::memcpy(out, record->data.data(), bytes);
    return 1;
}

// Save: the file first, then the record (replaced or added).
uint32_t Save(uint32_t kind, uint32_t location, const char16_t* name, const uint32_t* words, bool exclusive,
              uint32_t* code)
{
    uint32_t local = 0;
    uint32_t& result = code != nullptr ? *code : local;
    result = ACCTCLI_CODE_DONE;
    char16_t clean[kNameChars];
    if (name == nullptr || !AcctCliCleanName(name, clean, kNameChars)) {
        result = ACCTCLI_CODE_EMPTY_NAME;
        return 0;
    }
    AcctCliContext* ctx = Ctx();
    if (ctx == nullptr) {
        result = ACCTCLI_CODE_FILE;
        return 0;
    }
    AcctCliTemplates* store = &ctx->templates;
    AcctCliTemplate* record = FindTemplate(store, clean, location, kind);
    // A record that matches writes its own file: one file per name.
    const std::u16string fileName = record != nullptr ? record->name : std::u16string(clean);
    // The record changes only after the write has succeeded, so a failure here sends no message
    // and leaves the list as it was.
    if (!WriteFile(FilePath(kind, fileName), Encode(kind, words), exclusive)) {
        result = ACCTCLI_CODE_FILE;
        return 0;
    }
    const uint32_t bytes = kWords[kind] * 4;
    if (record != nullptr) {
        // Clears all 50 words, since a skill record fills only the first 35.
        record->data.fill(0);
        std::memcpy(record->data.data(), words, bytes);
        StateMsgSend<UI_MSG_TEMPLATE_REPLACED>(record->id);
    } else {
        record = store->templates.Add();
        record->name = clean;
        record->location = location;
        record->kind = kind;
        std::memcpy(record->data.data(), words, bytes);
        StateMsgSend<UI_MSG_TEMPLATE_ADDED>(record->id);
    }
    return 1;
}

// Whether a record lies directly in folder parent ("a\\b\\", or empty for the top).
bool InFolder(const std::u16string& name, const char16_t* parent)
{
    const std::u16string p = parent != nullptr ? parent : u"";
    if (p.empty())
        return name.find(u'\\') == std::u16string::npos;
    // The folder is the name's leading part: "b\\" must not match "a\\b\\x".
    return name.size() > p.size() && SameName(name.substr(0, p.size()), p) &&
           name.find(u'\\', p.size()) == std::u16string::npos;
}

} // namespace

// Null restores the default source. The call does not list anything again, so records from the
// earlier folder stay until their kind is unloaded.
void AcctCliSetUserDirSource(AcctCliUserDirFn fn) { g_userDir = fn != nullptr ? fn : InGetUserDir; }

// Turns "  .My/Build. " into "MyBuild": the leading spaces and the full stop are skipped, the
// slash and the second full stop dropped, the last space trimmed. Returns false with out empty
// when nothing usable is left. The name must not be null, and n counts the terminator.
bool AcctCliCleanName(const char16_t* name, char16_t* out, uint32_t n)
{
    out[0] = 0;
    if (n == 0)
        return false;
    const char16_t* p = name;
    while (*p != 0 && *p <= 32)
        ++p;
    while (*p == u'.')
        ++p;
    std::u16string text;
    // Stops at n - 1 kept characters, so a longer name is cut short, not refused.
    for (; *p != 0 && text.size() + 1 < n; ++p) {
        const char16_t c = *p;
        if (c < 32 || std::u16string_view(u".*:/<>|\"?").find(c) != std::u16string_view::npos)
            continue;
        text += c;
    }
    // Trimmed after the loop, because dropped characters or the cut can leave a space at the end.
    while (!text.empty() && text.back() <= 32)
        text.pop_back();
    // The name stays below its kind folder: no leading separator and no
    // empty segment.
    const size_t first = text.find_first_not_of(u'\\');
    text.erase(0, first == std::u16string::npos ? text.size() : first);
    // Refuses "a\\b" and "a\", whose empty segment would name no folder or file. Leading
    // backslashes are already gone here, so "\a" passes as "a".
    if (text.empty() || text.find(u"\\\\") != std::u16string::npos || text.back() == u'\\')
        return false;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return true;
}

void AcctCliLoadTemplates(uint32_t kind)
{
    AcctCliContext* ctx = Ctx();
    if (ctx == nullptr || kind >= ACCTCLI_KINDS || ctx->templates.loadState[kind] != 0)
        return;
    // The state goes from 0 to 1 while listing and to 2 when done. Listing sends messages, and a
    // handler that asks for the same kind again returns at the check above, so the listing does
    // not nest.
    ctx->templates.loadState[kind] = 1;
    List(&ctx->templates, kind);
    ctx->templates.loadState[kind] = 2;
    // Sent after the state is 2, so a handler that asks whether the templates are loaded gets a
    // yes.
    StateMsgSend<UI_MSG_TEMPLATES_LISTED>(kind);
}

uint32_t AcctCliAreTemplatesLoaded(uint32_t kind)
{
    AcctCliContext* ctx = Ctx();
    return ctx != nullptr && kind < ACCTCLI_KINDS && ctx->templates.loadState[kind] == 2 ? 1 : 0;
}

// Forgets what was listed for the kind without touching the files. Templates at a location other
// than 0 are kept. Each removed template is announced; folders go without a message.
void AcctCliUnloadTemplates(uint32_t kind)
{
    AcctCliContext* ctx = Ctx();
    if (ctx == nullptr || kind >= ACCTCLI_KINDS)
        return;
    AcctCliTemplates* store = &ctx->templates;
    for (uint32_t id = 1; id < store->folders.records.size(); ++id)
        if (store->folders.records[id] != nullptr && store->folders.records[id]->kind == kind)
            store->folders.Remove(id);
    for (uint32_t id = 1; id < store->templates.records.size(); ++id) {
        const AcctCliTemplate* record = store->templates.records[id].get();
        if (record != nullptr && record->kind == kind && record->location == 0)
            RemoveTemplate(store, id);
    }
    // Reset last, so a load requested by a handler during the removals does nothing; the next load
    // after this lists the folder anew.
    store->loadState[kind] = 0;
}

// Start with the cursor at 0 and call until 0 is returned. Each hit leaves the folder's id in the
// cursor, and the end sets it back to 0, ready for another round. The order is that of the ids,
// not of the names.
uint32_t AcctCliNextTemplateFolder(uint32_t kind, const char16_t* parent, uint32_t* cursor)
{
    AcctCliContext* ctx = Ctx();
    if (ctx != nullptr) {
        const auto& records = ctx->templates.folders.records;
        for (uint32_t id = *cursor + 1; id < records.size(); ++id)
            if (records[id] != nullptr && records[id]->kind == kind && InFolder(records[id]->name, parent)) {
                *cursor = id;
                return 1;
            }
    }
    *cursor = 0;
    return 0;
}

// Walks like the folder iteration above, but visits only templates at location 0.
uint32_t AcctCliNextTemplateInFolder(uint32_t kind, const char16_t* folder, uint32_t* cursor)
{
    AcctCliContext* ctx = Ctx();
    if (ctx != nullptr) {
        const auto& records = ctx->templates.templates.records;
        for (uint32_t id = *cursor + 1; id < records.size(); ++id)
            if (records[id] != nullptr && records[id]->kind == kind && records[id]->location == 0 &&
                InFolder(records[id]->name, folder)) {
                *cursor = id;
                return 1;
            }
    }
    *cursor = 0;
    return 0;
}

// Gives the whole path below the kind folder, such as "pvp\gvg". The pointer leads into the record
// and must not be used once the folder is removed.
const char16_t* AcctCliGetTemplateFolderName(uint32_t folder)
{
    AcctCliContext* ctx = Ctx();
    const AcctCliFolder* record = ctx != nullptr ? ctx->templates.folders.Find(folder) : nullptr;
    return record != nullptr ? record->name.c_str() : u"";
}

const char16_t* AcctCliGetTemplateName(uint32_t id)
{
    AcctCliContext* ctx = Ctx();
    const AcctCliTemplate* record = ctx != nullptr ? ctx->templates.templates.Find(id) : nullptr;
    if (record == nullptr)
        return u"";
    // Skips the folder part: in "pvp\Monk" the last backslash is at 3, so the result starts at
    // index 4, "Monk". The pointer is valid as long as the record is.
    const size_t at = record->name.rfind(u'\\');
    return record->name.c_str() + (at == std::u16string::npos ? 0 : at + 1);
}

uint32_t AcctCliGetTemplateLocation(uint32_t id)
{
    AcctCliContext* ctx = Ctx();
    const AcctCliTemplate* record = ctx != nullptr ? ctx->templates.templates.Find(id) : nullptr;
    return record != nullptr ? record->location : 0;
}

// An unknown id gives 0, which is also the skill kind, so the result does not prove that the
// template exists.
uint32_t AcctCliGetTemplateKind(uint32_t id)
{
    AcctCliContext* ctx = Ctx();
    const AcctCliTemplate* record = ctx != nullptr ? ctx->templates.templates.Find(id) : nullptr;
    return record != nullptr ? record->kind : 0;
}

// The buffer must have room for PATH_MAX_CHARS characters. An unknown kind gives an empty string.
void AcctCliGetTemplateFolderPath(uint32_t kind, char16_t* out)
{
    StrCopyW(out, kind < ACCTCLI_KINDS ? KindFolder(kind).c_str() : u"", PATH_MAX_CHARS);
}

uint32_t AcctCliGetSkillTemplate(uint32_t id, void* record140, uint32_t* code)
{
    return Get(id, ACCTCLI_KIND_SKILL, record140, code);
}

uint32_t AcctCliGetEquipmentTemplate(uint32_t id, void* record200, uint32_t* code)
{
    return Get(id, ACCTCLI_KIND_EQUIPMENT, record200, code);
}

uint32_t AcctCliSaveSkillTemplate(uint32_t location, const char16_t* name, const void* record140, uint32_t* code)
{
    // Copied into a full 50-word buffer, so one Save serves both kinds; the words past the 35 of a
    // skill record stay zero.
    uint32_t words[50] = {};
    std::memcpy(words, record140, 140);
    return Save(ACCTCLI_KIND_SKILL, location, name, words, false, code);
}

uint32_t AcctCliSaveEquipmentTemplate(uint32_t location, const char16_t* name, const void* record200,
                                      uint32_t* code)
{
    uint32_t words[50] = {};
    std::memcpy(words, record200, 200);
    return Save(ACCTCLI_KIND_EQUIPMENT, location, name, words, false, code);
}

// The template gets a new id: the save announces an added one, then the delete announces the old
// one as removed. A caller that keeps the old id must look the template up again.
uint32_t AcctCliRenameTemplate(uint32_t id, const char16_t* name, uint32_t* code)
{
    uint32_t local = 0;
    uint32_t& result = code != nullptr ? *code : local;
    AcctCliContext* ctx = Ctx();
    AcctCliTemplate* record = ctx != nullptr ? ctx->templates.templates.Find(id) : nullptr;
    if (record == nullptr) {
        result = ACCTCLI_CODE_FILE;
        return 0;
    }
    // The data is loaded first: an empty record is never written under the
    // new name in place of the old file's.
    const uint32_t kind = record->kind, location = record->location;
    uint32_t words[50] = {};
    if (!Get(id, kind, words, &result)) {
        // Replaces the code set by Get, so a file that does not decode is also reported as
        // ACCTCLI_CODE_FILE.
        result = ACCTCLI_CODE_FILE;
        return 0;
    }
    // The exclusive save refuses a name whose file already exists, so a rename does not overwrite
    // another template. The old file is deleted only after the new one is written.
    if (!Save(kind, location, name, words, true, &result))
        return 0;
    return AcctCliDeleteTemplate(id, &result);
}

uint32_t AcctCliDeleteTemplate(uint32_t id, uint32_t* code)
{
    uint32_t local = 0;
    uint32_t& result = code != nullptr ? *code : local;
    result = ACCTCLI_CODE_DONE;
    AcctCliContext* ctx = Ctx();
    AcctCliTemplate* record = ctx != nullptr ? ctx->templates.templates.Find(id) : nullptr;
    if (record == nullptr) {
        result = ACCTCLI_CODE_FILE;
        return 0;
    }
    // When the file cannot be deleted the record stays, so the list goes on showing a template
    // that is still on disk. For locations other than 0 only the record is removed.
    if (record->location == 0 && !PathDeleteFile(FilePath(record->kind, record->name).c_str())) {
        result = ACCTCLI_CODE_FILE;
        return 0;
    }
    RemoveTemplate(&ctx->templates, id);
    return 1;
}

// Decodes the code fully to find its kind; both decoded records are thrown away. The reader is set
// up over the byte array, so the array is freed only after decoding.
uint32_t AcctCliGetTemplateCodeKind(const char16_t* code)
{
    Array bytes;
    ArrayInit(&bytes);
    TemplateCodeFromText(code, &bytes);
    BitIoReader reader;
    BitIoReaderInitArray(&reader, &bytes);
    SkillTemplate skills;
    EquipTemplate equip;
    const uint32_t kind = TemplateDecodeAny(&reader, &skills, &equip);
    ArrayFree(&bytes);
    return kind;
}

void AcctCliSkillToCode(const void* record140, Array* text)
{
    SkillTemplateToCode(static_cast<const SkillTemplate*>(record140), text);
}

void AcctCliEquipmentToCode(const void* record200, Array* text)
{
    EquipTemplateToCode(static_cast<const EquipTemplate*>(record200), text);
}

// The result code is optional for callers, so a local stands in for a null pointer, as in the
// equipment function below.
uint32_t AcctCliCodeToSkill(const char16_t* text, void* record140, uint32_t* code)
{
    uint32_t local = 0;
    return SkillTemplateFromCode(text, static_cast<SkillTemplate*>(record140), code != nullptr ? code : &local);
}

uint32_t AcctCliCodeToEquipment(const char16_t* text, void* record200, uint32_t* code)
{
    uint32_t local = 0;
    return EquipTemplateFromCode(text, static_cast<EquipTemplate*>(record200), code != nullptr ? code : &local);
}

uint32_t AcctCliSkillUsesSecondary(const void* record140)
{
    return SkillTemplateUsesSecondary(static_cast<const SkillTemplate*>(record140)) ? 1 : 0;
}

uint32_t AcctCliSkillCheckSecondary(void* record140)
{
    return SkillTemplateDropSecondary(static_cast<SkillTemplate*>(record140)) ? 1 : 0;
}
