// CtChatLog: the last 256 chat lines of every window, the account session's
// whisper and messaging notifications, whisper partners and chat dumps.
//
// The ring: slot `next` gets the next line and, once the ring is full, also
// holds the oldest one; a line's block is freed when its slot is reused.
// Lines of channel 7 are never stored.
//
// Whisper partners: one record per name with the time of its last whisper,
// kept in order of last use. Records quiet for 180 s or more are dropped
// when the next whisper arrives, so the whisper sound plays for a partner's
// first whisper and again only after three quiet minutes.
//
// Chat dumps: the shown lines of the channels the player has not hidden,
// decoded and saved as UTF-16LE text without a byte-order mark, every line
// feed written as CR LF, ending in one 0 character, as "kvNNN.txt" in the
// folder "ChatDumps" below the user's folder. The folder is created for the
// user only (0700) and each file exclusively for the user only (0600): a
// dump never overwrites a file nor writes through a symbolic link, and a
// name that exists moves the dump to the next free number. The path is made
// only from the user's folder and the number.
//
// Notifications are outside data: a record shorter than its kind's data is
// logged and ignored, and texts are copied with a terminator within the
// record's bounds.
#include "Products/Kv/State/CtApi.h"

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/platform/OsPath.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Host/HostFile.h"
#include "Host/HostFileAsync.h"
#include "Host/HostFs.h"
#include "Host/HostText.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/StateMsg.h"

namespace {

// The event's header before a kind's data: code, value, size.
constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kNameChars = 20;
constexpr uint32_t kMessageChars = 512;

// Game texts.
constexpr uint32_t kTextWhisper = 1645;
constexpr uint32_t kTextWhisperSentOffline = 1917;
constexpr uint32_t kTextMessagingNotice = 1925;
constexpr uint32_t kTextFriendAdded = 1891;
constexpr uint32_t kTextMessageSent = 1890;
constexpr uint32_t kTextFriendCount = 1892;
constexpr uint32_t kTextFriendCountHigh = 1926;
constexpr uint32_t kTextLineBreak = 2;
constexpr uint32_t kTextDumpSaved = 37650;
constexpr uint32_t kTextDumpNoNumber = 37651;

// Result codes of notification 46.
constexpr uint32_t kResultRelogin = 123;
constexpr uint32_t kResultReloginNotice = 231;
constexpr uint32_t kResultOffline = 118;
constexpr uint32_t kResultWhisperSent = 2;

constexpr uint32_t kFriendCountHigh = 30;
constexpr uint32_t kSoundNoHandle = 0x40;
const char16_t kWhisperSound[] = {0x5624, 0x0102, 0};

constexpr uint32_t kDumpNumbers = 1000;

struct LogLine {
    uint32_t channel;
    std::vector<uint16_t> text;   // with its terminator
};

struct Partner {
    std::u16string name;
    uint32_t lastMs;
};

struct ChatLog {
    std::unique_ptr<LogLine> lines[CT_LOG_LINES];
    uint8_t next = 0;
    std::list<Partner> partners;   // least recent first
    std::unordered_map<std::u16string, std::list<Partner>::iterator> byName;
};

std::unique_ptr<ChatLog> g_log;
CtUserDirFn g_userDir = InGetUserDir;

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A text field of at most max characters (bytes available from p), copied
// with a terminator.
std::u16string Field(const uint8_t* p, uint32_t bytes, uint32_t max)
{
    std::u16string out;
    for (uint32_t i = 0; i < max && 2 * i + 2 <= bytes; ++i) {
        char16_t c;
        std::memcpy(&c, p + 2 * i, 2);
        if (c == 0)
            break;
        out.push_back(c);
    }
    return out;
}

void Show(uint32_t channel, EncodedText text) { CommCliShowText(channel, text); }

// The whisper partner's record is noted; the sound plays for a new one.
void NotePartner(const std::u16string& name)
{
    ChatLog& log = *g_log;
    const uint32_t now = TimeGetMs();
    while (!log.partners.empty() && now - log.partners.front().lastMs >= CT_PARTNER_QUIET_MS) {
        log.byName.erase(log.partners.front().name);
        log.partners.pop_front();
    }
    auto found = log.byName.find(name);
    if (found == log.byName.end()) {
        log.partners.push_back(Partner{name, now});
        log.byName.emplace(name, std::prev(log.partners.end()));
        SndPlay(kWhisperSound, kSoundNoHandle);
        return;
    }
    found->second->lastMs = now;
    log.partners.splice(log.partners.end(), log.partners, found->second);
}

void OnWhisper(const uint8_t* r, uint32_t bytes)
{
    const std::u16string sender = Field(r + 4, bytes - 4, kNameChars);
    const std::u16string message = Field(r + 44, bytes - 44, kMessageChars);
    NotePartner(sender);
    CtChatEditAddWhisperName(sender.c_str());
    Show(CT_CHANNEL_WHISPER, TextEncodeIdArgs(kTextWhisper, 7, sender.c_str(), 8, message.c_str(), 0));
}

void OnMessageResult(const uint8_t* r, uint32_t)
{
    const uint32_t result = Load32(r);
    const uint32_t value = Load32(r + 4);
    const std::u16string name = Field(r + 8, 2 * kMessageChars, kMessageChars);
    const std::u16string text = Field(r + 1032, 2 * kMessageChars, kMessageChars);
    const uint32_t id = CommText(result);
    if (id == 0)
        return;
    if (result == kResultRelogin) {
        GcLogin(nullptr, nullptr, nullptr, nullptr, ParamGetFlag(PARAM_NEWAUTH));
        return;
    }
    if (result == kResultReloginNotice) {
        const uint32_t notice[3] = {0, 0, 1};
        StateMsgSend<UI_MSG_CHAT_RELOGIN_NOTICE>(notice);
    }
    if (result == kResultOffline)
        Show(CT_CHANNEL_SYSTEM, TextEncodeIdArgs(kTextWhisperSentOffline, 7, name.c_str(), 0));
    if (result == kResultOffline || result == kResultWhisperSent)
        CtChatEditAddWhisperName(name.c_str());
    Show(CT_CHANNEL_SYSTEM, TextEncodeIdArgs(id, 1, value, 7, name.c_str(), 8, text.c_str(), 0));
}

void OnMessagingNotice(const uint8_t* r, uint32_t)
{
    if (Load32(r) != 0)
        Show(CT_CHANNEL_MESSAGING, TextEncodeId(kTextMessagingNotice));
}

void OnFriendAdded(const uint8_t* r, uint32_t)
{
    GcFriendRecord record;
    if (GcGetFriend(r, &record) == 0)
        return;
    const std::u16string name = Field(reinterpret_cast<const uint8_t*>(record.name), sizeof record.name, kNameChars);
    Show(CT_CHANNEL_SYSTEM, TextEncodeIdArgs(kTextFriendAdded, 7, name.c_str(), 0));
}

void OnMessageSent(const uint8_t* r, uint32_t bytes)
{
    const uint32_t result = Load32(r);
    const uint32_t id = result == 0 ? kTextMessageSent : CommText(result);
    if (id == 0)
        return;
    const std::u16string text = Field(r + 44, bytes - 44, kMessageChars);
    Show(CT_CHANNEL_SYSTEM, TextEncodeIdArgs(id, 7, text.c_str(), 0));
}

void OnFriendCount(const uint8_t* r, uint32_t)
{
    const uint32_t count = Load32(r);
    Show(CT_CHANNEL_SYSTEM, TextEncodeIdArgs(kTextFriendCount, 1, count, 0));
    if (count >= kFriendCountHigh)
        Show(CT_CHANNEL_SYSTEM, TextEncodeId(kTextFriendCountHigh));
}

// The hide preference of a channel, 0 for one without.
uint32_t ChannelPref(uint32_t channel)
{
    switch (channel) {
    case 0: return PrefGetFlag(4);
    case 1:
    case 11: return PrefGetFlag(9);
    case 3: return PrefGetFlag(8);
    case 6: return PrefGetFlag(6);
    case 9: return PrefGetFlag(7);
    case 12: return PrefGetFlag(10);
    default: return 0;
    }
}

void OnDumpDecoded(uintptr_t, const char16_t* text)
{
    if (text != nullptr)
        CtChatLogWriteDump(text);
}

// The dump's number of a listed name: the three digits before its
// extension, or -1.
int32_t DumpNumber(const char16_t* path)
{
    const char16_t* name = path;
    for (const char16_t* p = path; *p != 0; ++p)
        if (*p == u'/' || *p == u'\\')
            name = p + 1;
    const char16_t* dot = nullptr;
    for (const char16_t* p = name; *p != 0; ++p)
        if (*p == u'.')
            dot = p;
    if (dot == nullptr || dot - name < 3)
        return -1;
    int32_t number = 0;
    for (const char16_t* p = dot - 3; p < dot; ++p) {
        if (*p < u'0' || *p > u'9')
            return -1;
        number = number * 10 + (*p - u'0');
    }
    return number;
}

// The next number to try: above the highest used, else the lowest unused;
// -1 when none is free.
int32_t NextNumber(const bool (&used)[kDumpNumbers], int32_t highest)
{
    for (int32_t n = highest + 1; n < static_cast<int32_t>(kDumpNumbers); ++n)
        if (!used[n])
            return n;
    for (int32_t n = 1; n < static_cast<int32_t>(kDumpNumbers); ++n)
        if (!used[n])
            return n;
    return -1;
}

// The dump's bytes: UTF-16LE, LF as CR LF, one 0 character at the end.
std::vector<uint8_t> DumpBytes(const char16_t* text)
{
    std::vector<uint8_t> bytes;
    auto put = [&bytes](char16_t c) {
        bytes.push_back(static_cast<uint8_t>(c & 0xff));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    };
    for (const char16_t* p = text; *p != 0; ++p) {
        if (*p == 10)
            put(13);
        put(*p);
    }
    put(0);
    return bytes;
}

std::string Narrow(const std::u16string& path)
{
    std::string out(4 * path.size() + 1, '\0');
    const int32_t n = HostTextToNarrow(out.data(), static_cast<int32_t>(out.size()), path.c_str(), HOST_CP_UTF8);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

} // namespace

void CtChatLogCreate()
{
    if (g_log != nullptr)
        CtChatLogDestroy();
    g_log = std::make_unique<ChatLog>();
    EvtRegisterHandler(EVT_NETWORK, CtChatLogOnEvent, 0);
}

void CtChatLogDestroy()
{
    if (g_log == nullptr)
        return;
    EvtUnregisterHandler(EVT_NETWORK, CtChatLogOnEvent);
    g_log.reset();
}

void CtChatLogAdd(EncodedText text, uint32_t channel)
{
    ED_ASSERT(text != nullptr);
    if (g_log == nullptr || channel == CT_CHANNEL_UNLOGGED)
        return;
    auto line = std::make_unique<LogLine>();
    line->channel = channel;
    line->text.assign(text, text + TextLength(text) + 1);
    g_log->lines[g_log->next] = std::move(line);
    ++g_log->next;   // wraps at 256
}

EncodedText CtChatLogNext(uint32_t* cursor, uint32_t* channel)
{
    ED_ASSERT(cursor != nullptr && channel != nullptr);
    if (g_log != nullptr) {
        while (*cursor < CT_LOG_LINES) {
            const LogLine* const line = g_log->lines[(g_log->next + *cursor) % CT_LOG_LINES].get();
            ++*cursor;
            if (line != nullptr) {
                *channel = line->channel;
                return line->text.data();
            }
        }
    }
    *channel = CT_CHANNEL_END;
    return nullptr;
}

uint32_t CtChatLogGetChannelPref(uint32_t channel)
{
    ED_ASSERT(channel <= 14);
    return ChannelPref(channel);
}

void CtChatLogDump()
{
    if (g_log == nullptr)
        return;
    TArray<uint16_t> text;
    uint32_t cursor = 0;
    uint32_t channel = 0;
    while (const EncodedText line = CtChatLogNext(&cursor, &channel)) {
        if (ChannelPref(channel) != 0 || line[0] == 0)
            continue;
        TextBufferConcat(&text, line);
        TextBufferAppendId(&text, kTextLineBreak);
        TextBufferAppendId(&text, kTextLineBreak);
    }
    if (text.Count() != 0)
        TextDecodeRequest(text.Data(), OnDumpDecoded, 0);
}

bool CtChatLogWriteDump(const char16_t* decoded)
{
    ED_ASSERT(decoded != nullptr);
    char16_t user[PATH_MAX_CHARS] = {};
    g_userDir(user, PATH_MAX_CHARS);
    std::u16string folder = user;
    if (folder.empty())
        return false;   // no user folder: nowhere to write
    if (folder.back() != u'/' && folder.back() != u'\\')
        folder += u'/';
    folder += u"ChatDumps";
    if (!HostFsCreatePrivateDirectoryW(folder.c_str()) && HostGetLastError() != HOST_ERROR_ALREADY_EXISTS)
        return false;

    bool used[kDumpNumbers] = {};
    used[0] = true;
    int32_t highest = 0;
    Array entries;
    ArrayInit(&entries);
    const std::u16string pattern = folder + u"/kv???.txt";
    PathFindFiles(&entries, pattern.c_str(), PATH_FIND_FILES);
    for (uint32_t i = 0; i < ArrayCount(&entries); ++i) {
        const auto* entry = static_cast<const PathFileRec*>(ArrayAtConst(&entries, sizeof(PathFileRec), i));
        const int32_t number = DumpNumber(entry->path);
        if (number < 0)
            continue;
        used[number] = true;
        if (number > highest)
            highest = number;
    }
    ArrayFree(&entries);

    const std::vector<uint8_t> bytes = DumpBytes(decoded);
    for (;;) {
        const int32_t number = NextNumber(used, highest);
        if (number < 0) {
            Show(CT_CHANNEL_SYSTEM, TextEncodeIdArgs(kTextDumpNoNumber, 7, folder.c_str(), 0));
            return false;
        }
        char16_t name[16];
        StrPrintfW(name, 16, u"/kv%03u.txt", static_cast<uint32_t>(number));
        const std::u16string path = folder + name;
        const std::string native = Narrow(path);
        HHostFile file = HostFileOpen(native.c_str(), HOST_FILE_WRITE | HOST_FILE_CREATE_NEW | HOST_FILE_NO_LINK |
                                                          HOST_FILE_PRIVATE);
        if (file == nullptr) {
            if (HostGetLastError() != HOST_ERROR_FILE_EXISTS)
                return false;
            // Taken since the listing (or a name the listing did not show,
            // such as a link): the next number.
            used[number] = true;
            highest = number;
            continue;
        }
        const bool written = HostFileWrite(file, bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
        HostFileClose(file);
        if (!written) {
            LogMsg(LOG_LEVEL_WARNING, "Chat dump: writing kv%03u.txt failed", static_cast<uint32_t>(number));
            HostFsDeleteFileW(path.c_str());
            return false;
        }
        Show(CT_CHANNEL_SYSTEM, TextEncodeIdArgs(kTextDumpSaved, 7, path.c_str(), 0));
        return true;
    }
}

void CtChatLogSetUserDirSource(CtUserDirFn fn) { g_userDir = fn != nullptr ? fn : InGetUserDir; }

void CtChatLogOnEvent(const EvtEvent* event, const void* data)
{
    if (event == nullptr || data == nullptr || event->size < 4)
        return;
    const auto* const record = static_cast<const uint8_t*>(data);
    const uint32_t code = Load32(record);
    uint32_t need = 0;
    void (*apply)(const uint8_t*, uint32_t) = nullptr;
    switch (code) {
    case 45: need = 46; apply = OnWhisper; break;
    case 46: need = 2056; apply = OnMessageResult; break;
    case 47: need = 4; apply = OnMessagingNotice; break;
    case 48: need = 16; apply = OnFriendAdded; break;
    case 49: need = 46; apply = OnMessageSent; break;
    case 50: need = 4; apply = OnFriendCount; break;
    default: return;
    }
    if (g_log == nullptr) {
        // The handler is registered only while a log exists.
        LogMsg(LOG_LEVEL_WARNING, "Chat log: notification %u without a log ignored", code);
        return;
    }
    if (event->size < kHeaderBytes || event->size - kHeaderBytes < need) {
        LogMsg(LOG_LEVEL_WARNING, "Chat log: notification %u of %u bytes ignored, its data needs %u", code,
               event->size < kHeaderBytes ? 0 : event->size - kHeaderBytes, need);
        return;
    }
    apply(record + kHeaderBytes, event->size - kHeaderBytes);
}
