// The shared library as a program loads it: it exports exactly its 25
// functions, and loading, starting, stopping and unloading it leaves the
// program's own fault and termination handlers in place.
#include "Lanthorn/Portal.h"

#include "Host/HostLibrary.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

namespace {

// Drives the built library through the loader and fetches its entry points by name. The table
// below is the expected export list: the first test compares it with what nm prints, then looks up
// each name in the loaded library. The second test installs handlers in the process, takes the
// library from load to unload and compares the handlers after each stage, so
// InstallProgramHandlers has to run before ExpectProgramHandlers. The last test repeats load,
// query and unload. Signal actions and the terminate handler belong to the whole process and
// outlast the test that sets them.
const char* const kExports[] = {
    "PortalInitialize", "PortalInitializeWithParams", "PortalInitializeWithAddressString", "PortalUpdateAddress",
    "PortalRegisterNotify", "PortalLogin", "PortalLoginC", "PortalLoginKv1Hash", "PortalLoginKv1HashC",
    "PortalLoginPhone", "PortalLoginPhoneC", "PortalLoginSecondaryAuth", "PortalCancelLogin", "PortalGetUserId",
    "PortalListGameAccounts", "PortalGetGameAccountList", "PortalRequestGameToken", "PortalLinkGameAccount",
    "PortalRegisterPhone", "PortalRegisterPhoneC", "PortalGrantAuthz", "PortalDenyAuthz", "PortalWhitelistIp",
    "PortalStartCleanup", "PortalDestroy",
};

TEST(Lanthorn, ExportsExactlyItsFunctions)
{
    // nm lists the dynamic symbols the library defines.
    const std::string command = std::string("nm -D --defined-only '") + LANTHORN_LIBRARY_PATH + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // A set makes the comparison independent of nm's order, and equality fails on a missing export
    // as well as on an extra one.
    std::set<std::string> defined;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        char address[64], type[8], name[400];
        // Each width is one below its array's size, which leaves room for the terminator. A line
        // without all three parts is skipped.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            defined.insert(name);
    }
    // If nm itself fails, the test stops here instead of reporting wrong exports.
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    EXPECT_EQ(defined, expected);

    HHostLibrary library = HostLibraryLoad(LANTHORN_LIBRARY_PATH);
    ASSERT_NE(library, nullptr) << HostLibraryLastError();
    for (const char* name : kExports)
        EXPECT_NE(HostLibraryGetSymbol(library, name), nullptr) << name;
    // These two names are not in the table, so the loader must not find them either.
    EXPECT_EQ(HostLibraryGetSymbol(library, "PlatformInit"), nullptr);
    EXPECT_EQ(HostLibraryGetSymbol(library, "CoreLogPrint"), nullptr);
    EXPECT_TRUE(HostLibraryFree(library));
}

// The program's own handlers.
void OnFault(int, siginfo_t*, void*) {}
// A terminate handler may not return, hence the abort; the tests only compare its address.
void OnTerminate() { std::abort(); }

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void InstallProgramHandlers()
{
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(sig, &action, nullptr), 0);
    }
    std::set_terminate(OnTerminate);
}

void ExpectProgramHandlers(const char* when)
{
    for (int sig : kSignals) {
        struct sigaction current {};
        // With a null new action, sigaction reports the current one and changes nothing, so the
        // check can run after each stage.
        ASSERT_EQ(sigaction(sig, nullptr, &current), 0);
        EXPECT_TRUE(current.sa_flags & SA_SIGINFO) << "signal " << sig << " " << when;
        EXPECT_EQ(current.sa_sigaction, &OnFault) << "signal " << sig << " " << when;
    }
    EXPECT_EQ(std::get_terminate(), &OnTerminate) << when;
}

// F comes from decltype(&PortalX), which takes the type from the header without needing the
// function at link time; the call then goes to the loaded library.
template <class F>
F Symbol(HHostLibrary library, const char* name)
{
    return reinterpret_cast<F>(HostLibraryGetSymbol(library, name));
}

// A report that doesn't exist counts as size 0, so "absent before and after" compares equal.
std::uintmax_t ReportSize(const std::filesystem::path& report)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(report, error);
    return error ? 0 : size;
}

TEST(Lanthorn, LoadingAndStartingLeaveTheProgramsHandlersInPlace)
{
    // The library writes fatal reports beside the executable; none may appear.
    const std::filesystem::path report =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "Veyranth.log";
    // A report left by an earlier run is no failure; the test compares sizes, so what counts is
    // growth during this run.
    const std::uintmax_t reportBefore = ReportSize(report);

    // The handlers must be in place before the load, since loading is the first stage that could
    // replace them.
    InstallProgramHandlers();
    HHostLibrary library = HostLibraryLoad(LANTHORN_LIBRARY_PATH);
    ASSERT_NE(library, nullptr) << HostLibraryLastError();
    ExpectProgramHandlers("after loading");

    auto initialize = Symbol<decltype(&PortalInitialize)>(library, "PortalInitialize");
    auto getAccounts = Symbol<decltype(&PortalGetGameAccountList)>(library, "PortalGetGameAccountList");
    auto getUserId = Symbol<decltype(&PortalGetUserId)>(library, "PortalGetUserId");
    auto startCleanup = Symbol<decltype(&PortalStartCleanup)>(library, "PortalStartCleanup");
    auto destroy = Symbol<decltype(&PortalDestroy)>(library, "PortalDestroy");
    ASSERT_TRUE(initialize && getAccounts && getUserId && startCleanup && destroy);

    // The service's host name leads to a closed loopback port, never to DNS.
    ASSERT_EQ(setenv("KV_HOSTS", "account1.veyranth.net.=127.0.0.1:1", 1), 0);
    initialize();
    ExpectProgramHandlers("after PortalInitialize");

    PortalGameAccountList list;
    // The 0xEE fill makes sure that the zeros and the null pointer checked below were written by
    // the call.
    std::memset(&list, 0xEE, sizeof(list));
    getAccounts(&list);
    EXPECT_EQ(list.result.code, 0);
    EXPECT_EQ(list.aliases, nullptr);
    EXPECT_EQ(list.count, 0u);
    const PortalUuid* userId = getUserId();
    ASSERT_NE(userId, nullptr);
    EXPECT_EQ(userId->data1, 0u);

    startCleanup();
    destroy();
    ExpectProgramHandlers("after PortalDestroy");
    EXPECT_TRUE(HostLibraryFree(library));
    ExpectProgramHandlers("after unloading");
    EXPECT_EQ(ReportSize(report), reportBefore) << "the library wrote a fatal report";
}

TEST(Lanthorn, LoadsAndUnloadsRepeatedly)
{
    // The library starts once per process (it stays mapped after unloading),
    // so the repeated loads only bind and query it.
    for (int i = 0; i < 3; ++i) {
        HHostLibrary library = HostLibraryLoad(LANTHORN_LIBRARY_PATH);
        ASSERT_NE(library, nullptr) << HostLibraryLastError();
        auto getUserId = Symbol<decltype(&PortalGetUserId)>(library, "PortalGetUserId");
        ASSERT_NE(getUserId, nullptr);
        EXPECT_NE(getUserId(), nullptr);
        EXPECT_TRUE(HostLibraryFree(library));
    }
}

} // namespace
