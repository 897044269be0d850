// System identity and the headless message box.
#include "Host/HostDialog.h"
#include "Host/HostSystem.h"
#include "Host/Tests/HostTestSupport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>

TEST(HostSystem, ComputerNameIsTheHostName)
{
    char expected[256] = {};
    // One byte is held back so that the zero-filled buffer stays terminated even if a long name is
    // cut.
    gethostname(expected, sizeof expected - 1);
    char name[256];
    ASSERT_TRUE(HostGetComputerName(name, sizeof name));
    EXPECT_STREQ(name, expected);
    char tiny[2];
    // Two characters and the terminator need 3 bytes, so the 2-byte buffer is too small. A
    // one-character name would fit, so such a host skips the check.
    if (std::strlen(expected) >= 2) {
        EXPECT_FALSE(HostGetComputerName(tiny, sizeof tiny));
        EXPECT_EQ(HostGetLastError(), HOST_ERROR_BUFFER_OVERFLOW);
    }
}

TEST(HostSystem, ExecutablePathNamesThisProgram)
{
    char path[4096];
    ASSERT_TRUE(HostGetExecutablePath(path, sizeof path));
    EXPECT_EQ(path[0], '/');
    const std::string p(path);
    // The test program must be built under the name host_tests; renaming the binary breaks this
    // check.
    EXPECT_EQ(p.substr(p.size() - std::strlen("/host_tests")), "/host_tests");
    char small[4];
    EXPECT_FALSE(HostGetExecutablePath(small, sizeof small));
}

TEST(HostSystem, ProcessorInfo)
{
    HostProcessorInfo info;
    HostGetProcessorInfo(&info);
    cpu_set_t set;
    // The expected count comes from the affinity mask, not from the number of processors
    // installed. A process restricted to 2 of 8 processors must report 2.
    sched_getaffinity(0, sizeof set, &set);
    EXPECT_EQ(info.count, uint32_t(CPU_COUNT(&set)));
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    // Family, model and stepping must each fit the 4-bit range 0 to 15.
    EXPECT_LT(info.family, 16u);
    EXPECT_LT(info.model, 16u);
    EXPECT_LT(info.stepping, 16u);
    EXPECT_GT(info.family, 0u);
}

TEST(HostSystem, OsVersionIsTheKernelRelease)
{
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    uint32_t major = 0, minor = 0;
    HostGetOsVersion(&major, &minor);
    // The dot after the minor number is compared too, so 6.1 cannot pass for 6.12. For release
    // 6.8.0 the lengths give 1 + 1 + 2 = 4 characters, "6.8.".
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + ".",
              std::string(u.release).substr(0, std::to_string(major).size() + std::to_string(minor).size() + 2));
    EXPECT_GE(major, 3u);
}

TEST(HostSystem, LocalIpv4AddressesAreEveryIpv4Interface)
{
    std::string expected;
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs lists an interface without an address with a null pointer, so that is tested
        // before the family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        expected += (expected.empty() ? "" : " ") + std::string(text);
    }
    freeifaddrs(list);
    char buffer[256];
    HostGetLocalIpv4Text(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), expected.substr(0, 255));
    // A buffer too small for the first address gets nothing, never half an address.
    char tiny[4] = "xyz";
    HostGetLocalIpv4Text(tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "");
}

TEST(HostDialog, DefaultAnswersAreTheDefaultButtons)
{
    // The counter runs on across tests, so the test compares against its value at the start: eight
    // boxes follow.
    const uint32_t before = HostMessageBoxCount();
    EXPECT_EQ(HostMessageBox("text one", "Caption", HOST_MB_OK), uint32_t(HOST_IDOK));
    EXPECT_EQ(HostMessageBox("t", "c", HOST_MB_OKCANCEL | HOST_MB_ICONERROR), uint32_t(HOST_IDOK));
    EXPECT_EQ(HostMessageBox("t", "c", HOST_MB_YESNO), uint32_t(HOST_IDYES));
    EXPECT_EQ(HostMessageBox("t", "c", HOST_MB_YESNOCANCEL), uint32_t(HOST_IDYES));
    EXPECT_EQ(HostMessageBox("t", "c", HOST_MB_RETRYCANCEL | HOST_MB_TASKMODAL), uint32_t(HOST_IDRETRY));
    // DEFBUTTON2 moves the default to the second button, No. In the next call DEFBUTTON3 picks the
    // third, Cancel.
    EXPECT_EQ(HostMessageBox("t", "c", HOST_MB_YESNO | HOST_MB_DEFBUTTON2), uint32_t(HOST_IDNO));
    EXPECT_EQ(HostMessageBox("t", "c", HOST_MB_YESNOCANCEL | HOST_MB_DEFBUTTON3), uint32_t(HOST_IDCANCEL));
    EXPECT_EQ(HostMessageBox("last text", nullptr, HOST_MB_ABORTRETRYIGNORE), uint32_t(HOST_IDABORT));
    EXPECT_EQ(HostMessageBoxCount(), before + 8);
    EXPECT_STREQ(HostMessageBoxLastText(), "last text");
}

TEST(HostDialog, ScriptedAnswersComeInOrder)
{
    // Each scripted answer serves one box, first in, first out. Once both are used, the third box
    // falls back to its default button.
    HostMessageBoxScript(HOST_IDNO);
    HostMessageBoxScript(HOST_IDCANCEL);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(HostMessageBox("Update now?", "Veyranth", HOST_MB_YESNO), uint32_t(HOST_IDNO));
    // Capturing ends after the first box, so the log checked below holds that box's output and
    // must contain both caption and text.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(HostMessageBox("second", "Veyranth", HOST_MB_OKCANCEL), uint32_t(HOST_IDCANCEL));
    EXPECT_EQ(HostMessageBox("third", "Veyranth", HOST_MB_OKCANCEL), uint32_t(HOST_IDOK));   // script used up
    EXPECT_NE(log.find("Veyranth"), std::string::npos);
    EXPECT_NE(log.find("Update now?"), std::string::npos);
}
