// Recording fakes of everything the client's start-up and shutdown call in
// other subsystems (download service, sessions, diagnostic, sound, models,
// agents, interface, texts) and in the shell's installer and preferences.
// Each call is appended to gMain.calls as "Name(args)"; results come from the
// fields below.
#pragma once

#include "Base/platform/ExeAddr.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MainFakes {
    std::vector<std::string> calls;
    // Download service.
    uint32_t startupCheck = 1;
    uint32_t start = 1;
    uint32_t startFailure = 0;   // DnStartFailure's answer
    uint32_t installAnswer = 3;
    // Sessions: the authentication-server list and its fixed flag.
    std::vector<NetAddr> servers;
    bool fixed = false;
    // Interface.
    uint32_t uiCreate = 1;
    std::vector<uint8_t> uiRecord;   // the login record UiCreate received
    // Installer.
    std::u16string registered;
    uint32_t access = 1;
    std::u16string userDir;
    int32_t territory = 2;
    // Preferences.
    std::map<uint32_t, uint32_t> flags;
    std::map<uint32_t, int32_t> options;
    std::map<uint32_t, uint32_t> values;
    std::map<uint32_t, std::u16string> strings;
};
extern MainFakes gMain;

// The calls whose name starts with prefix, in order.
std::vector<std::string> MainCallsOf(const std::string& prefix);
// True when a call with exactly this text was made.
bool MainCalled(const std::string& call);
// UTF-16 to 8-bit for ASCII texts.
std::string MainNarrow(const char16_t* text);
