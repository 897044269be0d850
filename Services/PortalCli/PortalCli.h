// The authentication client as the library's exports use it.
//
// This header is deliberately light (no Core address or transport headers),
// so that the file of the exports can include it next to the public header.
// Network addresses and ids cross it as raw bytes in their record layouts
// (a 28-byte socket-address record, a 16-byte id in GUID layout).
//
// Every request function allocates its request object, which sends itself
// through the manager set with PortalCliSetManager (queued while no
// connection exists) and reports its outcome through the notify callback.
// None of them waits for the network.
//
// Login outcomes (code 0) carry the generation of the login they belong to:
// a login has exactly one final outcome; outcomes of a login that was
// replaced by a newer one or cancelled are not reported, and failures are
// not reported while the cancel flag is set.
#pragma once

#include <cstddef>
#include <cstdint>

class IStsInetSocketFactory;
class IStsInetSocketManager;

// The notify callback (same signature as the public PortalNotifyProc).
using PortalCliNotifyProc = void (*)(int code, int size, const void* data, int user);

// ---- Process-wide state ------------------------------------------------------------

// Stores the callback and its user value (atomics; any thread, any time).
void PortalCliSetNotify(PortalCliNotifyProc callback, int user);
// Calls the current callback with (code, size, data, user); nothing without one.
void PortalCliNotify(int code, int size, const void* data);
// Sets or clears the cancel flag (atomic).
void PortalCliSetCancel(bool set);
// Whether the cancel flag is set.
bool PortalCliCancelled();

// The manager all requests go through (null: requests are dropped with a log line).
void PortalCliSetManager(IStsInetSocketManager* manager);
IStsInetSocketManager* PortalCliManager();
// The factory that makes one client per connection, for StsInetSocketManagerCreate.
IStsInetSocketFactory* PortalCliFactory();
// Creates the manager of the exports ("Cli2Auth", connection type 400, flags
// 0x401, 100000-byte parser, build, program), sets it as above and returns it.
IStsInetSocketManager* PortalCliCreateManager(uint32_t build, uint32_t program);
// Sets the manager's address list to one 28-byte socket-address record with
// flags (null: an empty list). A look-up still running is forgotten.
void PortalCliSetAddress(const void* netAddress, uint32_t flags);
// Whether text is a host name with an optional ":port": letters, digits, '-'
// and '.', not starting with '.' nor '-', with at least one character that
// is not a digit or a dot; port 0 to 65535 in decimal.
bool PortalCliIsHostText(const char* text);
// Looks host text up with the library's asynchronous look-ups (defaultPort
// unless the text names one) and, when it resolves and no later address or
// look-up was set meanwhile, sets the manager's address list to its first
// address with flags. A name that does not resolve is reported as any
// failure to reach the service: the address list is emptied, every request
// waiting for a connection fails at once with code 42 through its own
// notify code, and later requests fail the same way until an address is set
// again. Returns at once.
void PortalCliLookupAddress(const char* text, uint32_t defaultPort, uint32_t flags);
// Whether the newest look-up of the service's address found nothing (and no
// address has been set since).
bool PortalCliAddressFailed();
// Has the manager follow host name with the default port (one DNS look-up);
// the monitor is kept and stopped by PortalCliDeleteManager.
void PortalCliWatchHost(const char16_t* hostName, int32_t port);
// Manager Stop (PortalStartCleanup): waiting messages dropped, requests fail with 42.
void PortalCliStopManager();
// Whether the manager has stopped (no manager: true).
bool PortalCliManagerStopped();
// Stops the host-name monitor, deletes the manager and forgets it; frees the
// account list.
void PortalCliDeleteManager();

// The user id of the last successful login: 16 bytes in GUID layout.
const void* PortalCliUserId();
// The stored account aliases (UTF-16, at most 63 characters each) and their
// count; null and 0 when empty. Valid until the next account list reply.
void PortalCliGetAccountList(const char16_t* const** aliases, uint32_t* count);
// Frees every alias and empties the list.
void PortalCliFreeAccountList();

// ---- Logins --------------------------------------------------------------------

// A TLS login (PortalLoginC / PortalLoginKv1HashC, after the caller's own
// checks): drops the previous login's connection (when it carried a TLS
// login), starts a new generation and sends StartTls; the TLS login follows on its success. Exactly one of a
// non-empty password and hashBytes > 0 (an assertion otherwise); language
// may be null. Texts are UTF-8; longer names and passwords are cut.
void PortalCliLogin(const char* loginName, const char* password, const void* hash, uint32_t hashBytes,
                    const char* language);
// The SRP login in messages (PortalLoginPhoneC): a new generation, then
// LoginSrpStart. Both texts non-empty (an assertion otherwise).
void PortalCliLoginPhone(const char* userId, const char* password);
// PortalCancelLogin: sets the cancel flag, ends the current login's
// generation, cancels the manager (requests fail at once, unreported for the
// login), clears the flag and reports code 0 with {1, 0, 0, 0} on this thread.
void PortalCliCancelLogin();

// ---- Other requests ---------------------------------------------------------------

// Auth ListMyGameAccounts; code 4.
void PortalCliListGameAccounts(const char* gameCode);
// Auth RequestGameToken; code 2.
void PortalCliRequestGameToken(const char* gameCode, const char* accountAlias);
// Auth LinkGameAccount; code 5.
void PortalCliLinkGameAccount(const char* gameCode, const char* gameAccount, const char* alias,
                              const char* creationTime);
// Auth2f Register with a new SRP salt and verifier of (userId, password); code 10.
void PortalCliRegisterPhone(const char* userId, const char* password);
// Auth2f GrantAuthz / DenyAuthz for a 16-byte request id; codes 12 / 13.
void PortalCliGrantAuthz(const void* requestId);
void PortalCliDenyAuthz(const void* requestId);
// Auth WhitelistIp for a 28-byte socket-address record; code 14.
void PortalCliWhitelistIp(const void* netAddress);
