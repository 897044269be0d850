// The authentication client's classes: the client of one message connection
// (CPortalCli), its callback requests (CPortalCliTxn), the request objects
// of the library and the notify records they report.
//
// Login outcomes belong to a login generation: PortalCliLoginBegin starts
// one, every object of that login carries it, and PortalCliReportLogin lets
// through at most one outcome per generation, none for a generation that a
// newer login replaced or that PortalCliCancelLogin ended, and no failure
// while the cancel flag is set.
#pragma once

#include "Services/PortalCli/PortalCli.h"

#include "Core/Basics/Uuid.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Common/Address.h"
#include "Services/StsInetSocket/StsInetSocket.h"
#include "Services/Tls/TlsSocket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class CInetMsg;
class CInetMsgOut;
class CTlsClientSocket;
class ISrpClient;
namespace RapidXml {
class CXElem;
}

// ---- Notify codes and records (the exported header's layouts) ----------------------

enum : int {
    PORTAL_CLI_NOTIFY_LOGIN = 0,
    PORTAL_CLI_NOTIFY_AUTH_TYPE = 1,
    PORTAL_CLI_NOTIFY_GAME_TOKEN = 2,
    PORTAL_CLI_NOTIFY_GAME_ACCOUNTS = 4,
    PORTAL_CLI_NOTIFY_MIGRATE_ACCOUNT = 5,
    PORTAL_CLI_NOTIFY_USER_INFO = 6,
    PORTAL_CLI_NOTIFY_REGISTER_PHONE = 10,
    PORTAL_CLI_NOTIFY_AUTHZ_REQUEST = 11,
    PORTAL_CLI_NOTIFY_GRANT_AUTHZ = 12,
    PORTAL_CLI_NOTIFY_DENY_AUTHZ = 13,
    PORTAL_CLI_NOTIFY_WHITELIST_IP = 14,
    PORTAL_CLI_NOTIFY_WHISPER = 15,
    PORTAL_CLI_NOTIFY_CHANNEL_TALK = 16,
};

// Result codes the client produces itself.
enum : uint16_t {
    PORTAL_CLI_RESULT_BAD_REPLY = 4,
    PORTAL_CLI_RESULT_CLOSED = 7,
    PORTAL_CLI_RESULT_BAD_CREDENTIALS = 11,
    PORTAL_CLI_RESULT_TLS_ALERT = 48,
    PORTAL_CLI_RESULT_MISSING_PART = 63,
};
// The module of the client's own failures.
constexpr uint16_t PORTAL_CLI_MODULE = 1;

struct PortalCliResult {
    uint16_t code;
    uint16_t server;
    uint16_t module;
    uint16_t line;
};
static_assert(sizeof(PortalCliResult) == 8);

struct PortalCliGameToken {
    PortalCliResult result;
    Uuid token;
};
static_assert(sizeof(PortalCliGameToken) == 24);

struct PortalCliAccountList {
    PortalCliResult result;
    const char16_t* const* aliases;
    uint32_t count;
};
static_assert(sizeof(PortalCliAccountList) == 24 && offsetof(PortalCliAccountList, count) == 16);

struct PortalCliUserInfo {
    Uuid userId;
    uint32_t reserved;
    const char* status;
};
static_assert(sizeof(PortalCliUserInfo) == 32 && offsetof(PortalCliUserInfo, status) == 24);

struct PortalCliAuthzRequest {
    Uuid requestId;
    NetAddress address;
    const char* country;
    const char* region;
    const char* city;
};
static_assert(sizeof(PortalCliAuthzRequest) == 72 && offsetof(PortalCliAuthzRequest, country) == 48);

struct PortalCliChannelTalk {
    char text[256];
    char sender1[128];
    char sender2[128];
};
static_assert(sizeof(PortalCliChannelTalk) == 512);

// The client's own failure record for a reporting site.
PortalCliResult PortalCliOwnResult(uint16_t code, uint32_t line);
// The low 16 bits of a transport failure's four numbers.
PortalCliResult PortalCliResultOf(const StsError& error);
// Reports a result record with code.
void PortalCliNotifyResult(int code, const PortalCliResult& result);

// ---- Login generations ------------------------------------------------------------

// Starts a new login generation and returns it (earlier ones end unreported).
uint32_t PortalCliLoginBegin();
// Ends generation's login: no outcome of it is reported any more.
void PortalCliLoginEnd(uint32_t generation);
// The newest generation.
uint32_t PortalCliLoginCurrent();
// Reports code 0 with result for generation: at most once per generation,
// never for an ended or replaced one, and a failure not while the cancel
// flag is set. True when reported.
bool PortalCliReportLogin(uint32_t generation, const PortalCliResult& result);
// Reports code 1 with type under the same rules (it ends the login).
bool PortalCliReportAuthType(uint32_t generation, uint32_t type);

// ---- Method tables ----------------------------------------------------------------

// Protocols whose method tables the library holds.
enum PortalProtocol : uint32_t {
    PORTAL_PROTOCOL_AUTH = 0,
    PORTAL_PROTOCOL_AUTH2F = 1,
    PORTAL_PROTOCOL_CHANNEL = 2,
    PORTAL_PROTOCOL_PRESENCE = 3,
};

// The Auth methods the library sends.
enum : int32_t {
    AUTH_LINK_GAME_ACCOUNT = 18,
    AUTH_LIST_MY_GAME_ACCOUNTS = 20,
    AUTH_LOGIN_FINISH = 25,
    AUTH_REQUEST_GAME_TOKEN = 31,
    AUTH_START_TLS = 35,
    AUTH_WHITELIST_IP = 37,
};
// Auth2f methods.
enum : int32_t {
    AUTH2F_REGISTER = 2,
    AUTH2F_LOGIN_SRP_START = 6,
    AUTH2F_LOGIN_SRP_KEY_DATA = 7,
    AUTH2F_LOGIN_SRP_FINISH = 8,
    AUTH2F_WAIT_FOR_AUTHZ = 9,
    AUTH2F_DENY_AUTHZ = 17,
    AUTH2F_GRANT_AUTHZ = 18,
    AUTH2F_AUTHZ_REQUEST = 22,
};
// Channel and Presence methods the client acts on.
enum : int32_t {
    CHANNEL_TALK = 9,
    CHANNEL_SET_WATCH = 12,
    PRESENCE_WHISPER = 6,
    PRESENCE_USER_INFO = 7,
};

// The protocol's name ("Auth", "Auth2f", "Channel", "Presence").
const char* PortalProtocolName(PortalProtocol protocol);
// The method name of id ("Invalid" when the table has none).
const char* PortalMethodName(PortalProtocol protocol, int32_t id);
// The id of a method name (0 when the table has none).
int32_t PortalMethodId(PortalProtocol protocol, const char* name);
// Starts a request "protocol/method" in out.
void PortalBeginRequest(CInetMsgOut* out, PortalProtocol protocol, int32_t id);

// ---- The client -------------------------------------------------------------------

class CPortalCli;

// A request of a client whose reply goes to one of the client's member functions.
class CPortalCliTxn final : public IStsInetTransNotify {
public:
    using Callback = void (CPortalCli::*)(const StsError& error, CInetMsg* msg);

    // Flags all ones: every reply shape reaches OnTransReply unfiltered.
    CPortalCliTxn(CPortalCli* owner, Callback callback);
    // Unlinks it from its owner's list.
    ~CPortalCliTxn() override;
    // Calls the owner's callback while still linked, else nothing.
    void OnTransReply(const StsError& error, CInetMsg* reply) override;
    // The transport lets go: deletes it.
    void OnTransRelease() override { delete this; }

    TLink m_link;

private:
    CPortalCli* m_owner;
    Callback m_callback;
};

// The user of the account service's connection.
class CPortalCli final : public IStsInetSocketNotify, public ITlsNotify {
public:
    // Takes a reference on socket.
    explicit CPortalCli(IStsInetSocket* socket);
    // Drops the reference; the pending requests call nothing any more.
    ~CPortalCli() override;

    // IStsInetSocketNotify.
    void OnMessage(CInetMsg* msg) override;
    void OnDisconnected() override;
    void Destroy() override { delete this; }
    void OnPing() override {}
    bool OnAccepted(const StsInetIdentity*) override { return true; }
    void OnConnected() override;
    void OnConnectFailed() override {}

    // ITlsNotify.
    void OnAlert(uint8_t level, uint8_t description) override;
    void OnError(uint8_t level, uint8_t description) override;
    void OnReadyToFinish() override;
    void OnHandshakeComplete() override;

    // Starts the TLS login of generation on this connection (see PortalCli.h).
    void StartTlsLogin(uint32_t generation, const char* loginName, const char* password, const void* hash,
                       uint32_t hashBytes, const char* language);
    // Sends request on this connection with a callback request of this client.
    void SendWithCallback(CInetMsgOut* request, CPortalCliTxn::Callback callback, uint32_t timeoutMs);
    // The reply of LoginFinish.
    void LoginFinishDone(const StsError& error, CInetMsg* msg);

    IStsInetSocket* Socket() const { return m_socket; }
    bool HasTls() const { return m_tls != nullptr; }

private:
    friend class CPortalCliTxn;

    void OnChannelTalk(CInetMsg* msg, RapidXml::CXElem* root);
    void OnPresenceUserInfo(RapidXml::CXElem* root);
    void OnAuthzRequest(RapidXml::CXElem* root);

    IStsInetSocket* m_socket;
    TList<CPortalCliTxn> m_pending{CalcLinkOffset(&CPortalCliTxn::m_link)};
    CTlsClientSocket* m_tls = nullptr;
    uint32_t m_finishSent = 0;
    uint32_t m_alertReported = 0;
    // Set once the TLS handshake is done: pushes are acted on only then.
    std::atomic<bool> m_tlsUp{false};
    uint32_t m_generation = 0;
    std::string m_language;
};

// Under the client lock: the current client, or null.
CPortalCli* PortalCliCurrentForTests();
// The current client's connection with a reference (null without a client).
IStsInetSocket* PortalCliCurrentSocket();
// Drops the current client when it has a TLS login: its connection is
// disconnected and suspended and there is no current client. A client
// without one stays current (its connection carries the next login).
void PortalCliDropCurrent();
// StartTlsLogin on the current client; without one, generation fails with 7.
void PortalCliStartTlsOnCurrent(uint32_t generation, const char* loginName, const char* password, const void* hash,
                                uint32_t hashBytes, const char* language);

// ---- Request objects --------------------------------------------------------------

// Sends out through the library's manager with notify (dropped with a log
// line and a failure of notify when there is no manager).
void PortalCliSendTrans(CInetMsgOut* out, IStsInetTransNotify* notify, uint32_t timeoutMs);

// Copies at most maxChars whole UTF-8 characters of one to three bytes,
// stopping at a malformed or four-byte sequence.
std::string PortalCliCutUtf8(const char* text, size_t maxChars);
// The user id the last successful login stored.
void PortalCliSetUserId(const Uuid& id);
// Parses GUID text into id (zero and false when absent or malformed).
bool PortalCliParseUuid(const char* text, Uuid* id);

class CPortalStartTlsTxn final : public IStsInetTransNotifyNone {
public:
    CPortalStartTlsTxn(uint32_t generation, const char* loginName, const char* password, const void* hash,
                       uint32_t hashBytes, const char* language);
    // Wipes the password.
    ~CPortalStartTlsTxn() override;
    void OnTransError(const StsError& error) override;
    void OnTransRelease() override { delete this; }

private:
    uint32_t m_generation;
    std::string m_loginName;
    std::string m_password;
    std::string m_language;
    TFArray<uint8_t> m_hash;
};

class CPortalLoginSrpStartTxn final : public IStsInetTransNotifyOne {
public:
    CPortalLoginSrpStartTxn(uint32_t generation, const char* userId, const char* password);
    ~CPortalLoginSrpStartTxn() override;
    void OnTransMessage(CInetMsg* reply) override;
    void OnTransError(const StsError& error) override;
    void OnTransRelease() override { delete this; }

private:
    uint32_t m_generation;
    ISrpClient* m_srp;
};

class CPortalLoginSrpKeyDataTxn final : public IStsInetTransNotifyOne {
public:
    // Takes srp over and sends keyData.
    CPortalLoginSrpKeyDataTxn(uint32_t generation, ISrpClient* srp, const TFArray<uint8_t>& keyData);
    ~CPortalLoginSrpKeyDataTxn() override;
    void OnTransMessage(CInetMsg* reply) override;
    void OnTransError(const StsError& error) override;
    void OnTransRelease() override { delete this; }

    // One step of the exchange on reply (received on connection): reports a
    // failure, switches the connection to the cipher and sends
    // LoginSrpFinish, or sends the next key data. Owns srp.
    static void Step(uint32_t generation, ISrpClient* srp, CInetMsg* reply, IStsInetSocket* connection);

private:
    uint32_t m_generation;
    ISrpClient* m_srp;
    bool m_done = false;
};

class CPortalLoginSrpFinishTxn final : public IStsInetTransNotifyOne {
public:
    explicit CPortalLoginSrpFinishTxn(uint32_t generation);
    void OnTransMessage(CInetMsg* reply) override;
    void OnTransError(const StsError& error) override;
    void OnTransRelease() override { delete this; }

private:
    uint32_t m_generation;
};

class CPortalWaitForAuthz final : public IStsInetTransNotifyNone {
public:
    explicit CPortalWaitForAuthz(const Uuid& requestId);
    void OnTransError(const StsError&) override {}
    void OnTransRelease() override { delete this; }
};

class CPortalRegisterPhoneTxn final : public IStsInetTransNotifyOne {
public:
    // Sends the SRP salt and verifier of the phone's credentials.
    CPortalRegisterPhoneTxn(const TFArray<uint8_t>& salt, const TFArray<uint8_t>& verifier);
    void OnTransMessage(CInetMsg* reply) override;
    void OnTransError(const StsError& error) override;
    void OnTransRelease() override { delete this; }
};

class CPortalRequestGameTokenTxn final : public IStsInetTransNotifyOne {
public:
    CPortalRequestGameTokenTxn(const char* gameCode, const char* accountAlias);
    void OnTransMessage(CInetMsg* reply) override;
    void OnTransError(const StsError& error) override;
    void OnTransRelease() override { delete this; }
};

class CPortalListGameAccountsTxn final : public IStsInetTransNotifyOne {
public:
    explicit CPortalListGameAccountsTxn(const char* gameCode);
    void OnTransMessage(CInetMsg* reply) override;
    void OnTransError(const StsError& error) override;
    void OnTransRelease() override { delete this; }
};

// The requests answered without a body, each reporting its result with its code.
class CPortalResultTxn : public IStsInetTransNotifyNone {
public:
    explicit CPortalResultTxn(int notifyCode) : m_notifyCode(notifyCode) {}
    void OnTransError(const StsError& error) override;
    void OnTransRelease() override { delete this; }

private:
    int m_notifyCode;
};

class CPortalLinkGameAccountTxn final : public CPortalResultTxn {
public:
    CPortalLinkGameAccountTxn(const char* gameCode, const char* gameAccount, const char* alias,
                              const char* creationTime);
};

class CPortalWhitelistIpTxn final : public CPortalResultTxn {
public:
    explicit CPortalWhitelistIpTxn(const NetAddress& address);
};

class CPortalGrantAuthzTxn final : public CPortalResultTxn {
public:
    explicit CPortalGrantAuthzTxn(const Uuid& requestId);
};

class CPortalDenyAuthzTxn final : public CPortalResultTxn {
public:
    explicit CPortalDenyAuthzTxn(const Uuid& requestId);
};
