// The service's server configuration: the process-wide object that follows
// "StServer.ini" and "Network.ini", and the lookups on it.
//
// The object subscribes to both files (in modes with configuration files).
// Each delivery rebuilds one model outside the lock and swaps it in under
// the write lock; once both models exist every server is ranked by its
// distance from this process and the program number is set
// (StsSetProgram). Lookups take the read lock and see either the old or the
// new models. Until both files have been delivered the lookups find
// nothing. In the console mode nothing subscribes, so everything stays
// empty.
#pragma once

#include "Services/StsLib/StsConfigMonitor.h"
#include "Services/StsLib/StsServer.h"
#include "Core/Platform/Windows/Common/WinLock.h"

#include <cstdint>

// The server configuration object (one process-wide instance behind the
// ServerList* functions; tests may make their own).
class CStsConfigNotify : public IStsConfigNotify {
public:
    CStsConfigNotify();
    // Frees both models. Subscriptions must have ended (Unsubscribe).
    ~CStsConfigNotify() override;
    CStsConfigNotify(const CStsConfigNotify&) = delete;
    CStsConfigNotify& operator=(const CStsConfigNotify&) = delete;

    // Uses these in place of the service identity (stack index, product name,
    // application index) when rebuilding; for tests of a lone object.
    void SetIdentity(uintptr_t stackIndex, const char16_t* productName, uint32_t appIndex);
    // Subscribes to "Network.ini" and "StServer.ini" in folder (null or "":
    // the working folder); each file's content is delivered at once.
    void Subscribe(const char16_t* folder);
    // Ends both subscriptions (the models stay).
    void Unsubscribe();

    // IStsConfigNotify: ".xml" contents are not ours and are ignored.
    void OnConfigXml(RapidXml::CXElem* root) override;
    // Rebuilds the model of the file the configuration names ("StServer.ini"
    // or "Network.ini" by its file name; other files are ignored), swaps it
    // in, resolves and sets the program number when both models exist.
    void OnConfig(const Config* config) override;
    // A subscription ended; outside Unsubscribe (the monitors' shut-down)
    // both are forgotten.
    void OnConfigReleased() override;

    // The lookups of the ServerList* functions below, on this object.
    uint32_t GetAddresses(TFArray<StsAddressEntry>* out, const char16_t* system, uint32_t flags,
                          const char16_t* label, uint32_t appIndexFilter);
    bool GetLocation(char16_t* datacenter, size_t datacenterChars, char16_t* network, size_t networkChars,
                     const char16_t* system, uint32_t flags, const char16_t* label, uint32_t appIndexFilter);
    void GetOwnAddresses(TFArray<NetAddress>* out);
    const ConfigOccurrence* Value(const Config* config, const char16_t* name, const char16_t* key);
    // The program number of the last resolution (0 before both files came).
    uint32_t GetProgram();
    // The time of the last load (system file time; 0 before any).
    uint64_t GetLoadTime();

private:
    uintptr_t StackIndex() const;
    const char16_t* ProductName() const;
    uint32_t AppIndex() const;

    uint64_t m_loadTime = 0;
    CStsNetwork* m_network = nullptr;
    CStsServerList* m_serverList = nullptr;
    uint32_t m_program = 0;
    CLock m_lock;
    IStsConfigMonitor* m_monitors[2] = {};
    bool m_unsubscribing = false;
    bool m_hasIdentity = false;
    uintptr_t m_stackIndex = 0;
    char16_t m_productName[64] = {};
    uint32_t m_appIndex = 0;
};

// Subscribes the process-wide server configuration to "Network.ini" and
// "StServer.ini" in folder (null: the working folder). Needs a mode with
// configuration files (fatal report otherwise).
void ServerListSubscribe(const char16_t* folder);
// Ends the process-wide subscriptions (service shut-down); the models stay
// until the process ends.
void ServerListUnsubscribe();

// Appends one entry per chosen server of system ("system.config" chooses
// by config name; null: every system) under the selection flags
// (ServerListSelectionFlags); appIndexFilter 0 takes any application index.
// With a label, logs "<label>: no servers found in config file (<system>)"
// or, when only a wider pass found servers, "...no local servers found in
// config file; using remote servers (<system>)". Read lock; any thread.
uint32_t ServerListGetAddresses(TFArray<StsAddressEntry>* out, const char16_t* system, uint32_t flags,
                                const char16_t* label, uint32_t appIndexFilter);
// The same search: copies the datacenter and range names of the last server
// found (cut to the given characters); true when one was found, else the
// outputs stay unchanged.
bool ServerListGetLocation(char16_t* datacenter, size_t datacenterChars, char16_t* network, size_t networkChars,
                           const char16_t* system, uint32_t flags, const char16_t* label, uint32_t appIndexFilter);
// Appends this process's own addresses from "StServer.ini". Read lock.
void ServerListGetOwnAddresses(TFArray<NetAddress>* out);

// The first value line of key for the manager name in the per-location
// sections of config ("StServer.ini"), for this process's own datacenter
// and network: "<key>.Override", "<key>.<name>", "<key>", each in
// "Network.<center>.<network>", "Network.<center>", "Network.*.<network>",
// "Network.*". Null when none.
const ConfigOccurrence* StsConfigValue(const Config* config, const char16_t* name, const char16_t* key);
// Item index of that value line as an unsigned number (decimal, 0x
// hexadecimal, leading-0 octal), or defaultValue when the value or item is
// missing or empty.
uint32_t StsConfigNumber(const Config* config, const char16_t* name, const char16_t* key, uint32_t index,
                         uint32_t defaultValue);
