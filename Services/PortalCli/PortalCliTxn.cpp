// The request objects of the library: each builds its request, sends it
// through the library's manager as a transaction, interprets the reply and
// reports the outcome (or starts the next request of its sequence).
#include "Services/PortalCli/PortalCliInt.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeRandom.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/RapidXml/RapidXml.h"
#include "Services/SocketCrypt/SocketCrypt.h"
#include "Services/Srp/Srp.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Characters kept of a login name and of a password.
constexpr size_t kLoginNameChars = 63;
constexpr size_t kPasswordChars = 99;
// Characters of an account alias, terminator included.
constexpr size_t kAliasChars = 64;

// The account list of the last account list reply.
std::mutex s_accountLock;
// Each entry is a kAliasChars array from new[], owned by this vector and freed in
// PortalCliFreeAccountList. Both s_aliases and the pointers handed out from it are read and
// changed under s_accountLock.
std::vector<char16_t*> s_aliases;

// The text of root's child name, or null.
const char* ChildText(RapidXml::CXElem* root, const char* name)
{
    uint32_t size = 0;
    return root->GetChildText(name, &size);
}

// An empty "Request" body, or one with a child of text.
void WriteRequest(CInetMsgOut* out, std::initializer_list<std::pair<const char*, const char*>> children)
{
    out->BeginElement("Request");
    // A null value goes out as an empty element rather than being left out, so the request has the
    // same children in the same order whatever the caller passed.
    for (const auto& child : children)
        out->Element(child.first, child.second != nullptr ? child.second : "");
    out->EndElement();
}

// The body root of a reply, or null.
RapidXml::CXElem* BodyRoot(CInetMsg* reply)
{
    return reply != nullptr ? reply->GetXmlDoc() : nullptr;
}

// The connection a transaction's reply arrived on (with a reference), or the
// current client's.
IStsInetSocket* ReplyConnection(IStsInetTransNotify* notify)
{
    // Callers release any connection they get back, so this branch has to take a reference of its
    // own; without it their Release would drop one that belongs to the transaction.
    if (notify->txn != nullptr && notify->txn->m_socket != nullptr) {
        IStsInetSocket* const socket = notify->txn->m_socket;
        socket->AddRef();
        return socket;
    }
    return PortalCliCurrentSocket();
}

// The result of a failure of a request that expects a reply body: an
// answer without one (code 0) lacks what the request needs.
PortalCliResult BodyFailure(const StsError& error, uint32_t line)
{
    // Code 0 would read as success if it were passed on, so it is turned into a failure here.
    // Requests whose success has no body use PortalCliResultOf directly instead.
    if (error.code == STS_ERROR_SUCCESS)
        return PortalCliOwnResult(PORTAL_CLI_RESULT_MISSING_PART, line);
    return PortalCliResultOf(error);
}

} // namespace

// ---- Shared helpers ----

void PortalCliSendTrans(CInetMsgOut* out, IStsInetTransNotify* notify, uint32_t timeoutMs)
{
    // The constructors call this with "this" as their last step. On the early failure below, the
    // outcome is reported and the object released before the call returns, so a constructor must
    // have set every member first and must touch none afterwards. The virtual calls still reach
    // the right overrides, because the body of the object's own constructor is already running.
    IStsInetSocketManager* const manager = PortalCliManager();
    if (manager == nullptr || PortalCliAddressFailed()) {
        // No connection can come: the request fails now rather than wait.
        CoreLogPrint(2, "PortalCli: %s; request not sent",
                     manager == nullptr ? "no connection manager" : "the service's address did not resolve");
        // The order matters: the error handler still uses the object's members, so the release has
        // to follow it.
        notify->OnTransError(StsErrorFromCode(STS_ERROR_TIMEOUT));
        notify->OnTransRelease();
        return;
    }
    manager->SendTrans(out, notify, timeoutMs);
}

std::string PortalCliCutUtf8(const char* text, size_t maxChars)
{
    if (text == nullptr)
        return std::string();
    // Room for three bytes per character and a terminator: a limit of 63 gives 190 bytes. The copy
    // itself is told 64, as its limit counts the terminator, so a login name of 70 letters comes
    // out as its first 63.
    std::vector<char> buffer(maxChars * 3 + 1);
    const size_t bytes = StrCopyUtf8(buffer.data(), maxChars + 1, text);
    return std::string(buffer.data(), bytes);
}

// Hands out the vector's own storage, not a copy. The pointers hold until PortalCliFreeAccountList
// runs, which the next account list reply with a body also causes. An empty list gives null and 0.
void PortalCliGetAccountList(const char16_t* const** aliases, uint32_t* count)
{
    std::lock_guard<std::mutex> guard(s_accountLock);
    *aliases = s_aliases.empty() ? nullptr : s_aliases.data();
    *count = static_cast<uint32_t>(s_aliases.size());
}

// Takes s_accountLock itself, and std::mutex is not recursive, so a caller must not hold the lock
// already.
void PortalCliFreeAccountList()
{
    std::lock_guard<std::mutex> guard(s_accountLock);
    for (char16_t* alias : s_aliases)
        delete[] alias;
    s_aliases.clear();
}

// ---- StartTls ----

CPortalStartTlsTxn::CPortalStartTlsTxn(uint32_t generation, const char* loginName, const char* password,
                                       const void* hash, uint32_t hashBytes, const char* language)
    : m_generation(generation),
      m_loginName(PortalCliCutUtf8(loginName, kLoginNameChars)),
      m_password(PortalCliCutUtf8(password, kPasswordChars)),
      m_language(language != nullptr ? language : "")
{
    // The hash is kept in the object because it is needed only when the StartTls answer arrives,
    // after the caller's buffer may be gone. With hashBytes 0 the pointer is not looked at and may
    // be null.
    if (hashBytes != 0)
        m_hash.Add(static_cast<const uint8_t*>(hash), hashBytes);
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH, AUTH_START_TLS);
    PortalCliSendTrans(&out, this, 5000);
}

// The body of a destructor runs before the members are destroyed, so the wipe reaches the buffers
// while they still belong to this object.
CPortalStartTlsTxn::~CPortalStartTlsTxn()
{
    // The password and the older game's password hash are secrets.
    if (!m_password.empty())
        CoreMemWipe(m_password.data(), m_password.size());
    if (m_hash.Count() != 0)
        CoreMemWipe(m_hash.Ptr(), m_hash.Count());
}

// StartTls is answered without a body, so its success comes through this method too, as code 0. A
// real error ends the login with a report. Success reports nothing yet: it passes the stored
// credentials and the generation on to the TLS login, which continues on the current connection.
void CPortalStartTlsTxn::OnTransError(const StsError& error)
{
    if (error.code != STS_ERROR_SUCCESS) {
        PortalCliReportLogin(m_generation, PortalCliResultOf(error));
        return;
    }
    PortalCliStartTlsOnCurrent(m_generation, m_loginName.c_str(), m_password.c_str(), m_hash.Ptr(), m_hash.Count(),
                               m_language.empty() ? nullptr : m_language.c_str());
}

// ---- The SRP login in messages ----

CPortalLoginSrpStartTxn::CPortalLoginSrpStartTxn(uint32_t generation, const char* userId, const char* password)
    : m_generation(generation)
{
    // Both strings are dereferenced here and must not be null; no empty default is filled in as
    // PortalCliLogin does for its own arguments.
    CORE_ASSERT_MSG(*userId && *password, "*loginName && *password");
    // The password goes only into the SRP client. The request below carries just the user id, and
    // the key data messages that follow carry what the SRP client computes.
    m_srp = SrpClientCreate(CoreRandomFill);
    m_srp->SetCredentials(userId, password);
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH2F, AUTH2F_LOGIN_SRP_START);
    WriteRequest(&out, {{"UserId", userId}});
    PortalCliSendTrans(&out, this, 30000);
}

CPortalLoginSrpStartTxn::~CPortalLoginSrpStartTxn()
{
    // Null once a reply or an error has been handled, which makes this a no-op; otherwise the
    // transaction ended without either and the client is still owned here.
    delete m_srp;
}

void CPortalLoginSrpStartTxn::OnTransMessage(CInetMsg* reply)
{
    // Step takes over the SRP client and may delete it, so the member is cleared first. Otherwise
    // the destructor would delete it a second time.
    ISrpClient* const srp = m_srp;
    m_srp = nullptr;
    IStsInetSocket* const connection = ReplyConnection(this);
    CPortalLoginSrpKeyDataTxn::Step(m_generation, srp, reply, connection);
    if (connection != nullptr)
        connection->Release();
}

void CPortalLoginSrpStartTxn::OnTransError(const StsError& error)
{
    delete m_srp;
    m_srp = nullptr;
    PortalCliReportLogin(m_generation, BodyFailure(error, __LINE__));
}

// Takes ownership of srp and sends one round of the key exchange. Each further round is a new
// object of this class, created by Step with the same SRP client.
CPortalLoginSrpKeyDataTxn::CPortalLoginSrpKeyDataTxn(uint32_t generation, ISrpClient* srp,
                                                     const TFArray<uint8_t>& keyData)
    : m_generation(generation), m_srp(srp)
{
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH2F, AUTH2F_LOGIN_SRP_KEY_DATA);
    out.BeginElement("Request");
    out.ElementBytes("KeyData", keyData.Ptr(), keyData.Count());
    out.EndElement();
    PortalCliSendTrans(&out, this, 30000);
}

CPortalLoginSrpKeyDataTxn::~CPortalLoginSrpKeyDataTxn()
{
    delete m_srp;
}

void CPortalLoginSrpKeyDataTxn::OnTransMessage(CInetMsg* reply)
{
    // Same handover as in the start transaction: from here on Step owns the client, and the
    // destructor finds null.
    ISrpClient* const srp = m_srp;
    m_srp = nullptr;
    IStsInetSocket* const connection = ReplyConnection(this);
    Step(m_generation, srp, reply, connection);
    if (connection != nullptr)
        connection->Release();
}

void CPortalLoginSrpKeyDataTxn::OnTransError(const StsError& error)
{
    m_done = true;
    PortalCliReportLogin(m_generation, BodyFailure(error, __LINE__));
}

// Handles the reply of the start request and of each key data round. It owns srp on every path: it
// deletes it on failure and after the cipher is set, or passes it to the next round's transaction.
void CPortalLoginSrpKeyDataTxn::Step(uint32_t generation, ISrpClient* srp, CInetMsg* reply,
                                     IStsInetSocket* connection)
{
    RapidXml::CXElem* const root = BodyRoot(reply);
    TFArray<uint8_t> keyData;
    if (root != nullptr)
        root->GetChildBytes(&keyData, "KeyData");
    TFArray<uint8_t> next;
    bool done = false;
    // The root is tested first, so a reply without a body never reaches the SRP client. A false
    // from ProcessKeyData ends the login the same way, before any cipher is set or finish request
    // sent.
    if (root == nullptr || !srp->ProcessKeyData(&done, &next, keyData.Count(), keyData.Ptr())) {
        delete srp;
        PortalCliReportLogin(generation, PortalCliOwnResult(PORTAL_CLI_RESULT_MISSING_PART, __LINE__));
        return;
    }
    if (!done) {
        // The new transaction now owns srp, and its constructor may already have failed and
        // released it, so nothing here may use srp after this line.
        new CPortalLoginSrpKeyDataTxn(generation, srp, next);
        return;
    }
    uint32_t keyBytes = 0;
    const uint8_t* const key = srp->GetSessionKey(&keyBytes);
    // 48 is the 32 key bytes plus the 16 bytes of the initial vector read below; a shorter key
    // would be read past its end. Without a connection there is nothing to put the filter on.
    if (keyBytes < 48 || connection == nullptr) {
        delete srp;
        PortalCliReportLogin(generation, PortalCliOwnResult(PORTAL_CLI_RESULT_MISSING_PART, __LINE__));
        return;
    }
    // Everything after the key exchange travels enciphered: AES-256 with
    // key bytes 0-31 and the initial vector from bytes 32-47.
    connection->SetFilter(CryptFilterCreate(key, 32, key + 32, 16));
    // The key pointer was obtained from srp, so srp has to live until the filter has been created
    // from it.
    delete srp;
    // Must come after SetFilter: the constructor sends the finish request at once, and that
    // request has to travel enciphered.
    new CPortalLoginSrpFinishTxn(generation);
}

CPortalLoginSrpFinishTxn::CPortalLoginSrpFinishTxn(uint32_t generation) : m_generation(generation)
{
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH2F, AUTH2F_LOGIN_SRP_FINISH);
    WriteRequest(&out, {});
    PortalCliSendTrans(&out, this, 30000);
}

// The reply has two good forms. With an AuthType child it announces a second factor, and no login
// result is reported here. Without one the login is complete, and the user id is stored and
// success reported.
void CPortalLoginSrpFinishTxn::OnTransMessage(CInetMsg* reply)
{
    RapidXml::CXElem* const root = BodyRoot(reply);
    if (root == nullptr) {
        // The error is built with this place's module and line and sent through OnTransError, so
        // that both kinds of failure are reported by the same code. Its code is not 0, so
        // BodyFailure passes it on to PortalCliResultOf.
        StsError error = StsErrorFromCode(PORTAL_CLI_RESULT_MISSING_PART);
        error.module = PORTAL_CLI_MODULE;
        error.line = __LINE__;
        OnTransError(error);
        return;
    }
    if (const char* authType = ChildText(root, "AuthType")) {
        // Base 0 lets strtoul take decimal as well as 0x-prefixed text; text that is not a number
        // gives type 0.
        const uint32_t type = static_cast<uint32_t>(std::strtoul(authType, nullptr, 0));
        PortalCliReportAuthType(m_generation, type);
        // Only type 2 starts a follow-up request, which names the pending authorisation by its id.
        // For other types the report above is all that happens here.
        if (type == 2) {
            Uuid requestId{};
            PortalCliParseUuid(ChildText(root, "RequestId"), &requestId);
            new CPortalWaitForAuthz(requestId);
        }
        return;
    }
    Uuid id{};
    PortalCliParseUuid(ChildText(root, "UserId"), &id);
    // A reply can arrive after its login was replaced or cancelled, and must then not overwrite
    // the stored user id. The id is set before the report, so whoever receives the success can
    // already read it.
    if (m_generation == PortalCliLoginCurrent() && !PortalCliCancelled())
        PortalCliSetUserId(id);
    PortalCliReportLogin(m_generation, PortalCliResult{0, 0, 0, 0});
}

void CPortalLoginSrpFinishTxn::OnTransError(const StsError& error)
{
    PortalCliReportLogin(m_generation, BodyFailure(error, __LINE__));
}

CPortalWaitForAuthz::CPortalWaitForAuthz(const Uuid& requestId)
{
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH2F, AUTH2F_WAIT_FOR_AUTHZ);
    out.BeginElement("Request");
    out.ElementUuid("RequestId", requestId);
    out.EndElement();
    // 600000 ms is ten minutes, twenty times the 30 s of the other two-factor requests in this
    // group.
    PortalCliSendTrans(&out, this, 600000);
}

// ---- Phone registration ----

CPortalRegisterPhoneTxn::CPortalRegisterPhoneTxn(const TFArray<uint8_t>& salt, const TFArray<uint8_t>& verifier)
{
    // Only the salt and the verifier derived from the password are sent, not the password.
    // AuthType 2 is the same value that makes the finish handler above start a wait for
    // authorisation.
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH2F, AUTH2F_REGISTER);
    out.BeginElement("Request");
    out.ElementInt("AuthType", 2);
    out.ElementBytes("Salt", salt.Ptr(), salt.Count());
    out.ElementBytes("Verifier", verifier.Ptr(), verifier.Count());
    out.EndElement();
    PortalCliSendTrans(&out, this, 30000);
}

void CPortalRegisterPhoneTxn::OnTransMessage(CInetMsg* reply)
{
    // The content of the body is not read; that there is one is enough for success.
    const PortalCliResult result = BodyRoot(reply) != nullptr
                                       ? PortalCliResult{0, 0, 0, 0}
                                       : PortalCliOwnResult(PORTAL_CLI_RESULT_MISSING_PART, __LINE__);
    PortalCliNotifyResult(PORTAL_CLI_NOTIFY_REGISTER_PHONE, result);
}

void CPortalRegisterPhoneTxn::OnTransError(const StsError& error)
{
    PortalCliNotifyResult(PORTAL_CLI_NOTIFY_REGISTER_PHONE, BodyFailure(error, __LINE__));
}

// ---- Game token ----

CPortalRequestGameTokenTxn::CPortalRequestGameTokenTxn(const char* gameCode, const char* accountAlias)
{
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH, AUTH_REQUEST_GAME_TOKEN);
    WriteRequest(&out, {{"GameCode", gameCode}, {"AccountAlias", accountAlias}});
    PortalCliSendTrans(&out, this, 30000);
}

void CPortalRequestGameTokenTxn::OnTransMessage(CInetMsg* reply)
{
    RapidXml::CXElem* const root = BodyRoot(reply);
    PortalCliGameToken token{};
    // A missing body, a missing Token and text that is no UUID all end the same way. OnTransError
    // fills a fresh structure, so nothing half parsed is reported: the token "nonsense" gives a
    // failure with an all-zero token.
    if (root == nullptr || !PortalCliParseUuid(ChildText(root, "Token"), &token.token)) {
        OnTransError({PORTAL_CLI_RESULT_MISSING_PART, 0, PORTAL_CLI_MODULE, __LINE__, nullptr});
        return;
    }
    PortalCliNotify(PORTAL_CLI_NOTIFY_GAME_TOKEN, sizeof token, &token);
}

void CPortalRequestGameTokenTxn::OnTransError(const StsError& error)
{
    PortalCliGameToken token{};
    token.result = BodyFailure(error, __LINE__);
    PortalCliNotify(PORTAL_CLI_NOTIFY_GAME_TOKEN, sizeof token, &token);
}

// ---- Account list ----

CPortalListGameAccountsTxn::CPortalListGameAccountsTxn(const char* gameCode)
{
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH, AUTH_LIST_MY_GAME_ACCOUNTS);
    WriteRequest(&out, {{"GameCode", gameCode}});
    PortalCliSendTrans(&out, this, 30000);
}

void CPortalListGameAccountsTxn::OnTransMessage(CInetMsg* reply)
{
    RapidXml::CXElem* const root = BodyRoot(reply);
    if (root == nullptr) {
        OnTransError({PORTAL_CLI_RESULT_MISSING_PART, 0, PORTAL_CLI_MODULE, __LINE__, nullptr});
        return;
    }
    // Done only once the reply is known to have a body, so a failed request leaves the previous
    // list in place. It must also stay outside the guard below, because it takes the same lock.
    PortalCliFreeAccountList();
    PortalCliAccountList list{};
    {
        // The scope ends before the notification so that a receiver can call
        // PortalCliGetAccountList, which would otherwise block on the lock held here.
        std::lock_guard<std::mutex> guard(s_accountLock);
        // Each child element counts as one account, whatever its name; only its Alias is read.
        for (RapidXml::CXElem* child = root->FirstChildElem(); child != nullptr; child = child->NextSiblingElem()) {
            const char* const alias = ChildText(child, "Alias");
            if (alias == nullptr) {
                // One child without an Alias fails the whole report. For "A", no alias, "C" the
                // loop stops at the second child, and the reported list keeps its null pointer and
                // count 0.
                list.result = PortalCliOwnResult(PORTAL_CLI_RESULT_MISSING_PART, __LINE__);
                break;
            }
            // Room for 63 characters and the terminator, so an alias of 70 letters is kept as its
            // first 63.
            char16_t* const wide = new char16_t[kAliasChars];
            StrFromUtf8(wide, kAliasChars, alias);
            s_aliases.push_back(wide);
        }
        if (list.result.code == 0) {
            // Taken only after the last push_back, since a growing vector moves its storage and an
            // earlier pointer would dangle. A reply without children is a success with null and 0.
            list.aliases = s_aliases.empty() ? nullptr : s_aliases.data();
            list.count = static_cast<uint32_t>(s_aliases.size());
        }
    }
    // The list is reported outside the lock; it stays until the next reply.
    PortalCliNotify(PORTAL_CLI_NOTIFY_GAME_ACCOUNTS, sizeof list, &list);
}

void CPortalListGameAccountsTxn::OnTransError(const StsError& error)
{
    PortalCliAccountList list{};
    list.result = BodyFailure(error, __LINE__);
    PortalCliNotify(PORTAL_CLI_NOTIFY_GAME_ACCOUNTS, sizeof list, &list);
}

// ---- Requests answered without a body ----

void CPortalResultTxn::OnTransError(const StsError& error)
{
    // Code 0 is the normal success here, so the result is passed on as it is and not through
    // BodyFailure, which would make a failure of it.
    PortalCliNotifyResult(m_notifyCode, PortalCliResultOf(error));
}

CPortalLinkGameAccountTxn::CPortalLinkGameAccountTxn(const char* gameCode, const char* gameAccount,
                                                     const char* alias, const char* creationTime)
    : CPortalResultTxn(PORTAL_CLI_NOTIFY_MIGRATE_ACCOUNT)
{
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH, AUTH_LINK_GAME_ACCOUNT);
    WriteRequest(&out, {{"GameCode", gameCode},
                        {"GameAccount", gameAccount},
                        {"Alias", alias},
                        {"CreationTime", creationTime}});
    PortalCliSendTrans(&out, this, 30000);
}

CPortalWhitelistIpTxn::CPortalWhitelistIpTxn(const NetAddress& address)
    : CPortalResultTxn(PORTAL_CLI_NOTIFY_WHITELIST_IP)
{
    // Zero-filled, so the text is terminated even if the conversion writes nothing.
    char text[ADDRESS_STRING_CHARS] = {};
    // The address without its port, at most 53 characters.
    AddressToStringA(address, 54, text, ADDRESS_FORMAT_ADDRESS);
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH, AUTH_WHITELIST_IP);
    WriteRequest(&out, {{"NetAddress", text}});
    PortalCliSendTrans(&out, this, 30000);
}

namespace {

// A request with one "RequestId" child.
void SendRequestId(IStsInetTransNotify* notify, int32_t method, const Uuid& requestId)
{
    // Called from constructors with "this" as notify; as with PortalCliSendTrans, the object may
    // be released by the time this returns, so it has to be their last step.
    CInetMsgOut out;
    PortalBeginRequest(&out, PORTAL_PROTOCOL_AUTH2F, method);
    out.BeginElement("Request");
    out.ElementUuid("RequestId", requestId);
    out.EndElement();
    PortalCliSendTrans(&out, notify, 30000);
}

// Copying the bytes means the caller's pointer needs no particular alignment. It must not be null
// and must point to a whole Uuid.
Uuid UuidOf(const void* bytes)
{
    Uuid id;
    std::memcpy(&id, bytes, sizeof id);
    return id;
}

} // namespace

CPortalGrantAuthzTxn::CPortalGrantAuthzTxn(const Uuid& requestId) : CPortalResultTxn(PORTAL_CLI_NOTIFY_GRANT_AUTHZ)
{
    SendRequestId(this, AUTH2F_GRANT_AUTHZ, requestId);
}

CPortalDenyAuthzTxn::CPortalDenyAuthzTxn(const Uuid& requestId) : CPortalResultTxn(PORTAL_CLI_NOTIFY_DENY_AUTHZ)
{
    SendRequestId(this, AUTH2F_DENY_AUTHZ, requestId);
}

// ---- Entry points of the exports ----

void PortalCliLogin(const char* loginName, const char* password, const void* hash, uint32_t hashBytes,
                    const char* language)
{
    // The assertion below reads password[0], so a null password is made empty first.
    if (password == nullptr)
        password = "";
    // A login uses either a password or a hash, not both; neither is allowed too, as an empty
    // password with 0 hash bytes passes.
    CORE_ASSERT_MSG(!password[0] || !hashBytes, "!password[0] || !kv1PasswordHashbytes");
    // The new generation comes first: the previous login's connection may
    // report its close (code 7) on a worker thread as soon as it is dropped,
    // and that outcome belongs to a login that has been replaced.
    const uint32_t generation = PortalCliLoginBegin();
    PortalCliDropCurrent();
    new CPortalStartTlsTxn(generation, loginName != nullptr ? loginName : "", password, hash, hashBytes, language);
}

void PortalCliLoginPhone(const char* userId, const char* password)
{
    // Also starts a new generation, so the phone login and the TLS login replace each other.
    // Unlike PortalCliLogin, this one keeps the current connection.
    const uint32_t generation = PortalCliLoginBegin();
    new CPortalLoginSrpStartTxn(generation, userId, password);
}

void PortalCliListGameAccounts(const char* gameCode)
{
    new CPortalListGameAccountsTxn(gameCode);
}

void PortalCliRequestGameToken(const char* gameCode, const char* accountAlias)
{
    new CPortalRequestGameTokenTxn(gameCode, accountAlias);
}

void PortalCliLinkGameAccount(const char* gameCode, const char* gameAccount, const char* alias,
                              const char* creationTime)
{
    new CPortalLinkGameAccountTxn(gameCode, gameAccount, alias, creationTime);
}

void PortalCliRegisterPhone(const char* userId, const char* password)
{
    // This client serves only to compute the salt and verifier locally; no key exchange follows,
    // so it can go as soon as they are made.
    ISrpClient* const srp = SrpClientCreate(CoreRandomFill);
    srp->SetCredentials(userId != nullptr ? userId : "", password != nullptr ? password : "");
    TFArray<uint8_t> salt;
    TFArray<uint8_t> verifier;
    const bool made = srp->MakeVerifier(&salt, &verifier);
    // Deleted before the result is tested, so that both ways out below are covered.
    delete srp;
    if (!made) {
        // No verifier without fresh random bytes: nothing is sent.
        CoreLogPrint(2, "PortalCli: no random bytes for the phone verifier");
        PortalCliNotifyResult(PORTAL_CLI_NOTIFY_REGISTER_PHONE,
                              PortalCliOwnResult(PORTAL_CLI_RESULT_MISSING_PART, __LINE__));
        return;
    }
    new CPortalRegisterPhoneTxn(salt, verifier);
}

void PortalCliGrantAuthz(const void* requestId)
{
    new CPortalGrantAuthzTxn(UuidOf(requestId));
}

void PortalCliDenyAuthz(const void* requestId)
{
    new CPortalDenyAuthzTxn(UuidOf(requestId));
}

void PortalCliWhitelistIp(const void* netAddress)
{
    NetAddress address;
    // Copied into a local of the proper type, so the caller's bytes may be unaligned; they must
    // cover a whole NetAddress.
    std::memcpy(&address, netAddress, sizeof address);
    new CPortalWhitelistIpTxn(address);
}
