// GcApi: the game-client API (see Gc.h): the session data, start-up and
// shutdown, the login road, the account requests and the account protocol's
// replies (the authentication session's request sink).
#include "Products/Kv/Session/Gc.h"

#include "Base/platform/ExeIo.h"
#include "Base/platform/OsTime.h"
#include "Base/rtl/CptApi.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Net/Msg/MsgConn.h"
#include "Products/Kv/Session/Acct.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/GcSrv.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Param.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Most 10 ms waits of the shutdown for connection attempts (5 seconds).
constexpr uint32_t kShutdownWaitRounds = 500;
// Characters of the seven postal-address texts.
constexpr const uint32_t (&kPostalChars)[7] = GC_POSTAL_CHARS;
// PostalText finds a text by adding up the widths in front of it, so this total has to cover the
// sum of all seven widths.
constexpr uint32_t kPostalTotal = GC_POSTAL_TOTAL;
// Most bytes of the stored preference record, and of one piece of it.
constexpr uint32_t kPreferencesMax = 1024;
// A record of 700 bytes goes out as pieces of 512 and 188 bytes, and a full one of 1024 as two
// pieces of 512.
constexpr uint32_t kPreferencePiece = 512;

// ---- Texts ------------------------------------------------------------------------------

// Copies text (null: empty) into out of n characters, always terminated and
// zero-filled behind the text.
void CopyText(char16_t* out, uint32_t n, const char16_t* text)
{
    // Clearing the whole buffer first supplies the terminator and also removes the tail of a
    // longer earlier text. It happens before text is read, so text must not point into out.
    std::memset(out, 0, n * sizeof(char16_t));
    if (text == nullptr)
        return;
    // The bound keeps the last unit free for the terminator: with n = 4, "abcdef" becomes "abc".
    for (uint32_t k = 0; k + 1 < n && text[k] != 0; ++k)
        out[k] = text[k];
}

// CopyText, folding A-Z to a-z.
void CopyLower(char16_t* out, uint32_t n, const char16_t* text)
{
    CopyText(out, n, text);
    // Only the 26 ASCII capitals change; accented and other letters stay as they are.
    for (uint32_t k = 0; k < n; ++k) {
        if (out[k] >= u'A' && out[k] <= u'Z')
            out[k] = char16_t(out[k] + (u'a' - u'A'));
    }
}

// Exact comparison, case included. Both texts must be non-null and terminated. "Ann" and "Anna"
// differ where the first one ends, because a terminator is compared like any other unit.
bool SameText(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == 0)
            return true;
    }
}

// Record fields are read through memcpy because a byte pointer promises no alignment; the value is
// taken in the machine's own byte order.
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The 64-bit counterpart, used for the two account masks of a reply.
uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// ---- Session data -----------------------------------------------------------------------

struct Session {
    std::atomic<CEvtContext*> main {nullptr};   // read by the library's threads
    // Exists between GcInitialize and GcShutdown and is null outside that span, which
    // GcFlushConnections checks for.
    MsgFlushList* flush = nullptr;
    // Stored login fields.
    char16_t libraryAccount[GC_ACCOUNT_CHARS] {};
    // Filled by a library login with both account and password, and wiped when GcRelogin consumes
    // it.
    char16_t password[GC_PASSWORD_CHARS] {};
    // Empty means that no character is selected, and GcIsLoggedIn then answers 0 whatever the
    // connection says.
    char16_t character[GC_CHARACTER_CHARS] {};
    char16_t security[GC_SECURITY_CHARS] {};
    // Password digest of the last successful password login. GcLogin without account, password and
    // security code logs in again from it, so the plain password need not be kept for that.
    uint8_t digest[ACCT_DIGEST_BYTES] {};
    // Account name of the last successful login. It outlives GcLogout, so that a later GcLogin can
    // leave the account out.
    char16_t confirmedAccount[GC_ACCOUNT_CHARS] {};
    // Library login fields.
    char16_t tokenCharacter[GC_CHARACTER_CHARS] {};
    // 1 when the library login was started without a character name. It waits here, with
    // tokenCharacter, until the game token arrives and GcQueueTokenLogin moves both into a
    // request.
    uint32_t noCharacter = 0;
    char16_t chosenAccount[GC_ACCOUNT_CHARS] {};
    std::mutex chosenLock;
    // Account data.
    int32_t accountTerritory = 0;
    // Starts equal to accountTerritory at login, then follows successful travel and
    // GcSetTerritory, while accountTerritory stays put.
    int32_t territory = 0;
    // Comes with reply 0x14 during a login. With kinds 2 and 3 a successful e-mail change also
    // replaces confirmedAccount.
    uint32_t loginKind = 0;
    uint32_t accountFlags = 0;
    uint8_t accountId[16] {};
    uint8_t characterId[16] {};
    // maskA and maskB are the server's values; adjustedA and adjustedB are derived from them by
    // AdjustMasks, which has to run after every change of the first two or of accountFlags.
    GcAccountMasks masks {};
    uint32_t accountCounter = 0;
    uint32_t loginValue = 0;
    // Each entry packs the feature id in its low 16 bits and a count in its high 16 bits:
    // 0x00030005 is feature 5 with count 3. The list must stay sorted by id, since FeatureFind
    // searches it by halving.
    std::vector<uint32_t> features;
    // Filled while a login is still waiting, one reply for each character. GcClearAccountData
    // leaves it alone; GcLogout empties it.
    std::vector<GcCharSummary> characters;
    std::vector<GcFriendRecord> friends;
    std::vector<uint8_t> preferences;
    // -1 until a login has delivered the preference record, 0 once it has, and after a store
    // request the result of that store.
    int32_t preferencesState = -1;
    uint32_t language = 0;
    // From the server hello and the message-of-the-day transfer.
    int32_t motdGroup = -1;
    // -1 until a server hello carrying a group has been seen, then 0. GcGetMotdGroup returns it to
    // tell a real group from the initial -1.
    int32_t helloState = -1;
    int32_t motdState = -1;
};

// The one session of the process. A function-local static is built on first use, and the language
// makes that first construction thread-safe.
Session& S()
{
    static Session session;
    return session;
}

// Orders by the low 16 bits alone, the same key FeatureFind searches with. Sorting whole entries
// would order them by count first and break the search.
void FeatureListSort(std::vector<uint32_t>* list)
{
    std::sort(list->begin(), list->end(), [](uint32_t a, uint32_t b) { return (a & 0xFFFF) < (b & 0xFFFF); });
}

const uint32_t* FeatureFind(uint32_t id)
{
    const std::vector<uint32_t>& list = S().features;
    // The search stops at the first id that is not below the key, which need not be the key
    // itself. With ids 3, 7 and 9, a search for 5 stops at 7, so the id is compared again below.
    const auto it = std::lower_bound(list.begin(), list.end(), id & 0xFFFF,
                                     [](uint32_t entry, uint32_t key) { return (entry & 0xFFFF) < key; });
    // The pointer leads into the vector and is good only until the list is next cleared or
    // replaced. An absent id gives null.
    return it != list.end() && (*it & 0xFFFF) == (id & 0xFFFF) ? &*it : nullptr;
}

// Replaces the feature list with count entries and sorts it.
void FeaturesReplace(const uint8_t* entries, uint32_t count)
{
    std::vector<uint32_t>& list = S().features;
    list.clear();
    // Entries beyond GC_FEATURES_MAX are dropped. The source is a raw byte block, hence Load32 in
    // place of a cast.
    for (uint32_t k = 0; k < count && k < GC_FEATURES_MAX; ++k)
        list.push_back(Load32(entries + 4 * k));
    FeatureListSort(&list);
}

void AdjustMasks()
{
    GcAccountMasks& m = S().masks;
    // AcctExpandAccessMasks works on pairs of 32-bit halves, so each mask is split and joined
    // again: 0x0000000200000001 becomes low 1 and high 2. It changes the copies, and the server's
    // masks stay as received. The account flags must already be stored when this runs.
    AcctMask a {uint32_t(m.maskA), uint32_t(m.maskA >> 32)};
    AcctMask b {uint32_t(m.maskB), uint32_t(m.maskB >> 32)};
    AcctExpandAccessMasks(&a, &b, S().accountFlags);
    m.adjustedA = (uint64_t(a.high) << 32) | a.low;
    m.adjustedB = (uint64_t(b.high) << 32) | b.low;
}

// The summary named name; with create, a zeroed one holding the name is
// appended when absent.
GcCharSummary* CharSummaryFind(const char16_t* name, bool create)
{
    // The result points into the vector, so a later call that appends can leave it dangling; use
    // it at once and do not keep it. With create the result is never null, which callers rely on
    // when they write through it directly.
    for (GcCharSummary& summary : S().characters) {
        if (SameText(summary.name, name))
            return &summary;
    }
    if (!create)
        return nullptr;
    GcCharSummary fresh {};
    CopyText(fresh.name, GC_CHARACTER_CHARS, name);
    S().characters.push_back(fresh);
    return &S().characters.back();
}

bool AuthEstablished()
{
    uint32_t id = 0;
    // Status 0 stands for an established connection; the id is fetched only because the call wants
    // somewhere to put it.
    return GcAuthStatus(&id) == 0;
}

void Post(uint32_t code, const void* data, uint32_t size) { GcRequestPost(code, data, size); }

// ---- Requests ---------------------------------------------------------------------------

// A request of the authentication server whose notification record is R.
template <typename R>
class CAuthRequest : public CGcRequest {
public:
    // number tells the request kinds apart when a reply is matched; code is the notification
    // posted at the end.
    CAuthRequest(uint32_t number, uint32_t code) : CGcRequest(number, GC_REQ_KIND_AUTH), m_code(code) {}
    void Complete() override
    {
        // The order matters: the result goes in first, then OnComplete may update the session, and
        // the record is posted last, so that whoever receives the notification finds the session
        // already up to date.
        m_record.result = m_result;
        OnComplete();
        Post(m_code, &m_record, sizeof m_record);
    }
    // Hook for requests that change session data. It also runs after a failure, so overrides test
    // m_result themselves.
    virtual void OnComplete() {}

    // Serves both directions: the caller's arguments are stored here for Send, replies fill in
    // further fields, and the whole is then posted as raw bytes. R therefore has to be a plain
    // record with a result field.
    R m_record {};
    uint32_t m_code;
};

using ResultOnly = GcResultRecord;

// ---- Request 1: the login ---------------------------------------------------------------

class CLoginRequest : public CGcRequest {
public:
    CLoginRequest() : CGcRequest(GC_REQ_LOGIN, GC_REQ_KIND_AUTH) {}
    // A request may be sent again on a new connection, so it keeps the
    // password until it is freed, and no longer.
    ~CLoginRequest() override { CptWipe(m_password, sizeof m_password); }

    uint32_t Connect() override
    {
        // A login asks for a reconnect of the authentication connection. The return value 1
        // reports that an attempt was started; compare CEnterGameRequest, which returns 0 when it
        // starts none.
        GcAuthReconnect(GC_CONN_MODE_DEFAULT);
        return 1;
    }
    void Send() override
    {
        Session& s = S();
        if (m_token) {
            // GcQueueTokenLogin fills in neither account nor security code, so both are taken from
            // the library login fields now. The account is not part of the token message, but
            // Complete reports it and stores it as the confirmed account.
            CopyLower(m_account, GC_ACCOUNT_CHARS, s.libraryAccount);
            CopyText(m_security, GC_SECURITY_CHARS, s.security);
            GcAuthSendTokenLogin(m_transactionId, m_userId, m_tokenBytes, m_character, m_security);
        } else {
            GcAuthSendLogin(m_transactionId, m_digest, m_account, m_password, m_character, m_security);
        }
        // Drops what the previous login left before the replies to this one arrive. The request
        // keeps its own copies of the character and security texts, so clearing the session does
        // not touch them.
        GcClearAccountData();
        m_type |= GC_REQ_TYPE_LOGIN_STATE;
    }
    void OnAddress(const NetAddr* address, uint32_t value) override
    {
        // OnLoginData also writes the territory, so the reply that comes later decides its value.
        m_login.address = *address;
        m_login.territory = int32_t(value);
    }
    void Complete() override;

    // 1 for a login by game token. It selects the message in Send, and in Complete it protects the
    // stored digest.
    uint32_t m_token = 0;
    uint8_t m_userId[16] {};
    uint8_t m_tokenBytes[16] {};
    uint8_t m_digest[ACCT_DIGEST_BYTES] {};
    // Lower case on both roads, since it is filled through CopyLower.
    char16_t m_account[GC_ACCOUNT_CHARS] {};
    char16_t m_password[GC_PASSWORD_CHARS] {};
    char16_t m_character[GC_CHARACTER_CHARS] {};
    char16_t m_security[GC_SECURITY_CHARS] {};
    uint32_t m_noCharacter = 0;
    // Replies collect their values here instead of in the session, so a login that fails in the
    // end leaves the session's account fields unwritten.
    GcLoginResult m_login {};
    uint32_t m_featureCount = 0;
    uint8_t m_features[4 * GC_FEATURES_MAX] {};
};

void CLoginRequest::Complete()
{
    Session& s = S();
    GcLoginResult& r = m_login;
    r.result = m_result;
    // The three texts are reported after a failure too, so the receiver can tell which login it
    // was.
    CopyText(r.accountName, GC_ACCOUNT_CHARS, m_account);
    CopyText(r.characterName, GC_CHARACTER_CHARS, m_character);
    CopyText(r.securityCode, GC_SECURITY_CHARS, m_security);
    if (m_result == GC_RESULT_OK) {
        s.accountTerritory = r.territory;
        s.territory = r.territory;
        s.loginValue = r.loginValue;
        s.accountFlags = r.accountFlags;
        std::memcpy(s.accountId, r.accountId, 16);
        std::memcpy(s.characterId, r.characterId, 16);
        s.masks.maskA = r.maskA;
        s.masks.maskB = r.maskB;
        // Needs accountFlags and both masks from the lines above; run earlier, it would expand the
        // masks with the previous login's values.
        AdjustMasks();
        s.accountCounter = r.accountCounter;
        FeaturesReplace(m_features, m_featureCount);
        CopyText(s.confirmedAccount, GC_ACCOUNT_CHARS, m_account);
        CopyText(s.character, GC_CHARACTER_CHARS, m_character);
        CopyText(s.security, GC_SECURITY_CHARS, m_security);
        // A token login never computes a digest, and copying its zeros would destroy the one kept
        // from an earlier password login.
        if (!m_token)
            std::memcpy(s.digest, m_digest, ACCT_DIGEST_BYTES);
        // Without a named character the first summary received is selected. An account without
        // characters keeps an empty name. The posted record was filled above, so it still shows
        // the name that was asked for.
        if (s.character[0] == 0 && !s.characters.empty())
            CopyText(s.character, GC_CHARACTER_CHARS, s.characters.front().name);
        // Only a login started without a character name sends this status, and only while the
        // connection still stands.
        if (m_noCharacter && AuthEstablished())
            GcAuthSendOnlineStatus(1);
    }
    // Posted last, after the session has taken over the new account data.
    Post(GC_NOTIFY_LOGIN_RESULT, &r, sizeof r);
}

// ---- Requests 2-5, 7, 9, 10 --------------------------------------------------------------

using ChangeEmailRecord = GcChangeEmailRecord;
// Notification records travel as raw bytes with their sizeof, so the size is pinned here; a
// changed field or padding stops the build instead of shifting data under the receiver.
static_assert(sizeof(ChangeEmailRecord) == 260);

class CChangeEmailRequest : public CAuthRequest<ChangeEmailRecord> {
public:
    CChangeEmailRequest() : CAuthRequest(GC_REQ_CHANGE_EMAIL, GC_NOTIFY_CHANGE_EMAIL) {}
    void Send() override
    {
        // Two digests go along because a digest is made from account name and password together:
        // one for the present account name and one for the new address.
        GcAuthSendChangeEmail(m_transactionId, m_digest, m_newDigest, m_record.account, m_record.email);
    }
    void OnComplete() override
    {
        // For these login kinds the address takes the place of the account name, so the stored
        // name has to follow, or the next digest would be made with the old one.
        if (m_result == GC_RESULT_OK && (S().loginKind == 2 || S().loginKind == 3))
            CopyText(S().confirmedAccount, GC_ACCOUNT_CHARS, m_record.email);
    }
    uint8_t m_digest[ACCT_DIGEST_BYTES] {};
    uint8_t m_newDigest[ACCT_DIGEST_BYTES] {};
};

class CValidationRequest : public CAuthRequest<ResultOnly> {
public:
    CValidationRequest() : CAuthRequest(GC_REQ_VALIDATION, GC_NOTIFY_VALIDATION) {}
    void Send() override { GcAuthSendValidation(m_transactionId); }
};

using NameRecord64 = GcName64Record;
static_assert(sizeof(NameRecord64) == 132);

class CPasswordResetRequest : public CAuthRequest<NameRecord64> {
public:
    CPasswordResetRequest() : CAuthRequest(GC_REQ_PASSWORD_RESET, GC_NOTIFY_PASSWORD_RESET) {}
    void Send() override { GcAuthSendPasswordReset(m_transactionId, m_record.name); }
};

class CChangePasswordRequest : public CAuthRequest<NameRecord64> {
public:
    CChangePasswordRequest() : CAuthRequest(GC_REQ_CHANGE_PASSWORD, GC_NOTIFY_CHANGE_PASSWORD) {}
    void Send() override { GcAuthSendChangePassword(m_transactionId, m_oldDigest, m_newDigest); }
    uint8_t m_oldDigest[ACCT_DIGEST_BYTES] {};
    uint8_t m_newDigest[ACCT_DIGEST_BYTES] {};
};

class CStorePreferencesRequest : public CAuthRequest<ResultOnly> {
public:
    CStorePreferencesRequest() : CAuthRequest(GC_REQ_STORE_PREFERENCES, GC_NOTIFY_STORE_PREFERENCES) {}
    void Send() override
    {
        const uint32_t size = uint32_t(m_data.size());
        // The total size goes first, then the pieces in order. An empty record sends the size
        // alone, since the loop does not run.
        GcAuthSendPreferenceSize(m_transactionId, size);
        for (uint32_t at = 0; at < size; at += kPreferencePiece)
            GcAuthSendPreferencePiece(m_transactionId, std::min(kPreferencePiece, size - at), m_data.data() + at);
    }
    // Any state but 0 turns off the shortcut in GcStorePreferences, so after a failed store the
    // same bytes are sent again.
    void OnComplete() override { S().preferencesState = int32_t(m_result); }
    std::vector<uint8_t> m_data;
};

using PostalRecord = GcPostalRecord;
static_assert(sizeof(PostalRecord) == 380);

// The start of text k of a postal record.
char16_t* PostalText(char16_t* texts, uint32_t k)
{
    // The texts lie back to back at fixed widths: text 0 starts at 0, and text 2 starts behind the
    // widths of texts 0 and 1, however short their contents are.
    uint32_t at = 0;
    for (uint32_t j = 0; j < k; ++j)
        at += kPostalChars[j];
    return texts + at;
}

class CSetPostalRequest : public CAuthRequest<ResultOnly> {
public:
    CSetPostalRequest() : CAuthRequest(GC_REQ_SET_POSTAL_ADDRESS, GC_NOTIFY_SET_POSTAL_ADDRESS) {}
    void Send() override
    {
        // The pointers lead into m_texts and serve only for the duration of the call below.
        const char16_t* texts[7];
        for (uint32_t k = 0; k < 7; ++k)
            texts[k] = PostalText(m_texts, k);
        GcAuthSendSetPostalAddress(m_transactionId, texts);
    }
    char16_t m_texts[kPostalTotal] {};
};

class CGetPostalRequest : public CAuthRequest<PostalRecord> {
public:
    CGetPostalRequest() : CAuthRequest(GC_REQ_GET_POSTAL_ADDRESS, GC_NOTIFY_GET_POSTAL_ADDRESS) {}
    void Send() override { GcAuthSendGetPostalAddress(m_transactionId); }
};

// ---- Character requests -----------------------------------------------------------------

using NameRecord20 = GcName20Record;
static_assert(sizeof(NameRecord20) == 44);

class CDeleteCharacterRequest : public CAuthRequest<NameRecord20> {
public:
    CDeleteCharacterRequest() : CAuthRequest(GC_REQ_DELETE_CHARACTER, GC_NOTIFY_DELETE_CHARACTER) {}
    void Send() override
    {
        GcAuthSendDeleteCharacter(m_transactionId, m_record.name);
        // Only deleting the selected character affects the login state. The selection is dropped
        // on sending, without waiting for the result.
        if (SameText(m_record.name, S().character)) {
            GcClearCharacter();
            m_type |= GC_REQ_TYPE_LOGIN_STATE;
        }
    }
    void OnComplete() override
    {
        // The entry is kept and marked through its status instead of being removed. A later
        // summary, received or stored, sets the status back to 0.
        if (m_result == GC_RESULT_OK)
            CharSummaryFind(m_record.name, true)->status = 3600;
    }
};

using PlayRecord = GcPlayRecord;
static_assert(sizeof(PlayRecord) == 88);

class CPlayCharacterRequest : public CAuthRequest<PlayRecord> {
public:
    CPlayCharacterRequest() : CAuthRequest(GC_REQ_PLAY_CHARACTER, GC_NOTIFY_PLAY_CHARACTER) {}
    void Send() override
    {
        GcAuthSendPlayCharacter(m_transactionId, m_record.name);
        // The selection is given up as soon as the message is out. The request works from its own
        // copy of the name.
        GcClearCharacter();
        m_type |= GC_REQ_TYPE_LOGIN_STATE;
    }
    void OnAddress(const NetAddr* address, uint32_t value) override
    {
        m_record.address = *address;
        m_record.territory = int32_t(value);
    }
    void OnComplete() override
    {
        // The id was put into the record by OnLoginData when the login data came for this request.
        // Only the id is restored here; GcTravel is what stores a character name again.
        if (m_result == GC_RESULT_OK)
            std::memcpy(S().characterId, m_record.characterId, 16);
    }
};

using SummaryRecord = GcSummaryRecord;
static_assert(sizeof(SummaryRecord) == 112);

class CStoreSummaryRequest : public CAuthRequest<SummaryRecord> {
public:
    CStoreSummaryRequest() : CAuthRequest(GC_REQ_STORE_SUMMARY, GC_NOTIFY_STORE_SUMMARY) {}
    void Send() override { GcAuthSendStoreSummary(m_transactionId, m_record.name, m_record.size, m_record.data); }
    void OnComplete() override
    {
        // After a failure the local summary keeps its former contents.
        if (m_result != GC_RESULT_OK)
            return;
        GcCharSummary* summary = CharSummaryFind(m_record.name, true);
        // Also takes back the mark that CDeleteCharacterRequest leaves in status.
        summary->status = 0;
        std::memcpy(summary->value, m_value, 16);
        summary->size = m_record.size;
        // Copies the full block, not just size bytes. The record starts zeroed, so the part behind
        // size overwrites older data with zeros.
        std::memcpy(summary->data, m_record.data, sizeof summary->data);
    }
    // Kept beside the record because it is neither sent nor part of the notification; it only goes
    // into the local summary.
    uint8_t m_value[16] {};
};

using RenameRecord = GcRenameRecord;
static_assert(sizeof(RenameRecord) == 84);

class CRenameCharacterRequest : public CAuthRequest<RenameRecord> {
public:
    CRenameCharacterRequest() : CAuthRequest(GC_REQ_RENAME_CHARACTER, GC_NOTIFY_RENAME_CHARACTER) {}
    void Send() override { GcAuthSendRenameCharacter(m_transactionId, m_record.oldName, m_record.newName); }
    void OnComplete() override
    {
        if (m_result != GC_RESULT_OK)
            return;
        // An unknown old name gets a fresh entry that is renamed at once, so the new name is
        // listed either way.
        GcCharSummary* summary = CharSummaryFind(m_record.oldName, true);
        CopyText(summary->name, GC_CHARACTER_CHARS, m_record.newName);
        summary->serverStatus = 0;
    }
};

// ---- Travel class -----------------------------------------------------------------------

using DistrictRecord = GcDistrictRecord;
static_assert(sizeof(DistrictRecord) == 64);

class CDistrictCountsRequest : public CAuthRequest<DistrictRecord> {
public:
    // The travel flag shares one word with the request number, while Waiting compares Number()
    // with the bare number.
    CDistrictCountsRequest()
        : CAuthRequest(uint32_t(GC_REQ_DISTRICT_COUNTS) | GC_REQ_TYPE_TRAVEL, GC_NOTIFY_DISTRICT_COUNTS)
    {
    }
    // The message takes the third argument before the second, so the order a, c, b is intended.
    void Send() override { GcAuthSendDistrictCounts(m_transactionId, m_record.a, m_record.c, m_record.b); }
};

using TravelRecord = GcTravelRecord;
static_assert(sizeof(TravelRecord) == 84);

class CTravelRequest : public CAuthRequest<TravelRecord> {
public:
    CTravelRequest() : CAuthRequest(uint32_t(GC_REQ_TRAVEL) | GC_REQ_TYPE_TRAVEL, GC_NOTIFY_TRAVEL) {}
    void Send() override
    {
        const TravelRecord& r = m_record;
        // The 16-byte block is sent only when the kind is not negative as a signed number and its
        // low five bits equal 2. Kinds 2 and 34 (34 & 31 = 2) take the block, while 11, as used by
        // GcTravelHome, and 0x80000002 take value3.
        if (int32_t(r.kind) < 0 || (r.kind & 31) != 2)
            GcAuthSendTravel(m_transactionId, r.kind, r.value1, r.value2, uint32_t(r.territory), r.value3);
        else
            GcAuthSendTravelBlock(m_transactionId, r.kind, r.value1, r.value2, uint32_t(r.territory), r.block);
    }
    void OnAddress(const NetAddr* address, uint32_t value) override
    {
        m_record.address = *address;
        m_record.territory = int32_t(value);
    }
    void OnComplete() override
    {
        // The territory is the one asked for unless an address reply has replaced it through
        // OnAddress.
        if (m_result == GC_RESULT_OK)
            S().territory = m_record.territory;
        // Set whatever the result is: GcTravel has changed the selected character before the
        // request was even sent.
        m_type |= GC_REQ_TYPE_LOGIN_STATE;
    }
};

using EnterGameRecord = GcEnterGameRecord;
static_assert(sizeof(EnterGameRecord) == 48);

class CEnterGameRequest : public CGcRequest {
public:
    CEnterGameRequest() : CGcRequest(uint32_t(GC_REQ_ENTER_GAME) | GC_REQ_TYPE_TRAVEL, GC_REQ_KIND_GAME) {}
    uint32_t Connect() override
    {
        // While a game connection is already being opened no second one is started, and 0 reports
        // that.
        if (GcGameIsOpening())
            return 0;
        GcGameClearPing();
        GcGamePreamble preamble;
        const EnterGameRecord& r = m_record;
        // Account and character id are read from the session when the connection is made, not when
        // the request was created, so login and travel must have stored them by then.
        GcGameMakePreamble(&preamble, r.value1, r.value2, r.value3, r.value4, r.value5, S().accountId,
                           S().characterId);
        GcGameOpen(m_transactionId, &r.address, sizeof preamble, &preamble);
        return 1;
    }
    // Nothing is left to send, since the preamble given to GcGameOpen carries the request's
    // values.
    void Send() override {}
    void Complete() override
    {
        m_record.result = m_result;
        Post(GC_NOTIFY_ENTER_GAME, &m_record, sizeof m_record);
    }
    EnterGameRecord m_record {};
};

// ---- Friends and status -----------------------------------------------------------------

using FriendRecord = GcSetFriendRecord;
static_assert(sizeof(FriendRecord) == 88);

class CSetFriendRequest : public CAuthRequest<FriendRecord> {
public:
    CSetFriendRequest() : CAuthRequest(GC_REQ_SET_FRIEND, GC_NOTIFY_FRIEND) {}
    void Send() override
    {
        if (m_withAlias)
            GcAuthSendSetFriendAlias(m_transactionId, m_record.kind, m_record.alias, m_record.name);
        else
            GcAuthSendSetFriend(m_transactionId, m_record.kind, m_record.name);
    }
    void OnText(const char16_t* text) override
    {
        // An empty text keeps the name the caller gave.
        if (text[0] != 0)
            CopyText(m_record.name, GC_CHARACTER_CHARS, text);
    }
    uint32_t m_withAlias = 0;
};

using StatusRecord = GcStatusRecord;
static_assert(sizeof(StatusRecord) == 8);

class COnlineStatusRequest : public CAuthRequest<StatusRecord> {
public:
    COnlineStatusRequest() : CAuthRequest(GC_REQ_ONLINE_STATUS, GC_NOTIFY_ONLINE_STATUS) {}
    void Send() override { GcAuthSendOnlineStatusQuery(m_transactionId); }
};

class CMatrixAnswerRequest : public CAuthRequest<ResultOnly> {
public:
    CMatrixAnswerRequest() : CAuthRequest(GC_REQ_MATRIX_ANSWER, GC_NOTIFY_MATRIX_ANSWER) {}
    void Send() override { GcAuthSendMatrixAnswer(m_transactionId, m_answer); }
    // Nine characters and the terminator; GcSendMatrixAnswer cuts longer answers.
    char16_t m_answer[10] {};
};

// ---- Replies of the account protocol ------------------------------------------------------

// Record offsets of the message layer's handler records (code, then the slots).
constexpr uint32_t kTxn = 4;

// The waiting request of number with the record's transaction id, in state 3
// unless anyState.
template <typename T>
T* Waiting(const uint8_t* record, uint32_t number, bool anyState = false)
{
    CGcRequest* r = GcRequestFind(Load32(record + kTxn));
    // The number check is what makes the cast below valid: T must be the class that is constructed
    // with this number. A reply whose request is gone, or is of another kind, gives null and is
    // dropped by the callers.
    if (r == nullptr || r->Number() != number)
        return nullptr;
    if (!anyState && r->m_state != GC_REQ_STATE_SENT)
        return nullptr;
    return static_cast<T*>(r);
}

// Copies a record's text slot of max characters (terminated or not).
void SlotText(char16_t* out, uint32_t n, const uint8_t* slot, uint32_t max)
{
    // One unit more than the slot, left zero, ends a text that fills its slot completely: a
    // 20-character slot is read through a 21-unit buffer.
    std::vector<char16_t> text(max + 1, 0);
    std::memcpy(text.data(), slot, max * sizeof(char16_t));
    CopyText(out, n, text.data());
}

void OnPostalAddress(const uint8_t* p)
{
    auto* r = Waiting<CGetPostalRequest>(p, GC_REQ_GET_POSTAL_ADDRESS);
    if (r == nullptr)
        return;
    // The texts begin behind the code and the transaction id, 4 bytes each. Every slot has its
    // full width of two bytes per character, so the step does not depend on the text's length.
    const uint8_t* slot = p + 8;
    for (uint32_t k = 0; k < 7; ++k) {
        SlotText(PostalText(r->m_record.texts, k), kPostalChars[k], slot, kPostalChars[k]);
        slot += 2 * kPostalChars[k];
    }
    // This reply ends the request by itself; no separate result is awaited.
    r->m_state = GC_REQ_STATE_DONE;
}

// 7: transaction id, value (16), status, name (20), count, data (64).
void OnCharacterSummary(const uint8_t* p)
{
    // Only tests that a login is waiting. The summary goes straight into the session, so it stays
    // there even if that login fails afterwards.
    if (Waiting<CLoginRequest>(p, GC_REQ_LOGIN) == nullptr)
        return;
    char16_t name[GC_CHARACTER_CHARS];
    SlotText(name, GC_CHARACTER_CHARS, p + 28, 20);
    GcCharSummary* summary = CharSummaryFind(name, true);
    summary->status = 0;
    std::memcpy(summary->value, p + 8, 16);
    summary->serverStatus = Load32(p + 24);
    // The name takes 40 bytes from offset 28, which puts the count at 68 and the data at 72. The
    // count comes from the server and is held to the 64 bytes of the data slot.
    summary->size = std::min<uint32_t>(Load32(p + 68), 64);
    // An entry of the same name may already exist, and a shorter record must not leave its old
    // bytes behind.
    std::memset(summary->data, 0, sizeof summary->data);
    std::memcpy(summary->data, p + 72, summary->size);
}

// 9: transaction id, value 1, value 2, address (24), reply value.
void OnTravelReply(const uint8_t* p)
{
    // Accepted in any state of the request, unlike most replies here, so a travel that is no
    // longer in the sent state can still be answered.
    auto* r = Waiting<CTravelRequest>(p, GC_REQ_TRAVEL, true);
    if (r == nullptr)
        return;
    // The reply's values replace the requested kind and value1, so the notification shows what the
    // server answered.
    r->m_record.kind = Load32(p + 8);
    r->m_record.value1 = Load32(p + 12);
    std::memcpy(&r->m_record.address, p + 16, sizeof(NetAddr));
    r->m_record.replyValue = Load32(p + 40);
    r->m_state = GC_REQ_STATE_DONE;
}

// 0xa: transaction id, kind, name: an interim friend notification.
void OnFriendReply(const uint8_t* p)
{
    // The request's number is not looked at; any sent request with this transaction id will do.
    // Its state is left alone, so its own completion still follows.
    CGcRequest* r = GcRequestFind(Load32(p + kTxn));
    if (r == nullptr || r->m_state != GC_REQ_STATE_SENT)
        return;
    FriendRecord n {};
    n.kind = Load32(p + 8);
    SlotText(n.name, GC_CHARACTER_CHARS, p + 12, 20);
    Post(GC_NOTIFY_FRIEND, &n, sizeof n);
}

// 0x10, 0x12: value, packed time, identifier, name, alias, text.
void OnFriendRecord(const uint8_t* p, bool added)
{
    GcFriendRecord f {};
    f.value = Load32(p + 4);
    // The time arrives packed as days and minutes and is kept as a file time.
    f.time = OsTimeDayMinuteToFileTime(Load32(p + 8));
    std::memcpy(f.id, p + 12, 16);
    SlotText(f.name, 20, p + 28, 20);
    // Each 20-character slot takes 40 bytes: the name at 28, the alias at 68 and the text at 108.
    SlotText(f.alias, 20, p + 68, 20);
    SlotText(f.text, 256, p + 108, 256);
    S().friends.push_back(f);
    // The records of the initial list arrive silently and are announced together by OnFriendsEnd;
    // only a later addition is announced singly, by its id.
    if (added)
        Post(GC_NOTIFY_FRIEND_ADDED, f.id, 16);
}

// Ends the friend list. A code other than 0 is passed on as a server message holding the code
// followed by zeros. Code 0 reports the number of friends, and an empty list posts nothing.
void OnFriendsEnd(const uint8_t* p)
{
    const uint32_t code = Load32(p + 4);
    if (code != 0) {
        std::vector<uint8_t> n(2056, 0);
        std::memcpy(n.data(), &code, 4);
        Post(GC_NOTIFY_SERVER_MESSAGE, n.data(), uint32_t(n.size()));
    } else if (!S().friends.empty()) {
        const uint32_t count = uint32_t(S().friends.size());
        Post(GC_NOTIFY_FRIENDS_COMPLETE, &count, sizeof count);
    }
}

// 0x11: transaction id, territory, second value, mask A (8), mask B (8),
// account id (16), character id (16), flags, count, entries (200), byte, counter.
void OnLoginData(const uint8_t* p)
{
    CGcRequest* r = GcRequestFind(Load32(p + kTxn));
    if (r == nullptr || r->m_state != GC_REQ_STATE_SENT)
        return;
    // The same reply answers a play request, which needs only the character id from it;
    // CPlayCharacterRequest stores that id on success.
    if (r->Number() == GC_REQ_PLAY_CHARACTER) {
        std::memcpy(static_cast<CPlayCharacterRequest*>(r)->m_record.characterId, p + 48, 16);
        return;
    }
    if (r->Number() != GC_REQ_LOGIN)
        return;
    auto* login = static_cast<CLoginRequest*>(r);
    GcLoginResult& l = login->m_login;
    l.territory = int32_t(Load32(p + 8));
    l.loginValue = Load32(p + 12);
    l.maskA = Load64(p + 16);
    l.maskB = Load64(p + 24);
    std::memcpy(l.accountId, p + 32, 16);
    std::memcpy(l.characterId, p + 48, 16);
    l.accountFlags = Load32(p + 64);
    // The count is given in bytes: 12 bytes are 3 entries. Clamping keeps the entry count within
    // m_features.
    const uint32_t bytes = std::min<uint32_t>(Load32(p + 68), 4 * GC_FEATURES_MAX);
    login->m_featureCount = bytes / 4;
    // The slot has a fixed size of 200 bytes, which is why the next field lies at 72 + 200 = 272.
    // It is copied whole, and m_featureCount tells how much of it counts.
    std::memcpy(login->m_features, p + 72, 4 * GC_FEATURES_MAX);
    // Only the lowest byte of the word belongs to the value.
    l.byteValue = Load32(p + 272) & 0xFF;
    l.accountCounter = Load32(p + 276);
}

// 0x18: number, mask A (8), mask B (8), count, entries (200).
void OnAccountUpdate(const uint8_t* p)
{
    Session& s = S();
    // Comes without a request, so the values go straight into the session. The account flags are
    // not part of it, and AdjustMasks uses those of the login.
    s.masks.maskA = Load64(p + 8);
    s.masks.maskB = Load64(p + 16);
    AdjustMasks();
    const uint32_t bytes = std::min<uint32_t>(Load32(p + 24), 4 * GC_FEATURES_MAX);
    FeaturesReplace(p + 28, bytes / 4);
    // Carries no data; a receiver reads the new masks and features through the query functions.
    Post(GC_NOTIFY_ACCOUNT_UPDATE, nullptr, 0);
}

// 0x1a: transaction id, entry count, entries {index, count}.
void OnDistrictCounts(const uint8_t* p)
{
    auto* r = Waiting<CDistrictCountsRequest>(p, GC_REQ_DISTRICT_COUNTS, true);
    // The counts are added to a running total, so a second reply to a finished request must be
    // turned away or it would be counted twice.
    if (r == nullptr || r->m_state == GC_REQ_STATE_DONE)
        return;
    const uint32_t n = std::min<uint32_t>(Load32(p + 8), 11);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t index = Load32(p + 12 + 8 * k);
        const uint32_t count = Load32(p + 16 + 8 * k);
        // The total includes every entry, even one whose index is outside the table. Entries {2,
        // 30} and {5, 12} give a total of 42, with counts[2] = 30 and counts[5] = 12.
        r->m_record.total += count;
        if (index < 11)
            r->m_record.counts[index] = count;
    }
    r->m_state = GC_REQ_STATE_DONE;
}

// 0x1b: transaction id, value 1, value 2, result.
void OnLoginValues(const uint8_t* p)
{
    CGcRequest* r = GcRequestFind(Load32(p + kTxn));
    if (r == nullptr || r->m_state != GC_REQ_STATE_SENT)
        return;
    // The two values matter to a login only, but the reply ends whichever sent request it belongs
    // to.
    if (r->Number() == GC_REQ_LOGIN) {
        static_cast<CLoginRequest*>(r)->m_login.values[0] = Load32(p + 8);
        static_cast<CLoginRequest*>(r)->m_login.values[1] = Load32(p + 12);
    }
    r->m_state = GC_REQ_STATE_DONE;
    r->m_result = Load32(p + 16);
}

}   // namespace

// Entry point for the replies of the authentication session: code selects the record layout, and
// the handlers find their request by the transaction id at offset 4. Replies with no fitting
// request are ignored. The return value is 1 in every case, unknown codes included.
uint32_t GcRequestAuthSink(uint32_t code, const void* record, GcAuthSession*)
{
    const auto* p = static_cast<const uint8_t*>(record);
    switch (code) {
    case 3:
        GcRequestDone(Load32(p + kTxn), Load32(p + 8));
        break;
    case 4: {
        // One unit more than the 2048 of the slot, so that the text is terminated even when the
        // slot is full.
        std::vector<char16_t> text(2049, 0);
        std::memcpy(text.data(), p + 8, 2048 * sizeof(char16_t));
        GcRequestText(Load32(p + kTxn), text.data());
        break;
    }
    case 5: OnPostalAddress(p); break;
    case 7: OnCharacterSummary(p); break;
    case 8: {
        NetAddr address;
        // The address fills the 24 bytes from offset 12, so the last value follows at 36.
        std::memcpy(&address, p + 12, sizeof address);
        GcRequestAddress(Load32(p + kTxn), Load32(p + 8), &address, Load32(p + 36));
        break;
    }
    case 9: OnTravelReply(p); break;
    case 0xa: OnFriendReply(p); break;
    case 0x10: OnFriendRecord(p, false); break;
    case 0x11: OnLoginData(p); break;
    case 0x12: OnFriendRecord(p, true); break;
    case 0x13: OnFriendsEnd(p); break;
    case 0x14:
        if (auto* r = Waiting<CLoginRequest>(p, GC_REQ_LOGIN)) {
            // Kept in two places: the request reports it in the login result, and the session
            // needs it afterwards for e-mail changes. The interface hears of it at once, before
            // the login has finished.
            r->m_login.loginKind = Load32(p + 8);
            S().loginKind = r->m_login.loginKind;
            Post(GC_NOTIFY_LOGIN_KIND, &S().loginKind, 4);
        }
        break;
    case 0x16:
        if (Waiting<CLoginRequest>(p, GC_REQ_LOGIN) != nullptr) {
            // The size comes from the server and is limited to the 1024 bytes a stored record may
            // have.
            const uint32_t size = std::min<uint32_t>(Load32(p + 8), kPreferencesMax);
            S().preferences.assign(p + 12, p + 12 + size);
            S().preferencesState = 0;
        }
        break;
    case 0x18: OnAccountUpdate(p); break;
    case 0x1a: OnDistrictCounts(p); break;
    case 0x1b: OnLoginValues(p); break;
    case 0x22:
        if (auto* r = Waiting<CLoginRequest>(p, GC_REQ_LOGIN)) {
            std::memcpy(r->m_login.extra, p + 8, 12);
            r->m_login.haveExtra = 1;
        }
        break;
    case 0x26:
        if (auto* r = Waiting<COnlineStatusRequest>(p, GC_REQ_ONLINE_STATUS))
            r->m_record.status = Load32(p + 8);
        break;
    default:
        break;   // 2 and anything else: no request of its number exists
    }
    return 1;
}

namespace {

// Watches the session's own notifications for the hello's message-of-the-day
// group and the end of a transfer; leaves them to the interface.
void OnNetworkEvent(const EvtEvent* event, const void* data)
{
    // Shorter events cannot hold the three header words read below.
    if (event->size < 12 || data == nullptr)
        return;
    uint32_t header[3];
    std::memcpy(header, data, sizeof header);
    // The first word is the notification code. The group is a word behind the 12-byte header, so
    // both the third word and the event size are checked to cover it before it is read.
    if (header[0] == GC_NOTIFY_AUTH_HELLO && header[2] >= 4 && event->size >= 16) {
        S().motdGroup = int32_t(Load32(static_cast<const uint8_t*>(data) + 12));
        S().helloState = 0;
    } else if (header[0] == GC_NOTIFY_MOTD) {
        S().motdState = 0;
    }
}

}   // namespace

// ---- Start-up and shutdown ------------------------------------------------------------------

CEvtContext* GcMainContext() { return S().main.load(); }

void GcInitialize(uint32_t port)
{
    Session& s = S();
    // Context and flush list must exist first, because they are handed to the authentication and
    // game modules below.
    s.main.store(EvtGetContext());
    s.flush = MsgFlushListCreate(0);
    // PARAM_OLDAUTH wins when both flags are set: the other flag is cleared and the portal is not
    // loaded.
    if (ParamGetFlag(PARAM_OLDAUTH)) {
        LogMsg(LOG_LEVEL_WARNING, "User override - portal ignored");
        ParamSetFlag(PARAM_NEWAUTH, 0);
    } else if (ParamGetFlag(PARAM_NEWAUTH)) {
        LogMsg(LOG_LEVEL_WARNING, "User requested Portal");
        const uint32_t loaded = GcPortalLoad(ParamGetString(PARAM_PORTAL));
        LogMsg(LOG_LEVEL_WARNING, "Portal initialized = %u", loaded);
        // Without the library the flags are turned round, so later checks of them choose the old
        // road instead of a portal that is not there.
        if (!loaded) {
            ParamSetFlag(PARAM_OLDAUTH, 1);
            ParamSetFlag(PARAM_NEWAUTH, 0);
            LogMsg(LOG_LEVEL_ERROR, "Portal forced off due to .dll init failure.");
        }
    }
    // On by default; PARAM_NOFQDN has the last word.
    ParamSetFlag(PARAM_FQDN, 1);
    if (ParamGetFlag(PARAM_NOFQDN))
        ParamSetFlag(PARAM_FQDN, 0);
    GcAuthRegister();
    GcAuthSetMainContext(s.main.load(), s.flush);
    // The sink and both registrations are in place before GcConnEnsure starts the first connection
    // below, so no reply can arrive without a receiver.
    GcAuthSetRequestSink(GcRequestAuthSink);
    GcGameRegister();
    GcGameSetMainContext(s.main.load(), s.flush);
    GcConnInit(port);
    GcSrvRegister();
    EvtRegisterHandler(EVT_NETWORK, OnNetworkEvent, 2);
    // Every installation territory maps to connection mode 0.
    NetAddr lastGood;
    // The first attempt is given the last address known to be good.
    GcAuthLastGoodAddress(&lastGood);
    GcConnEnsure(GC_CONN_MODE_DEFAULT, &lastGood);
}

void GcShutdown()
{
    Session& s = S();
    // Requests go first, while the connections still stand. Destroying a login request also wipes
    // its password.
    GcRequestDestroyAll();
    if (s.flush != nullptr)
        MsgFlushListRun(s.flush);
    GcSrvShutdownAll();
    GcConnStop();
    if (GcPortalIsLoaded())
        GcPortalStartCleanup();
    GcSrvDestroyAll();
    // Connection attempts end on their own threads; never wait for ever.
    uint32_t rounds = 0;
    // Ends as soon as no attempt is left, or after 500 rounds of 10 ms, which is 5 seconds.
    // Attempts still alive then are only logged.
    while (GcConnTestLiveCount() != 0 && rounds < kShutdownWaitRounds) {
        ExeSleep(10);
        ++rounds;
    }
    if (const uint32_t live = GcConnTestLiveCount())
        LogMsg(LOG_LEVEL_ERROR, "Gc: shutdown stopped waiting for %u connection attempts", live);
    // Sink, handler and contexts are taken away only after the wait, since attempts on other
    // threads may need them until then.
    GcAuthSetRequestSink(nullptr);
    EvtUnregisterHandler(EVT_NETWORK, OnNetworkEvent);
    GcAuthUnregister();
    GcGameUnregister();
    if (GcPortalIsLoaded())
        GcPortalUnload();
    GcAuthSetMainContext(nullptr, nullptr);
    GcGameSetMainContext(nullptr, nullptr);
    if (s.flush != nullptr)
        MsgFlushListDestroy(s.flush);
    // The null pointer makes a later GcFlushConnections do nothing.
    s.flush = nullptr;
    s.main.store(nullptr);
}

void GcFlushConnections()
{
    // Called repeatedly, this runs the list only when its remaining delay has reached zero.
    MsgFlushList* flush = S().flush;
    if (flush != nullptr && MsgFlushListDelay(flush) <= 0.0f)
        MsgFlushListRun(flush);
}

// ---- The login road ---------------------------------------------------------------------------

void GcLogin(const char16_t* account, const char16_t* password, const char16_t* characterName,
             const char16_t* securityCode, uint32_t libraryMode)
{
    Session& s = S();
    // A new login replaces whatever is pending, apart from the requests that this cancel mode
    // spares.
    GcCancelRequests(GC_CANCEL_ALL_KEEP_GAME);
    // On the library road no login request is created here. The portal is asked first, and the
    // request follows in GcQueueTokenLogin once a game token is there; until then the session
    // holds the character name and the noCharacter mark.
    if (libraryMode) {
        s.noCharacter = characterName == nullptr ? 1 : 0;
        CopyText(s.tokenCharacter, GC_CHARACTER_CHARS, characterName != nullptr ? characterName : s.character);
        // Without both account and password there is nothing to log in to the portal with, so a
        // game token is requested directly.
        if (account == nullptr || password == nullptr) {
            GcPortalRequestGameToken(GC_GAME_CODE, GcGetChosenGameAccount());
            return;
        }
        CopyText(s.libraryAccount, GC_ACCOUNT_CHARS, account);
        CopyText(s.password, GC_PASSWORD_CHARS, password);
        CopyText(s.character, GC_CHARACTER_CHARS, characterName != nullptr ? characterName : s.character);
        CopyText(s.security, GC_SECURITY_CHARS, securityCode);
        // Registered before the portal login starts, so that its answer finds a receiver.
        GcPortalRegisterNotify(GcPortalNotify, 0);
        GcPortalLogin(account, password);
        return;
    }
    auto* r = new CLoginRequest();
    r->m_noCharacter = characterName == nullptr ? 1 : 0;
    CopyText(r->m_character, GC_CHARACTER_CHARS, characterName != nullptr ? characterName : s.character);
    // One given value is enough to count as new credentials; a missing account name is then filled
    // in from the last successful login.
    if (account != nullptr || password != nullptr || securityCode != nullptr) {
        const char16_t* name = account != nullptr ? account : s.confirmedAccount;
        AcctPasswordDigest(name, password != nullptr ? password : u"", r->m_digest);
        CopyText(r->m_password, GC_PASSWORD_CHARS, password);
        CopyLower(r->m_account, GC_ACCOUNT_CHARS, name);
        CopyText(r->m_security, GC_SECURITY_CHARS, securityCode);
    } else {
        // With nothing given, the last successful password login is repeated from its digest, and
        // the request's plain password stays empty.
        std::memcpy(r->m_digest, s.digest, ACCT_DIGEST_BYTES);
        CopyLower(r->m_account, GC_ACCOUNT_CHARS, s.confirmedAccount);
        CopyText(r->m_security, GC_SECURITY_CHARS, s.security);
    }
    GcProcessRequests();
}

void GcRelogin()
{
    Session& s = S();
    // GcLogin runs with copies, because the session's password is wiped before the call and
    // sending the login clears the session's character.
    char16_t account[GC_ACCOUNT_CHARS];
    char16_t password[GC_PASSWORD_CHARS];
    char16_t character[GC_CHARACTER_CHARS];
    char16_t security[GC_SECURITY_CHARS];
    CopyText(account, GC_ACCOUNT_CHARS, s.libraryAccount);
    CopyText(password, GC_PASSWORD_CHARS, s.password);
    CopyText(character, GC_CHARACTER_CHARS, s.character);
    CopyText(security, GC_SECURITY_CHARS, s.security);
    // The stored password is used once: the login request holds it now.
    CptWipe(s.password, sizeof s.password);
    // Mode 0 takes the direct road with the credentials the library login stored. The character is
    // passed as a text even when it is empty, so this login never counts as one without a
    // character.
    GcLogin(account, password, character, security, 0);
    CptWipe(password, sizeof password);
}

void GcQueueTokenLogin(const uint8_t userId[16], const uint8_t token[16])
{
    Session& s = S();
    // Account and security code are left empty here; CLoginRequest::Send takes them from the
    // session.
    auto* r = new CLoginRequest();
    r->m_token = 1;
    std::memcpy(r->m_userId, userId, 16);
    std::memcpy(r->m_tokenBytes, token, 16);
    r->m_noCharacter = s.noCharacter;
    CopyText(r->m_character, GC_CHARACTER_CHARS, s.tokenCharacter);
    GcProcessRequests();
}

void GcPostLoginFailure(uint32_t result, uint32_t fromLibrary)
{
    GcLoginResult r {};
    // The rest of the record stays zero. Failures that never had a request of their own thus reach
    // the interface through the same notification as any login result.
    r.result = result;
    r.fromLibrary = fromLibrary;
    GcPostNotify(GC_NOTIFY_LOGIN_RESULT, &r, sizeof r);
}

void GcPostNotify(uint32_t code, const void* data, uint32_t size) { GcRequestPost(code, data, size); }

void GcSetChosenGameAccount(const char16_t* name)
{
    std::lock_guard<std::mutex> guard(S().chosenLock);
    CopyText(S().chosenAccount, GC_ACCOUNT_CHARS, name);
}

const char16_t* GcGetChosenGameAccount() { return S().chosenAccount; }

void GcChooseGameAccount(const char16_t* name)
{
    GcSetChosenGameAccount(name);
    GcPortalRequestGameToken(GC_GAME_CODE, S().chosenAccount);
}

void GcGetGameAccountList(GcGameAccountList* out)
{
    ED_ASSERT(out != nullptr);
    *out = GcGameAccountList {nullptr, 0};
    if (GcPortalIsLoaded())
        GcPortalGetGameAccountList(out);
}

void GcLogout()
{
    Session& s = S();
    // Pending requests are cancelled and processed while the connection still exists; only then is
    // the server told of the logout.
    GcCancelRequests(GC_CANCEL_ALL);
    GcProcessRequests();
    if (AuthEstablished())
        GcAuthLogout();
    GcClearAccountData();
    GcPostLoginState();
    // GcClearAccountData also runs when a login is sent and leaves characters and masks standing,
    // so a logout has to drop them itself.
    s.characters.clear();
    s.masks = GcAccountMasks {};
}

void GcClearAccountData()
{
    Session& s = S();
    // Shared by logout and the sending of a login. Confirmed account, digest and the preference
    // bytes survive it.
    GcClearCharacter();
    s.friends.clear();
    // Makes GcStorePreferences refuse until a login has delivered the record again.
    s.preferencesState = -1;
    s.loginValue = 0;
    s.features.clear();
}

void GcClearCharacter()
{
    // Name and id describe the same character and are cleared together.
    std::memset(S().character, 0, sizeof S().character);
    std::memset(S().characterId, 0, sizeof S().characterId);
}

// ---- Account queries -----------------------------------------------------------------------------

void GcGetAccountName(char16_t* buffer, uint32_t count)
{
    ED_ASSERT(buffer != nullptr);
    if (count != 0)
        CopyText(buffer, count, S().confirmedAccount);
}

int32_t GcGetAccountTerritory() { return S().accountTerritory; }
int32_t GcGetTerritory() { return S().territory; }

void GcSetTerritory(int32_t value)
{
    // -3 stands for the present territory, as it does in GcTravel, so there is nothing to store.
    if (value != -3)
        S().territory = value;
}

uint32_t GcGetAccountFlags() { return S().accountFlags; }
uint64_t GcGetAccountAccess(uint32_t adjusted) { return adjusted ? S().masks.adjustedA : S().masks.maskA; }
uint64_t GcGetAccountFeatures(uint32_t adjusted) { return adjusted ? S().masks.adjustedB : S().masks.maskB; }
uint32_t GcGetAccountCounter() { return S().accountCounter; }
void GcIncrementAccountCounter() { ++S().accountCounter; }

uint32_t GcGetFeatureCount(uint32_t featureId)
{
    const uint32_t* entry = FeatureFind(featureId);
    // The count is the entry's upper half: 0x00030005 gives 3. An absent feature gives 0.
    return entry != nullptr ? *entry >> 16 : 0;
}

// Both are needed: a selected character and an authenticated connection.
uint32_t GcIsLoggedIn() { return S().character[0] != 0 && GcAuthIsLoggedIn() ? 1 : 0; }

uint32_t GcGetCharacter(uint32_t index, GcCharSummary* out)
{
    ED_ASSERT(out != nullptr);
    // An index past the end gives a zeroed record and 0, so a caller can count upwards until the 0
    // comes.
    if (index >= S().characters.size()) {
        *out = GcCharSummary {};
        return 0;
    }
    *out = S().characters[index];
    return 1;
}

void GcGetCharacterByName(const char16_t* name, GcCharSummary* out)
{
    ED_ASSERT(out != nullptr);
    *out = GcCharSummary {};
    // A null name means the selected character. An unknown name leaves the zeroed record, and no
    // return value tells the two apart.
    if (const GcCharSummary* found = CharSummaryFind(name != nullptr ? name : S().character, false))
        *out = *found;
}

uint32_t GcGetFriend(const uint8_t id[16], GcFriendRecord* out)
{
    ED_ASSERT(out != nullptr);
    for (const GcFriendRecord& f : S().friends) {
        if (std::memcmp(f.id, id, 16) == 0) {
            *out = f;
            return 1;
        }
    }
    // Here out keeps its former contents, unlike in GcGetCharacter.
    return 0;
}

uint32_t GcGetFriendCount() { return uint32_t(S().friends.size()); }

uint32_t GcGetStoredPreferences(uint8_t* out, uint32_t capacity)
{
    ED_ASSERT(S().preferencesState != -1);
    // The full size is returned even when capacity cut the copy short, so a caller can pass null
    // first to learn how much room it needs.
    const uint32_t size = uint32_t(S().preferences.size());
    if (out != nullptr)
        std::memcpy(out, S().preferences.data(), std::min(size, capacity));
    return size;
}

int32_t GcGetStoredPreferencesState() { return S().preferencesState; }

int32_t GcGetMotdGroup(int32_t* out)
{
    ED_ASSERT(out != nullptr);
    uint32_t id = 0;
    const int32_t status = GcAuthStatus(&id);
    // Without an established connection the stored group is not handed out, and the connection's
    // status is returned in its place.
    if (status != 0) {
        *out = -1;
        return status;
    }
    *out = S().motdGroup;
    return S().helloState;
}

int32_t GcGetMotdState() { return S().motdState; }

int32_t GcGetAuthStatus()
{
    uint32_t id = 0;
    return GcAuthStatus(&id);
}

// This pointer and those below lead into the session itself, so their contents change with the
// next login, logout or travel. Copy them to keep them.
const char16_t* GcGetCharacterName() { return S().character; }
const uint8_t* GcGetCharacterId() { return S().characterId; }
const uint8_t* GcGetAccountId() { return S().accountId; }
uint32_t GcGetLanguage() { return S().language; }

// ---- Account requests ------------------------------------------------------------------------------

void GcChangeEmail(const char16_t* newEmail, const char16_t* password)
{
    Session& s = S();
    auto* r = new CChangeEmailRequest();
    CopyLower(r->m_record.account, GC_ACCOUNT_CHARS, s.confirmedAccount);
    CopyLower(r->m_record.email, GC_ACCOUNT_CHARS, newEmail);
    // Both digests are made from the lower-case names in the record, so the two copies above must
    // come first.
    AcctPasswordDigest(r->m_record.account, password, r->m_digest);
    AcctPasswordDigest(r->m_record.email, password, r->m_newDigest);
    GcProcessRequests();
}

void GcRequestValidation()
{
    // The pointer is not kept: from here on the request is reached through the request module,
    // which GcProcessRequests sets to work.
    new CValidationRequest();
    GcProcessRequests();
}

void GcRequestPasswordReset(const char16_t* name)
{
    auto* r = new CPasswordResetRequest();
    CopyLower(r->m_record.name, GC_ACCOUNT_CHARS, name);
    GcProcessRequests();
}

void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword)
{
    auto* r = new CChangePasswordRequest();
    CopyLower(r->m_record.name, GC_ACCOUNT_CHARS, S().confirmedAccount);
    // The digest depends on the account name, so old and new password are both digested with the
    // confirmed name.
    AcctPasswordDigest(r->m_record.name, oldPassword, r->m_oldDigest);
    AcctPasswordDigest(r->m_record.name, newPassword, r->m_newDigest);
    GcProcessRequests();
}

uint32_t GcStorePreferences(uint32_t size, const void* data)
{
    Session& s = S();
    // Before a login has delivered the record there is nothing to replace, and 0 tells the caller
    // that nothing was sent.
    if (s.preferencesState == -1)
        return 0;
    ED_ASSERT(size <= kPreferencesMax);
    ED_ASSERT(size == 0 || data != nullptr);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Bytes equal to the stored ones count as success without a message, but only while the state
    // is 0, when the server is known to hold them.
    if (s.preferencesState == 0 && size == s.preferences.size() &&
        (size == 0 || std::memcmp(bytes, s.preferences.data(), size) == 0))
        return 1;
    auto* r = new CStorePreferencesRequest();
    r->m_data.assign(bytes, bytes + size);
    // The local copy changes before the server answers; should the store fail,
    // CStorePreferencesRequest records that in preferencesState.
    s.preferences.assign(bytes, bytes + size);
    GcProcessRequests();
    return 1;
}

void GcSetPostalAddress(const char16_t* const texts[7])
{
    auto* r = new CSetPostalRequest();
    // Each text is cut to its own width less the terminator, so a long one cannot run into the
    // next.
    for (uint32_t k = 0; k < 7; ++k)
        CopyText(PostalText(r->m_texts, k), kPostalChars[k], texts[k]);
    GcProcessRequests();
}

void GcGetPostalAddress()
{
    new CGetPostalRequest();
    GcProcessRequests();
}

void GcDeleteCharacter(const char16_t* name)
{
    auto* r = new CDeleteCharacterRequest();
    CopyText(r->m_record.name, GC_CHARACTER_CHARS, name);
    GcProcessRequests();
}

void GcPlayCharacter(const char16_t* name)
{
    auto* r = new CPlayCharacterRequest();
    CopyText(r->m_record.name, GC_CHARACTER_CHARS, name);
    GcProcessRequests();
}

void GcStoreCharacterSummary(const char16_t* name, const uint8_t value[16], uint32_t size, const void* data)
{
    ED_ASSERT(size <= 64);
    auto* r = new CStoreSummaryRequest();
    CopyText(r->m_record.name, GC_CHARACTER_CHARS, name);
    // Without a value the request's 16 bytes stay zero and go into the summary like that.
    if (value != nullptr)
        std::memcpy(r->m_value, value, 16);
    r->m_record.size = size;
    if (size != 0)
        std::memcpy(r->m_record.data, data, size);
    GcProcessRequests();
}

void GcRenameCharacter(const char16_t* oldName, const char16_t* newName)
{
    auto* r = new CRenameCharacterRequest();
    CopyText(r->m_record.oldName, GC_CHARACTER_CHARS, oldName);
    CopyText(r->m_record.newName, GC_CHARACTER_CHARS, newName);
    GcProcessRequests();
}

void GcQueryDistrictCounts(uint32_t a, uint32_t b, uint32_t c)
{
    auto* r = new CDistrictCountsRequest();
    r->m_record.a = a;
    r->m_record.b = b;
    r->m_record.c = c;
    GcProcessRequests();
}

void GcTravelHome()
{
    GcCancelRequests(GC_CANCEL_TRAVEL);
    auto* r = new CTravelRequest();
    r->m_record.kind = 11;
    // Home is asked for in the present territory; the other values stay zero.
    r->m_record.territory = S().territory;
    GcProcessRequests();
}

void GcTravel(uint32_t kind, uint32_t value1, uint32_t value2, int32_t territory, const char16_t* characterName,
              const uint8_t characterId[16], const uint8_t travelBlock[16], uint32_t value3)
{
    Session& s = S();
    GcCancelRequests(GC_CANCEL_TRAVEL);
    // The character is selected before the server has answered. A null name clears the selection's
    // name, while a null id below keeps the present id.
    CopyText(s.character, GC_CHARACTER_CHARS, characterName);
    if (characterId != nullptr)
        std::memcpy(s.characterId, characterId, 16);
    auto* r = new CTravelRequest();
    TravelRecord& t = r->m_record;
    t.kind = kind;
    t.value1 = value1;
    t.value2 = value2;
    // -3 asks for the present territory: with 2 stored, -3 sends 2, and any other value is sent as
    // given.
    t.territory = territory == -3 ? s.territory : territory;
    t.value3 = value3;
    // Taken after the update above, so the record holds the new id, or the present one if none was
    // given.
    std::memcpy(t.characterId, s.characterId, 16);
    if (travelBlock != nullptr)
        std::memcpy(t.block, travelBlock, 16);
    GcProcessRequests();
}

void GcEnterGame(uint32_t value1, uint32_t value2, const NetAddr* address, uint32_t value3, uint32_t value4,
                 uint32_t value5)
{
    ED_ASSERT(address != nullptr);
    GcCancelRequests(GC_CANCEL_TRAVEL_LEAVE);
    auto* r = new CEnterGameRequest();
    // The list follows the field order of the record, with the result first as 0; reordering the
    // record's fields would silently mix up the values.
    r->m_record = EnterGameRecord {0, value1, value2, *address, value3, value4, value5};
    GcProcessRequests();
}

void GcSetFriend(const char16_t* name, uint32_t kind)
{
    auto* r = new CSetFriendRequest();
    r->m_record.kind = kind;
    CopyText(r->m_record.name, GC_CHARACTER_CHARS, name);
    GcProcessRequests();
}

void GcSetFriendAlias(const char16_t* alias, const char16_t* name, uint32_t kind)
{
    auto* r = new CSetFriendRequest();
    // Selects the message with the alias in CSetFriendRequest::Send; both forms end in the same
    // notification.
    r->m_withAlias = 1;
    r->m_record.kind = kind;
    CopyText(r->m_record.alias, GC_CHARACTER_CHARS, alias);
    CopyText(r->m_record.name, GC_CHARACTER_CHARS, name);
    GcProcessRequests();
}

void GcQueryOnlineStatus()
{
    new COnlineStatusRequest();
    GcProcessRequests();
}

void GcSendMatrixAnswer(const char16_t* answer)
{
    auto* r = new CMatrixAnswerRequest();
    CopyText(r->m_answer, 10, answer);
    GcProcessRequests();
}

// ---- Messages without a request ---------------------------------------------------------------------

int32_t GcSendEulaAnswer(uint32_t answer)
{
    // Sent at once or not at all: without an established connection nothing is queued, and the
    // status other than 0 tells the caller so.
    const int32_t status = GcGetAuthStatus();
    if (status == 0)
        GcAuthSendAgreementAnswer(answer & 0xFF);
    return status;
}

int32_t GcSetOnlineStatus(uint32_t status)
{
    const int32_t connection = GcGetAuthStatus();
    if (connection == 0)
        GcAuthSendOnlineStatus(status);
    return connection;
}

void GcSendCannedText(const char16_t* text)
{
    if (!AuthEstablished())
        return;
    char16_t copy[256];
    // Cuts the text to 255 characters and fills the rest with zeros.
    CopyText(copy, 256, text);
    GcAuthSendCannedText(copy);
}

void GcSetLanguage(uint32_t language)
{
    // Valid languages are 0 to 10; others, and the one already set, are ignored.
    if (language >= 11 || language == S().language)
        return;
    S().language = language;
    GcAuthSetLanguage(language);
    // The setting above is made in any case; the message goes out only when there is a session to
    // carry it.
    if (GcAuthCurrent() != nullptr)
        GcAuthSendLanguage(language);
}

void GcSetPasswordLength(uint32_t length) { GcAuthSetPasswordLength(length); }

// ---- Tests ---------------------------------------------------------------------------------------------

bool GcTestHoldsText(const char16_t* text)
{
    const size_t size = std::char_traits<char16_t>::length(text) * sizeof(char16_t);
    const auto holds = [&](const void* block, size_t bytes) {
        const auto* data = static_cast<const uint8_t*>(block);
        // Tries every byte offset, so a text is found wherever it lies in a block. The terminator
        // is not part of the comparison, so a text inside a longer one counts as well.
        for (size_t at = 0; at + size <= bytes; ++at) {
            if (std::memcmp(data + at, text, size) == 0)
                return true;
        }
        return false;
    };
    // An empty text would match anywhere and is answered with false. The session is searched as
    // one block, which leaves out what its vectors hold elsewhere.
    if (size == 0 || holds(&S(), sizeof(Session)))
        return size != 0;
    for (CGcRequest* r = GcRequestHead(); r != nullptr; r = GcRequestNextForTests(r)) {
        if (holds(r, MemSize(r)))
            return true;
    }
    return false;
}

void GcTestReset()
{
    GcRequestDestroyAll();
    Session& s = S();
    // The fields are reset one by one because the mutex and the atomic pointer rule out assigning
    // a fresh Session. The main context and the flush list keep their values, as they belong to
    // GcInitialize and GcShutdown.
    std::memset(s.libraryAccount, 0, sizeof s.libraryAccount);
    std::memset(s.password, 0, sizeof s.password);
    std::memset(s.character, 0, sizeof s.character);
    std::memset(s.security, 0, sizeof s.security);
    std::memset(s.digest, 0, sizeof s.digest);
    std::memset(s.confirmedAccount, 0, sizeof s.confirmedAccount);
    std::memset(s.tokenCharacter, 0, sizeof s.tokenCharacter);
    std::memset(s.chosenAccount, 0, sizeof s.chosenAccount);
    s.noCharacter = 0;
    s.accountTerritory = s.territory = 0;
    s.loginKind = s.accountFlags = s.accountCounter = s.loginValue = 0;
    std::memset(s.accountId, 0, sizeof s.accountId);
    std::memset(s.characterId, 0, sizeof s.characterId);
    s.masks = GcAccountMasks {};
    s.features.clear();
    s.characters.clear();
    s.friends.clear();
    s.preferences.clear();
    s.preferencesState = -1;
    s.language = 0;
    s.motdGroup = s.helloState = s.motdState = -1;
}
