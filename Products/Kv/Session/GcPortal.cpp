// The binding of the authentication library (see GcPortal.h).
//
// Loading: the copies live in a folder private to the user (the user's
// runtime folder, else the user's own 0700 folder of the temporary folder; a
// folder another user owns or others can open is refused and library mode
// stays off). Stale copies of earlier runs are removed from it, relative to
// the open folder and without following links, so only the user's own files
// and folders go, never what a link points at. The archive file is read and
// its signature checked against the update key, the library's bytes go into
// a new folder only the user can read, under a name drawn from the
// cryptographic random source; the file stays open until the library is
// loaded; then the twelve exports are bound in order and the library is
// initialised with or without the portal address.
//
// Notifications: the library's threads call GcPortalNotify, which calls the
// library (the account list) or posts: the failure records and the status
// value go straight to the main context as notifications, the token and the
// single game account go to GcPortalOnEvent there, which stores the chosen
// account, asks for the token, queues the token login and runs the queue on
// the thread that owns them.
#include "Products/Kv/Session/GcPortal.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Base/platform/ExeAddr.h"
#include "Base/platform/OsPatch.h"
#include "Base/platform/OsPath.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Host/HostDesktop.h"
#include "Host/HostFile.h"
#include "Host/HostFolder.h"
#include "Host/HostLibrary.h"
#include "Host/HostRandom.h"
#include "Host/HostText.h"
#include "Host/HostTypes.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/EvtApi.h"

namespace {

// The twelve bound exports, in binding order.
struct PortalEntries {
    int (*initialize)();
    int (*initializeWithParams)(int, int, const NetAddress*, const char16_t*);
    void (*startCleanup)();
    void (*destroy)();
    void (*registerNotify)(PortalNotifyProc, int);
    void (*login)(const char16_t*, const char16_t*, const char16_t*);
    void (*loginSecondaryAuth)(const char16_t*);
    const PortalUuid* (*getUserId)();
    void (*listGameAccounts)(const char16_t*);
    void (*requestGameToken)(const char16_t*, const char16_t*);
    void (*cancelLogin)();
    void (*getGameAccountList)(PortalGameAccountList*);
};

struct PortalBinding {
    HHostLibrary library = nullptr;
    PortalEntries entries {};
    char16_t folder[GC_PORTAL_PATH_CHARS] = {};
    char16_t path[GC_PORTAL_PATH_CHARS] = {};
    CEvtContext* main = nullptr;      // where the binding's events go
    bool handlerRegistered = false;
};

PortalBinding g_portal;
// Set once the exports are bound and cleared before they go away: the
// library's threads read it before calling back into the library.
std::atomic<bool> g_loaded {false};

template <typename F>
void Bind(void* symbol, F* slot)
{
    *slot = reinterpret_cast<F>(symbol);
}

// Binds the exports in order, stopping at the first that is missing.
bool BindExports(HHostLibrary library, PortalEntries* e)
{
    struct Export {
        const char* name;
        void (*bind)(void*, PortalEntries*);
    };
    static const Export exports[] = {
        {"PortalInitialize", [](void* s, PortalEntries* p) { Bind(s, &p->initialize); }},
        {"PortalInitializeWithParams", [](void* s, PortalEntries* p) { Bind(s, &p->initializeWithParams); }},
        {"PortalStartCleanup", [](void* s, PortalEntries* p) { Bind(s, &p->startCleanup); }},
        {"PortalDestroy", [](void* s, PortalEntries* p) { Bind(s, &p->destroy); }},
        {"PortalRegisterNotify", [](void* s, PortalEntries* p) { Bind(s, &p->registerNotify); }},
        {"PortalLogin", [](void* s, PortalEntries* p) { Bind(s, &p->login); }},
        {"PortalLoginSecondaryAuth", [](void* s, PortalEntries* p) { Bind(s, &p->loginSecondaryAuth); }},
        {"PortalGetUserId", [](void* s, PortalEntries* p) { Bind(s, &p->getUserId); }},
        {"PortalListGameAccounts", [](void* s, PortalEntries* p) { Bind(s, &p->listGameAccounts); }},
        {"PortalRequestGameToken", [](void* s, PortalEntries* p) { Bind(s, &p->requestGameToken); }},
        {"PortalCancelLogin", [](void* s, PortalEntries* p) { Bind(s, &p->cancelLogin); }},
        {"PortalGetGameAccountList", [](void* s, PortalEntries* p) { Bind(s, &p->getGameAccountList); }},
    };
    for (const Export& x : exports) {
        void* const symbol = HostLibraryGetSymbol(library, x.name);
        if (symbol == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "Portal function %s not found in DLL", x.name);
            return false;
        }
        x.bind(symbol, e);
    }
    return true;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether an entry name of the copies' folder is one of ours: the prefix and
// exactly the random part's hex digits, so nothing else that happens to
// share the prefix is touched.
bool IsOurName(const char* name)
{
    char prefix[8];
    const uint32_t length = StrToUtf8(prefix, GC_PORTAL_PREFIX, sizeof prefix);
    if (std::strlen(name) != length + 2 * GC_PORTAL_NAME_RANDOM_BYTES || std::strncmp(name, prefix, length) != 0)
        return false;
    for (const char* p = name + length; *p != 0; ++p)
        if (!IsHexDigit(*p))
            return false;
    return true;
}

// The copies' folder, open while the binding works in it.
struct CopiesFolder {
    std::string path;              // UTF-8, with a final '/'
    HHostFolder folder = nullptr;
    ~CopiesFolder() { HostFolderClose(folder); }
};

// Opens the folder private to the user that holds the copies: the user's
// runtime folder, else the user's own 0700 folder of the temporary folder
// (HostRuntimeFolder refuses one that another user owns or that others can
// open). The binding works only relative to the open folder, so a folder
// swapped after the check cannot redirect it.
bool OpenCopiesFolder(CopiesFolder* copies)
{
    copies->path = HostRuntimeFolder();
    if (!copies->path.empty())
        copies->folder = HostFolderOpenPrivate(copies->path.c_str());
    return copies->folder != nullptr;
}

// Deletes the copies earlier runs left. Every entry is examined without
// following links: only the user's own files and folders go, never through a
// link, so a link planted under a copy's name, or inside a copy's folder,
// stays and its target is never touched.
void DeleteStaleCopies(const CopiesFolder& copies)
{
    std::vector<std::string> names;
    HostFolderList(
        copies.folder,
        [](const char* name, void* context) {
            if (IsOurName(name))
                static_cast<std::vector<std::string>*>(context)->push_back(name);
        },
        &names);
    for (const std::string& name : names) {
        if (!HostFolderRemove(copies.folder, name.c_str()))
            LogMsg(LOG_LEVEL_ERROR, "Portal: stale copy '%s' left in place (err=%u)", name.c_str(), HostGetLastError());
    }
}

// The library's signed bytes from the archive; false (logged) when the file
// is missing or empty.
bool ReadArchiveFile(TArray<uint8_t>* bytes)
{
    if (ArchiveGetDefaultNative() == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: no data archive, library not available");
        return false;
    }
    const HFile file = FileOpenId(GC_PORTAL_FILE_ID, FILE_OPEN_READ, nullptr);
    if (file == nullptr)
        return false;
    uint32_t size = 0;
    const void* const content = FileLoad(file, &size);
    if (content != nullptr && size != 0) {
        bytes->Append(static_cast<const uint8_t*>(content), size);
    }
    if (content != nullptr)
        FileUnload(file, content);
    HandleClose(file);
    return bytes->Count() != 0;
}

// Makes a new folder of the copies' folder under an unpredictable name,
// readable by the user only, into g_portal.folder. False when none could be
// made.
bool MakePrivateFolder(const CopiesFolder& copies)
{
    // The folder and the copy's path must fit whole: a cut name is never used.
    const int32_t length = HostTextToWide(nullptr, 0, copies.path.c_str(), HOST_CP_UTF8);
    const uint32_t needed = uint32_t(length) + StrLenW(GC_PORTAL_PREFIX) + 2 * GC_PORTAL_NAME_RANDOM_BYTES + 1 +
                            StrLenW(GC_PORTAL_FILE_NAME);
    if (length <= 0 || needed >= GC_PORTAL_PATH_CHARS)
        return false;
    char16_t base[GC_PORTAL_PATH_CHARS];
    HostTextToWide(base, GC_PORTAL_PATH_CHARS, copies.path.c_str(), HOST_CP_UTF8);
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint8_t random[GC_PORTAL_NAME_RANDOM_BYTES];
        if (!HostRandomBytes(random, sizeof random))
            return false;
        char16_t name[2 * GC_PORTAL_NAME_RANDOM_BYTES + 1];
        for (uint32_t i = 0; i < sizeof random; ++i) {
            static const char16_t digits[] = u"0123456789abcdef";
            name[2 * i] = digits[random[i] >> 4];
            name[2 * i + 1] = digits[random[i] & 15];
        }
        name[2 * GC_PORTAL_NAME_RANDOM_BYTES] = 0;
        char16_t folderName[GC_PORTAL_PATH_CHARS];
        StrPrintfW(folderName, GC_PORTAL_PATH_CHARS, u"%s%s", GC_PORTAL_PREFIX, name);
        char narrow[3 * GC_PORTAL_PATH_CHARS + 1];
        StrToUtf8(narrow, folderName, sizeof narrow);
        // A name that exists already (a link or anyone's folder) is never used.
        if (!HostFolderCreate(copies.folder, narrow)) {
            if (HostGetLastError() == HOST_ERROR_ALREADY_EXISTS)
                continue;
            break;
        }
        StrPrintfW(g_portal.folder, GC_PORTAL_PATH_CHARS, u"%s%s", base, folderName);
        return true;
    }
    g_portal.folder[0] = 0;
    return false;
}

void ForgetCopy()
{
    if (g_portal.path[0] != 0)
        PathDeleteFile(g_portal.path);
    if (g_portal.folder[0] != 0)
        PathRemoveDirectory(g_portal.folder, 0);
    g_portal.path[0] = 0;
    g_portal.folder[0] = 0;
}

// Creates the copy (new file, shared for reading) and writes the bytes; the
// open file is returned so that it stays open until the library is loaded.
HHostFile WriteCopy(const uint8_t* bytes, uint32_t size)
{
    StrPrintfW(g_portal.path, GC_PORTAL_PATH_CHARS, u"%s/%s", g_portal.folder, GC_PORTAL_FILE_NAME);
    char narrow[3 * GC_PORTAL_PATH_CHARS + 1];
    StrToUtf8(narrow, g_portal.path, sizeof narrow);
    const HHostFile file = HostFileOpen(narrow, HOST_FILE_WRITE | HOST_FILE_CREATE_NEW);
    if (file == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: cannot create '%S' err=%u", g_portal.path, HostGetLastError());
        return nullptr;
    }
    if (!HostFileWrite(file, bytes, 0, size)) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: cannot write '%S' err=%u", g_portal.path, HostGetLastError());
        HostFileClose(file);
        return nullptr;
    }
    return file;
}

// Loads the written copy while its file is still open.
bool LoadCopy(HHostFile file)
{
    char narrow[3 * GC_PORTAL_PATH_CHARS + 1];
    StrToUtf8(narrow, g_portal.path, sizeof narrow);
    g_portal.library = HostLibraryLoad(narrow);
    const uint32_t error = HostGetLastError();
    HostFileClose(file);
    if (g_portal.library == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Failed to load Portal .dll '%S' err=%u", g_portal.path, error);
        LogMsg(LOG_LEVEL_ERROR, "Portal: %s", HostLibraryLastError());
        return false;
    }
    return true;
}

void DropLibrary()
{
    if (g_portal.library != nullptr)
        HostLibraryFree(g_portal.library);
    g_portal.library = nullptr;
    g_portal.entries = PortalEntries {};
    ForgetCopy();
}

// The portal text as the library's address record; false when it is not a
// valid address.
bool ParseAddress(const char16_t* text, NetAddress* out)
{
    NetAddr parsed;
    if (AddrFromString(&parsed, text, GC_PORTAL_DEFAULT_PORT) == 0)
        return false;
    *out = NetAddress {};
    out->family = parsed.family;
    out->port = parsed.port;
    out->ipv4 = parsed.address;
    return true;
}

void RegisterHandler()
{
    g_portal.main = EvtGetContext();
    if (g_portal.main != nullptr) {
        EvtRegisterHandler(EVT_NETWORK, GcPortalOnEvent, 1);
        g_portal.handlerRegistered = true;
    }
}

// Posts one of the binding's events to the main context. Any thread.
void PostEvent(uint32_t code, const void* data, uint32_t size)
{
    if (g_portal.main == nullptr || EvtPost(g_portal.main, GC_PORTAL_EVENT_KEY, code, data, size) == 0)
        LogMsg(LOG_LEVEL_ERROR, "Portal: event %#x dropped, no main context", code);
}

// Reads the record of a notify code when it has at least the bytes needed.
template <typename T>
bool ReadRecord(int code, int size, const void* data, T* out)
{
    if (data == nullptr || size < 0 || uint32_t(size) < sizeof(T)) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: notify code %d with a short record (%d bytes)", code, size);
        return false;
    }
    std::memcpy(out, data, sizeof(T));
    return true;
}

void OnLoginNotify(int size, const void* data)
{
    PortalResult result;
    if (!ReadRecord(PORTAL_NOTIFY_LOGIN, size, data, &result)) {
        GcPostLoginFailure(GC_PORTAL_RESULT_UNKNOWN, 1);
        return;
    }
    if (result.code == PORTAL_RESULT_SUCCESS) {
        GcPortalListGameAccounts(GC_GAME_CODE);
        return;
    }
    const uint32_t status = result.code;
    GcPostLoginFailure(status == PORTAL_RESULT_NO_REPLY ? uint32_t(GC_PORTAL_RESULT_NO_REPLY) : status, 1);
}

void OnAuthTypeNotify(int size, const void* data)
{
    uint32_t value;
    if (ReadRecord(PORTAL_NOTIFY_AUTH_TYPE, size, data, &value))
        GcPostNotify(GC_NOTIFY_PORTAL_STATUS, &value, sizeof value);
}

void OnTokenNotify(int size, const void* data)
{
    PortalGameToken record;
    GcPortalTokenEvent event {};
    if (ReadRecord(PORTAL_NOTIFY_GAME_TOKEN, size, data, &record)) {
        event.status = record.result.code;
        std::memcpy(event.token, &record.token, sizeof event.token);
    } else {
        event.status = GC_PORTAL_RESULT_UNKNOWN;
    }
    PostEvent(GC_PORTAL_EVENT_TOKEN, &event, sizeof event);
}

void OnAccountsNotify(int size, const void* data)
{
    PortalGameAccountList list;
    if (!ReadRecord(PORTAL_NOTIFY_GAME_ACCOUNTS, size, data, &list)) {
        GcPostLoginFailure(GC_PORTAL_RESULT_UNKNOWN, 1);
        return;
    }
    // A list request that failed (no reply in time, the service's error)
    // says nothing about the player's accounts: its result is reported.
    if (list.result.code != PORTAL_RESULT_SUCCESS) {
        const uint32_t status = list.result.code;
        LogMsg(LOG_LEVEL_ERROR, "Portal game account list failed (%u)", status);
        GcPostLoginFailure(status == PORTAL_RESULT_NO_REPLY ? uint32_t(GC_PORTAL_RESULT_NO_REPLY) : status, 1);
        return;
    }
    if (list.count == 0) {
        LogMsg(LOG_LEVEL_ERROR, "No Kv1 account associated with this portal account");
        GcPostLoginFailure(GC_PORTAL_RESULT_NO_ACCOUNT, 1);
        return;
    }
    if (list.count > 1) {
        LogMsg(LOG_LEVEL_ERROR, "Too many Kv1 accounts associated with this portal account (n=%u)", list.count);
        GcPostLoginFailure(GC_PORTAL_RESULT_TOO_MANY, 1);
        return;
    }
    if (list.aliases == nullptr || list.aliases[0] == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: game account list without its account name");
        GcPostLoginFailure(GC_PORTAL_RESULT_UNKNOWN, 1);
        return;
    }
    // The record is valid only during the callback: the name travels by value.
    char16_t name[GC_ACCOUNT_CHARS];
    StrCopyW(name, list.aliases[0], GC_ACCOUNT_CHARS);
    PostEvent(GC_PORTAL_EVENT_ACCOUNT, name, sizeof name);
}

// The token notification on the main context.
void OnTokenEvent(const GcPortalTokenEvent& event)
{
    if (event.status == PORTAL_RESULT_SUCCESS) {
        const PortalUuid* const id = GcPortalGetUserId();
        uint8_t userId[16] = {};
        if (id != nullptr)
            std::memcpy(userId, id, sizeof userId);
        LogMsg(LOG_LEVEL_WARNING, "Portal login success");
        GcQueueTokenLogin(userId, event.token);
        return;
    }
    GcPostLoginFailure(event.status, 1);
    LogMsg(LOG_LEVEL_WARNING, "Portal login failure");
    GcProcessRequests();
}

// The single game account on the main context: it becomes the chosen one
// and its token is asked for.
void OnAccountEvent(const char16_t* name)
{
    GcSetChosenGameAccount(name);
    GcPortalRequestGameToken(GC_GAME_CODE, GcGetChosenGameAccount());
}

} // namespace

// ---- Loading -----------------------------------------------------------------------------------

uint32_t GcPortalLoad(const char16_t* portal)
{
    ED_ASSERT(!g_loaded.load());
    const uint32_t major = HostGetVersion() & 0xFF;
    if (major < 5) {
        LogMsg(LOG_LEVEL_ERROR, "Portal not supported on this version of Windows (%u)", major);
        return 0;
    }
    CopiesFolder copies;
    if (!OpenCopiesFolder(&copies)) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: no folder private to the user for the library's copy ('%s'), library not used",
               copies.path.c_str());
        return 0;
    }
    DeleteStaleCopies(copies);

    TArray<uint8_t> bytes;
    if (!ReadArchiveFile(&bytes))
        return 0;
    // Downloaded code: the one check of signed files, for the library.
    uint32_t body = 0;
    const char* refusal = nullptr;
    if (!OsPatchVerify(bytes.Data(), bytes.Count(), OS_SIGNED_LIBRARY, PathGetBuildNumber(), &body, &refusal)) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: library refused (%s), not used", refusal);
        return 0;
    }
    if (!MakePrivateFolder(copies)) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: cannot make a private folder in '%s'", copies.path.c_str());
        return 0;
    }
    const HHostFile file = WriteCopy(bytes.Data(), body);
    if (file == nullptr || !LoadCopy(file)) {
        ForgetCopy();
        return 0;
    }
    NetAddress address {};
    const bool withAddress = portal != nullptr && portal[0] != 0;
    if (!BindExports(g_portal.library, &g_portal.entries)) {
        DropLibrary();
        return 0;
    }
    if (withAddress && !ParseAddress(portal, &address)) {
        LogMsg(LOG_LEVEL_ERROR, "Portal: address '%S' is not valid, library not used", portal);
        DropLibrary();
        return 0;
    }
    g_loaded.store(true);
    RegisterHandler();
    if (withAddress) {
        LogMsg(LOG_LEVEL_WARNING, "Using Portal DLL %S with %u, %u, %S", g_portal.path, 1u, 0u, portal);
        g_portal.entries.initializeWithParams(1, 0, &address, GC_GAME_CODE);
    } else {
        g_portal.entries.initialize();
    }
    return 1;
}

uint32_t GcPortalIsLoaded()
{
    return g_loaded.load() ? 1 : 0;
}

void GcPortalUnload()
{
    if (!g_loaded.load())
        return;
    g_portal.entries.destroy();
    g_loaded.store(false);
    if (g_portal.handlerRegistered && EvtGetContext() == g_portal.main)
        EvtUnregisterHandler(EVT_NETWORK, GcPortalOnEvent);
    g_portal.handlerRegistered = false;
    g_portal.main = nullptr;
    DropLibrary();
}

const char16_t* GcPortalTempPath()
{
    return g_portal.path;
}

// ---- Wrappers ----------------------------------------------------------------------------------

void GcPortalStartCleanup()
{
    if (g_loaded.load())
        g_portal.entries.startCleanup();
}

void GcPortalRegisterNotify(void (*callback)(int code, int size, const void* data, int user), int user)
{
    if (g_loaded.load())
        g_portal.entries.registerNotify(callback, user);
}

void GcPortalLogin(const char16_t* loginName, const char16_t* password)
{
    if (g_loaded.load())
        g_portal.entries.login(loginName, password, GcPortalLanguageCode(GcGetLanguage()));
}

const PortalUuid* GcPortalGetUserId()
{
    return g_loaded.load() ? g_portal.entries.getUserId() : nullptr;
}

void GcPortalListGameAccounts(const char16_t* gameCode)
{
    if (g_loaded.load())
        g_portal.entries.listGameAccounts(gameCode);
}

void GcPortalRequestGameToken(const char16_t* gameCode, const char16_t* accountName)
{
    if (g_loaded.load())
        g_portal.entries.requestGameToken(gameCode, accountName);
}

void GcPortalCancelLogin()
{
    if (g_loaded.load())
        g_portal.entries.cancelLogin();
}

void GcPortalGetGameAccountList(GcGameAccountList* out)
{
    ED_ASSERT(out != nullptr);
    *out = GcGameAccountList {};
    if (!g_loaded.load())
        return;
    PortalGameAccountList list {};
    g_portal.entries.getGameAccountList(&list);
    out->items = list.aliases;
    out->count = list.aliases != nullptr ? list.count : 0;
}

// ---- Codes ---------------------------------------------------------------------------------------

const char16_t* GcPortalLanguageCode(uint32_t language)
{
    static const char16_t* const codes[] = {u"en", u"ko", u"fr", u"de", u"it", u"es",
                                            u"zh-Hant", u"zh-Hans", u"ja", u"pl", u"ru"};
    return language < sizeof codes / sizeof codes[0] ? codes[language] : nullptr;
}

const char* GcPortalNotifyName(int code)
{
    switch (code) {
    case PORTAL_NOTIFY_MIGRATE_ACCOUNT: return "PORTAL_NOTIFY_MIGRATE_ACCOUNT";
    case PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE: return "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE";
    case PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE: return "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE";
    case PORTAL_NOTIFY_AUTH_PORTAL_ID: return "PORTAL_NOTIFY_AUTH_PORTAL_ID";
    case PORTAL_NOTIFY_REGISTER_PHONE: return "PORTAL_NOTIFY_REGISTER_PHONE";
    case PORTAL_NOTIFY_AUTHZ_REQUEST: return "PORTAL_NOTIFY_AUTHZ_REQUEST";
    case PORTAL_NOTIFY_GRANT_AUTHZ: return "PORTAL_NOTIFY_GRANT_AUTHZ";
    case PORTAL_NOTIFY_DENY_AUTHZ: return "PORTAL_NOTIFY_DENY_AUTHZ";
    case PORTAL_NOTIFY_WHITELIST_IP: return "PORTAL_NOTIFY_WHITELIST_IP";
    case PORTAL_NOTIFY_PRESENCE_WHISPER: return "PORTAL_NOTIFY_PRESENCE_WHISPER";
    case PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK: return "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK";
    default: return "PORTAL_NOTIFY_UNKNOWN_CODE";
    }
}

// ---- Notifications -------------------------------------------------------------------------------

void GcPortalNotify(int code, int size, const void* data, int)
{
    switch (code) {
    case PORTAL_NOTIFY_LOGIN:
        OnLoginNotify(size, data);
        break;
    case PORTAL_NOTIFY_AUTH_TYPE:
        OnAuthTypeNotify(size, data);
        break;
    case PORTAL_NOTIFY_GAME_TOKEN:
        OnTokenNotify(size, data);
        break;
    case PORTAL_NOTIFY_GAME_ACCOUNTS:
        OnAccountsNotify(size, data);
        break;
    case PORTAL_NOTIFY_PRESENCE_USER_INFO:
        break;
    default:
        LogMsg(LOG_LEVEL_ERROR, "Unknown PortalNotify code = %s", GcPortalNotifyName(code));
        GcPostLoginFailure(GC_PORTAL_RESULT_UNKNOWN, 0);
        break;
    }
}

void GcPortalOnEvent(const EvtEvent* event, const void* data)
{
    if (event->size < 12 || data == nullptr)
        return;
    uint32_t header[3];
    std::memcpy(header, data, sizeof header);
    if (header[1] != GC_PORTAL_EVENT_KEY)
        return;
    const uint8_t* const bytes = static_cast<const uint8_t*>(data) + sizeof header;
    const uint32_t size = header[2] <= event->size - 12 ? header[2] : event->size - 12;
    if (header[0] == GC_PORTAL_EVENT_TOKEN && size == sizeof(GcPortalTokenEvent)) {
        GcPortalTokenEvent token;
        std::memcpy(&token, bytes, sizeof token);
        OnTokenEvent(token);
    } else if (header[0] == GC_PORTAL_EVENT_ACCOUNT && size == GC_ACCOUNT_CHARS * sizeof(char16_t)) {
        char16_t name[GC_ACCOUNT_CHARS];
        std::memcpy(name, bytes, sizeof name);
        name[GC_ACCOUNT_CHARS - 1] = 0;
        OnAccountEvent(name);
    } else {
        return;
    }
    *event->consumed = 1;
}
