// UiKit: recording fakes of the session calls the front end makes, and the
// delivery of session events to the frames registered for message 60.
#include <algorithm>
#include <cstring>

#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// Plays the session layer for the front end from one shared Session object. Tests script accounts,
// characters and other data through the UiKit setters and UiKitSession(); the Gc queries read that
// state, while requests are recorded as text and in some cases update it. Session events take a
// separate path: posting only queues them, and UiKitDeliverSessionEvents hands them to the frame
// library when the test asks. The call list here is also the one the kit's other fakes write to.
struct Session {
    std::vector<UiKitCall> calls;
    std::vector<std::vector<uint8_t>> queued;   // {code, key, size, payload...}
    std::vector<GcCharSummary> characters;
    char16_t accountName[GC_ACCOUNT_CHARS] = {};
    char16_t characterName[GC_CHARACTER_CHARS] = {};
    char16_t chosenAccount[GC_ACCOUNT_CHARS] = {};
    int32_t territory = 0;
    uint32_t loggedIn = 0;
    uint32_t language = 0;
    UiKitSessionData data;
    uint32_t portalLoaded = 0;
    void (*portalNotify)(int, int, const void*, int) = nullptr;
    int portalUser = 0;
    // Holds pointers into the strings of data.gameAccounts; the list returned by
    // GcPortalGetGameAccountList points at this array.
    std::vector<const char16_t*> accountItems;
};
Session& S()
{
    // Created on first use and not destroyed at exit. Resets assign to the same object, so
    // references to it stay valid.
    static Session* s = new Session();
    return *s;
}

std::string Text(const char16_t* text) { return UiKitArgText(text); }
std::string Num(int64_t v) { return std::to_string(v); }
std::string Hex(const uint8_t* bytes, uint32_t size) { return UiKitArgHex(bytes, size); }

void Record(const char* fn, std::vector<std::string> args) { S().calls.push_back({fn, std::move(args)}); }

// Copies at most count - 1 characters and then a terminator: with count 4, "abcde" becomes "abc".
// Null gives an empty string. The count must be at least 1, since the terminator is written in any
// case.
void Copy(char16_t* out, uint32_t count, const char16_t* text)
{
    uint32_t i = 0;
    for (; text != nullptr && i + 1 < count && text[i] != 0; ++i) out[i] = text[i];
    out[i] = 0;
}

bool SameName(const char16_t* a, const char16_t* b)
{
    for (uint32_t i = 0; i < GC_CHARACTER_CHARS; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    // Names that fill the whole array without a terminator are equal when every character matched.
    return true;
}

} // namespace

std::vector<UiKitCall>& UiKitSessionCalls() { return S().calls; }

std::string UiKitArgText(const char16_t* text)
{
    if (text == nullptr) return "(null)";
    std::string out;
    // A code unit outside ASCII becomes one '?', so a surrogate pair shows as two.
    for (; *text != 0; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Writes two lowercase digits per byte, high half first: 0x3f becomes "3f". Null data gives an
// empty string whatever the size.
std::string UiKitArgHex(const void* data, uint32_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    for (uint32_t i = 0; bytes != nullptr && i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

void UiKitSessionReset()
{
    Session& s = S();
    // Besides the scripted data this drops recorded calls, undelivered events and the registered
    // portal callback.
    s = Session {};
}

void UiKitSetCharacters(const std::vector<GcCharSummary>& characters) { S().characters = characters; }

void UiKitSetAccount(const char16_t* accountName, int32_t territory, uint32_t loggedIn)
{
    Copy(S().accountName, GC_ACCOUNT_CHARS, accountName);
    S().territory = territory;
    S().loggedIn = loggedIn;
}

// Builds one block of a 12-byte header (code, a zero key, payload size) followed by a copy of the
// payload, so the caller's data may go away before delivery. A 4-byte payload makes a 16-byte
// event.
void UiKitPostSessionEvent(uint32_t code, const void* data, uint32_t size)
{
    std::vector<uint8_t> event(12 + size);
    const uint32_t words[3] = {code, 0, size};
    std::memcpy(event.data(), words, 12);
    // An event without a payload may pass null data, so the copy is skipped for size 0.
    if (size != 0) std::memcpy(event.data() + 12, data, size);
    S().queued.push_back(std::move(event));
}

uint32_t UiKitDeliverSessionEvents()
{
    std::vector<std::vector<uint8_t>> due;
    // Taking the queue first means that events posted by a handler during delivery wait for the
    // next call. They are not in the returned count either.
    due.swap(S().queued);
    for (const std::vector<uint8_t>& event : due) {
        int32_t consumed = 0;
        // The size covers the header as well as the payload, and the type is the same for every
        // session code; the code itself is the first word of the data.
        const EvtEvent record = {EVT_ORIGIN_LIVE, 30, uint32_t(event.size()), &consumed, nullptr};
        FrOnOsEvent(&record, event.data());
    }
    return uint32_t(due.size());
}

// The session calls ------------------------------------------------------------------

void GcPostNotify(uint32_t code, const void* data, uint32_t size)
{
    Record("GcPostNotify", {Num(code), Num(size)});
    // The notification is recorded now but reaches the frames only with the next
    // UiKitDeliverSessionEvents.
    UiKitPostSessionEvent(code, data, size);
}

void GcLogin(const char16_t* account, const char16_t* password, const char16_t* characterName,
             const char16_t* securityCode, uint32_t libraryMode)
{
    Record("GcLogin", {Text(account), Text(password), Text(characterName), Text(securityCode), Num(libraryMode)});
}
void GcRelogin() { Record("GcRelogin", {}); }
void GcLogout() { Record("GcLogout", {}); }
void GcClearAccountData() { Record("GcClearAccountData", {}); }
void GcClearCharacter()
{
    Record("GcClearCharacter", {});
    S().characterName[0] = 0;
}
void GcChooseGameAccount(const char16_t* name)
{
    Record("GcChooseGameAccount", {Text(name)});
    Copy(S().chosenAccount, GC_ACCOUNT_CHARS, name);
}
void GcSetChosenGameAccount(const char16_t* name)
{
    Record("GcSetChosenGameAccount", {Text(name)});
    Copy(S().chosenAccount, GC_ACCOUNT_CHARS, name);
}
const char16_t* GcGetChosenGameAccount() { return S().chosenAccount; }
void GcGetGameAccountList(GcGameAccountList* out) { GcPortalGetGameAccountList(out); }
void GcGetAccountName(char16_t* buffer, uint32_t count) { Copy(buffer, count, S().accountName); }
int32_t GcGetAccountTerritory() { return S().territory; }
// A scripted currentTerritory takes precedence and -3 means that none is scripted. With an account
// territory of 0, a currentTerritory of 2 gives 2 and -3 gives 0.
int32_t GcGetTerritory() { return UiKitSession().currentTerritory != -3 ? UiKitSession().currentTerritory : S().territory; }
void GcSetTerritory(int32_t value)
{
    Record("GcSetTerritory", {Num(value)});
    // The value -3 is recorded but leaves the stored territory as it was. A stored change shows in
    // GcGetTerritory only while currentTerritory is -3.
    if (value != -3) S().territory = value;
}
uint32_t GcIsLoggedIn() { return S().loggedIn; }
uint32_t GcGetCharacter(uint32_t index, GcCharSummary* out)
{
    if (index < S().characters.size()) {
        *out = S().characters[index];
        return 1;
    }
    // An index past the end clears the whole record, so the caller does not read stale fields
    // after a 0 result.
    std::memset(out, 0, sizeof *out);
    return 0;
}
void GcGetCharacterByName(const char16_t* name, GcCharSummary* out)
{
    // The record is cleared before the search, and a cleared record is the only sign that no
    // character matched.
    std::memset(out, 0, sizeof *out);
    // Null asks for the current character, the one last set by GcPlayCharacter.
    const char16_t* wanted = name != nullptr ? name : S().characterName;
    for (const GcCharSummary& c : S().characters) {
        if (SameName(c.name, wanted)) {
            *out = c;
            return;
        }
    }
}
const char16_t* GcGetCharacterName() { return S().characterName; }
uint32_t GcGetLanguage() { return S().language; }
void GcSetLanguage(uint32_t language)
{
    Record("GcSetLanguage", {Num(language)});
    S().language = language;
}
// Only recorded: the character stays in the scripted list until the test calls UiKitSetCharacters
// again.
void GcDeleteCharacter(const char16_t* name) { Record("GcDeleteCharacter", {Text(name)}); }
void GcPlayCharacter(const char16_t* name)
{
    Record("GcPlayCharacter", {Text(name)});
    // Remembering the name makes this the current character for GcGetCharacterName and for a null
    // lookup in GcGetCharacterByName.
    Copy(S().characterName, GC_CHARACTER_CHARS, name);
}
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName)
{
    Record("GcRenameCharacter", {Text(oldName), Text(newName)});
}
// The 16-byte key and the summary bytes are left out of the record, so a test can check only the
// name and size.
void GcStoreCharacterSummary(const char16_t* name, const uint8_t[16], uint32_t size, const void*)
{
    Record("GcStoreCharacterSummary", {Text(name), Num(size)});
}
void GcQueryDistrictCounts(uint32_t a, uint32_t b, uint32_t c)
{
    Record("GcQueryDistrictCounts", {Num(a), Num(b), Num(c)});
}
void GcTravelHome() { Record("GcTravelHome", {}); }
void GcTravel(uint32_t kind, uint32_t value1, uint32_t value2, int32_t territory, const char16_t* characterName,
              const uint8_t[16], const uint8_t[16], uint32_t value3)
{
    Record("GcTravel", {Num(kind), Num(value1), Num(value2), Num(territory), Text(characterName), Num(value3)});
}
void GcChangeEmail(const char16_t* newEmail, const char16_t* password)
{
    Record("GcChangeEmail", {Text(newEmail), Text(password)});
}
void GcRequestValidation() { Record("GcRequestValidation", {}); }
void GcRequestPasswordReset(const char16_t* name) { Record("GcRequestPasswordReset", {Text(name)}); }
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword)
{
    Record("GcChangePassword", {Text(oldPassword), Text(newPassword)});
}
void GcSendMatrixAnswer(const char16_t* answer) { Record("GcSendMatrixAnswer", {Text(answer)}); }
int32_t GcSendEulaAnswer(uint32_t answer)
{
    Record("GcSendEulaAnswer", {Num(answer)});
    return 0;
}
void GcSetPasswordLength(uint32_t length) { Record("GcSetPasswordLength", {Num(length)}); }

// The friends list, the postal address and the preference store ----------------------

uint32_t GcGetFriend(const uint8_t id[16], GcFriendRecord* out)
{
    for (const GcFriendRecord& f : S().data.friends) {
        if (std::memcmp(f.id, id, 16) == 0) {
            *out = f;
            return 1;
        }
    }
    // An unknown id returns 0 and leaves the output untouched, unlike GcGetCharacter, which clears
    // it.
    return 0;
}
uint32_t GcGetFriendCount() { return uint32_t(S().data.friends.size()); }
void GcSetFriend(const char16_t* name, uint32_t kind) { Record("GcSetFriend", {Text(name), Num(kind)}); }
void GcSetFriendAlias(const char16_t* alias, const char16_t* name, uint32_t kind)
{
    Record("GcSetFriendAlias", {Text(alias), Text(name), Num(kind)});
}
void GcQueryOnlineStatus() { Record("GcQueryOnlineStatus", {}); }
int32_t GcSetOnlineStatus(uint32_t status)
{
    Record("GcSetOnlineStatus", {Num(status)});
    return 0;
}
void GcSetPostalAddress(const char16_t* const texts[7])
{
    std::vector<std::string> args;
    // The array must hold seven entries; a null entry is recorded as "(null)", so positions in the
    // record stay fixed.
    for (uint32_t i = 0; i < 7; ++i) args.push_back(Text(texts[i]));
    Record("GcSetPostalAddress", std::move(args));
}
void GcGetPostalAddress() { Record("GcGetPostalAddress", {}); }
uint32_t GcGetStoredPreferences(uint8_t* out, uint32_t capacity)
{
    const std::vector<uint8_t>& bytes = S().data.preferences;
    // Copies no more than the capacity but returns the full stored size, so null can be passed to
    // ask for the size. With 20 bytes stored and a capacity of 8, 8 are copied and 20 is returned.
    if (out != nullptr && !bytes.empty()) std::memcpy(out, bytes.data(), std::min<size_t>(bytes.size(), capacity));
    return uint32_t(bytes.size());
}
int32_t GcGetStoredPreferencesState() { return S().data.preferencesState; }
uint32_t GcStorePreferences(uint32_t size, const void* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record("GcStorePreferences", {Num(size), Hex(bytes, size)});
    // In state -1 the store refuses the bytes and returns 0, leaving the old preferences in place.
    // The attempt is still recorded.
    if (S().data.preferencesState == -1) return 0;
    S().data.preferences.assign(bytes, bytes + size);
    return 1;
}

// Entering the game ------------------------------------------------------------------

void GcEnterGame(uint32_t value1, uint32_t value2, const NetAddr* address, uint32_t value3, uint32_t value4,
                 uint32_t value5)
{
    std::string where = "(null)";
    // The address is recorded as text with its port, so tests can compare it as a string.
    if (address != nullptr) {
        char16_t text[32] = {};
        AddrToString(address, text, 32, ADDR_FORM_WITH_PORT);
        where = Text(text);
    }
    Record("GcEnterGame", {Num(value1), Num(value2), where, Num(value3), Num(value4), Num(value5)});
}

// The authentication library binding -------------------------------------------------

uint32_t GcPortalLoad(const char16_t* portal)
{
    Record("GcPortalLoad", {Text(portal)});
    // The scripted portalAvailable decides whether loading succeeds, and GcPortalIsLoaded repeats
    // that answer until an unload or a new load.
    S().portalLoaded = S().data.portalAvailable;
    return S().portalLoaded;
}
uint32_t GcPortalIsLoaded() { return S().portalLoaded; }
void GcPortalStartCleanup() { Record("GcPortalStartCleanup", {}); }
void GcPortalUnload()
{
    Record("GcPortalUnload", {});
    S().portalLoaded = 0;
    // Forgetting the callback turns a later UiKitPortalNotify into a no-op.
    S().portalNotify = nullptr;
}
void GcPortalRegisterNotify(void (*callback)(int code, int size, const void* data, int user), int user)
{
    Record("GcPortalRegisterNotify", {Num(user)});
    S().portalNotify = callback;
    S().portalUser = user;
}
void GcPortalLogin(const char16_t* loginName, const char16_t* password)
{
    Record("GcPortalLogin", {Text(loginName), Text(password)});
}
void GcPortalRequestGameToken(const char16_t* gameCode, const char16_t* accountName)
{
    Record("GcPortalRequestGameToken", {Text(gameCode), Text(accountName)});
}
void GcPortalCancelLogin() { Record("GcPortalCancelLogin", {}); }
void GcPortalGetGameAccountList(GcGameAccountList* out)
{
    Session& s = S();
    // The array is rebuilt on each call, so a list handed out earlier is invalid afterwards. It
    // also depends on gameAccounts staying unchanged, because the items point into its strings.
    s.accountItems.clear();
    for (const std::u16string& name : s.data.gameAccounts) s.accountItems.push_back(name.c_str());
    *out = GcGameAccountList {s.accountItems.data(), uint32_t(s.accountItems.size())};
}

UiKitSessionData& UiKitSession() { return S().data; }

void UiKitPortalNotify(int code, int size, const void* data)
{
    // Calls the registered callback directly, without the event queue, and passes back the user
    // value given at registration.
    if (S().portalNotify != nullptr) S().portalNotify(code, size, data, S().portalUser);
}

// Typed session events ---------------------------------------------------------------

uint32_t UiKitSessionRecordSize(uint32_t code)
{
    struct Size {
        uint32_t code, size;
    };
    // Sizes are payload bytes without the 12-byte event header. A row with size 0 marks an event
    // that may be posted through UiKitPost(code).
    static constexpr Size kSizes[] = {
        {10, 4}, {13, 184}, {GC_NOTIFY_LOGIN_RESULT, sizeof(GcLoginResult)}, {GC_NOTIFY_LOGIN_KIND, 4},
        {GC_NOTIFY_CHANGE_EMAIL, sizeof(GcChangeEmailRecord)}, {GC_NOTIFY_VALIDATION, 4},
        {GC_NOTIFY_PASSWORD_RESET, sizeof(GcName64Record)}, {GC_NOTIFY_CHANGE_PASSWORD, sizeof(GcName64Record)},
        {GC_NOTIFY_STORE_PREFERENCES, 4}, {GC_NOTIFY_SET_POSTAL_ADDRESS, 4},
        {GC_NOTIFY_GET_POSTAL_ADDRESS, sizeof(GcPostalRecord)}, {GC_NOTIFY_DISTRICT_COUNTS, sizeof(GcDistrictRecord)},
        {GC_NOTIFY_TRAVEL, sizeof(GcTravelRecord)}, {GC_NOTIFY_ENTER_GAME, sizeof(GcEnterGameRecord)},
        {GC_NOTIFY_DELETE_CHARACTER, sizeof(GcName20Record)}, {GC_NOTIFY_PLAY_CHARACTER, sizeof(GcPlayRecord)},
        {GC_NOTIFY_STORE_SUMMARY, sizeof(GcSummaryRecord)}, {GC_NOTIFY_RENAME_CHARACTER, sizeof(GcRenameRecord)},
        {GC_NOTIFY_FRIEND, sizeof(GcSetFriendRecord)}, {GC_NOTIFY_LOGGED_IN, 4}, {51, 0},
        {GC_NOTIFY_MATRIX_ANSWER, 4}, {GC_NOTIFY_ONLINE_STATUS, sizeof(GcStatusRecord)}, {GC_NOTIFY_PORTAL_STATUS, 4},
    };
    for (const Size& s : kSizes) {
        if (s.code == code) return s.size;
    }
    // An unlisted code yields a size that no row has, so the check in UiKitPost fails for it as
    // well as for codes with a record.
    return 0xFFFFFFFFu;
}

void UiKitPost(uint32_t code)
{
    // An expectation rather than an assertion: on a mismatch the test is marked failed, but the
    // empty event is still queued.
    EXPECT_EQ(UiKitSessionRecordSize(code), 0u) << "session event " << code << " has a record";
    UiKitPostSessionEvent(code, nullptr, 0);
}

void UiKitPostValue(uint32_t code, uint32_t value) { UiKitPost(code, value); }
