// The secret argument: a password given on the command line leaves the
// process's argument area (the process list) and its command-line texts,
// and reaches a restarted copy through an inherited pipe only. Checked with
// real processes: this test program started again as the client would be.
#include "Host/HostLaunch.h"
#include "Host/HostText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kSecret = "SECRET-4711-pw";
constexpr const char16_t* kSecretWide = u"SECRET-4711-pw";

std::string OwnCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Narrow(const char16_t* text)
{
    char out[4096];
    HostTextToNarrow(out, sizeof out, text, HOST_CP_UTF8);
    return out;
}

// Starts this program again on one disabled test, with extra arguments.
uint32_t RunChild(const char* test, const char* stage, const char* const* extra, const char16_t* secret)
{
    setenv("KV_SECRET_STAGE", stage, 1);
    const std::string filter = std::string("--gtest_filter=") + test;
    std::vector<const char*> argv = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests"};
    for (const char* const* e = extra; *e != nullptr; ++e)
        argv.push_back(*e);
    argv.push_back(nullptr);
    uint32_t pid = 0;
    const bool started = secret != nullptr ? HostCreateProcessWithSecret("/proc/self/exe", argv.data(), &pid, secret)
                                           : HostCreateProcess("/proc/self/exe", argv.data(), &pid);
    unsetenv("KV_SECRET_STAGE");
    if (!started)
        return 98;
    uint32_t code = 99;
    return HostWaitProcess(pid, 120000, &code) ? code : 97;
}

TEST(HostSecretArgument, LeavesTheProcessListAndReachesARestartByPipe)
{
    const char* const extra[] = {"-password", kSecret, nullptr};
    EXPECT_EQ(RunChild("HostSecretChild.DISABLED_Started", "1", extra, nullptr), 0u);
}

// Stage 1: started as "... -password SECRET".
TEST(HostSecretChild, DISABLED_Started)
{
    ASSERT_STREQ(std::getenv("KV_SECRET_STAGE"), "1");
    ASSERT_NE(OwnCommandLine().find(kSecret), std::string::npos);
    ASSERT_NE(Narrow(HostGetCommandLineW()).find(kSecret), std::string::npos);
    HostSecretArgumentSet(kSecretWide);
    const std::string shown = OwnCommandLine();
    EXPECT_EQ(shown.find(kSecret), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string(std::char_traits<char>::length(kSecret), '*')), std::string::npos);
    EXPECT_EQ(Narrow(HostGetCommandLineW()).find(kSecret), std::string::npos);
    EXPECT_EQ(std::string(HostGetCommandLineA()).find(kSecret), std::string::npos);
    EXPECT_EQ(Narrow(HostSecretArgument()), kSecret);
    // The restarted copy: no password among its arguments.
    const char* const none[] = {nullptr};
    EXPECT_EQ(RunChild("HostSecretChild.DISABLED_Restarted", "2", none, HostSecretArgument()), 0u);
    HostSecretArgumentSet(nullptr);
    EXPECT_EQ(Narrow(HostSecretArgument()), "");
}

// Stage 2: started with the secret in a pipe.
TEST(HostSecretChild, DISABLED_Restarted)
{
    ASSERT_STREQ(std::getenv("KV_SECRET_STAGE"), "2");
    EXPECT_EQ(OwnCommandLine().find(kSecret), std::string::npos);
    char16_t secret[260];
    EXPECT_EQ(HostTakeInheritedSecret(secret, 260), std::char_traits<char>::length(kSecret));
    EXPECT_EQ(Narrow(secret), kSecret);
    EXPECT_EQ(std::getenv(HOST_SECRET_FD_VARIABLE), nullptr);
    // Read once: the pipe is gone.
    EXPECT_EQ(HostTakeInheritedSecret(secret, 260), 0u);
    EXPECT_EQ(secret[0], 0);
}

} // namespace
