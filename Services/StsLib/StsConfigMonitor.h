// Configuration-file monitors: subscriptions to a configuration file by name
// ("StServer.ini", "Network.ini").
//
// One file monitor exists per file name (compared without the case of A-Z),
// however many subscribers it has. It watches the file through a change
// monitor, reloads it when its last-write time changes and hands the new
// content to every subscriber from its timer, once per subscriber per change
// and outside any lock. A new subscriber gets the current content at once on
// its own thread. A name whose extension is exactly ".xml" is delivered as
// a parsed XML document; any other file as a parsed profile configuration
// named by the subscribed name (ConfigGetFileName gives it back).
//
// A file that is missing or unreadable at the first load gives an empty
// content (a configuration without sections, or a null root element); later
// read failures keep the last good content. Subscribing needs a mode with
// configuration files (StsAppWithConfigFiles()); the library's console mode
// never creates a monitor. File monitors live until
// StsConfigMonitorsShutdown.
#pragma once

#include <cstdint>

struct Config;
namespace RapidXml {
class CXElem;
}

// Implemented by subscribers. A subscriber may receive its first delivery
// and a change delivery close together, on different threads. The content
// handed to a call is valid only during that call.
class IStsConfigNotify {
public:
    // The content of an ".xml" file: its root element, or null when the file
    // was missing, unreadable or not well-formed.
    virtual void OnConfigXml(RapidXml::CXElem* root) = 0;
    // The content of any other file: its parsed configuration (never null).
    virtual void OnConfig(const Config* config) = 0;
    // The subscription has ended; the subscriber must not use it any more.
    virtual void OnConfigReleased() = 0;
    virtual ~IStsConfigNotify() = default;
};

// A subscription, handed to its subscriber by StsConfigMonitorCreate.
class IStsConfigMonitor {
public:
    // Ends the subscription and frees it: OnConfigReleased is called during
    // the call. Waits for a change delivery to this subscriber that runs on
    // another thread, so it must not be called while holding a lock that the
    // subscriber's callbacks take.
    virtual void Unsubscribe() = 0;
    // Delivers the current content once more, on the calling thread.
    virtual void Redeliver() = 0;

protected:
    // Subscriptions end through Unsubscribe (or StsConfigMonitorsShutdown).
    virtual ~IStsConfigMonitor() = default;
};

// The largest configuration file read, in bytes.
constexpr uint32_t STS_CONFIG_FILE_MAX_BYTES = 1048576;
// Characters of a subscribed file name kept (the rest is cut), terminator included.
constexpr uint32_t STS_CONFIG_FILE_NAME_CHARS = 260;

// Subscribes notify (not owned; it must outlive the subscription) to the
// file fileName (a path; relative to the working folder). Delivers the
// current content to notify on the calling thread before returning, creating
// and loading the file monitor on first use. Fatal report
// "StsAppWithConfigFiles()" in a mode without configuration files.
IStsConfigMonitor* StsConfigMonitorCreate(const char16_t* fileName, IStsConfigNotify* notify);
// Asks the watcher to check the file of a monitor now and returns when that
// check is done; a changed file then has its new content pending, delivered
// by the monitor's timer. Nothing when no monitor exists for the name. Not
// while StsConfigMonitorsShutdown runs.
void StsConfigMonitorCheckNow(const char16_t* fileName);
// Deletes every file monitor (the service shut-down): stops its watching
// and its timer, ends every remaining subscription (each subscriber hears
// OnConfigReleased) and frees its contents. A later subscription creates
// and loads a new monitor. Not from within a delivery.
void StsConfigMonitorsShutdown();
