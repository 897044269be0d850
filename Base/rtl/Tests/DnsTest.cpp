// Server host names: the pattern, the sub-number suffix, the absolute form,
// the deployment's domain and the bounded buffer.
#include "Base/rtl/Dns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds server names with DnsNameBuild and compares them with literals. Build makes the shared
// call for domain 0, checks that the caller's buffer comes back, and returns a string copy because
// its array is local; capacity must therefore stay within 128. The domain comes from settings
// shared by the whole process, so the test that replaces them also restores them.
std::u16string Build(const char16_t* prefix, uint32_t number, int32_t sub, uint32_t flags, uint32_t capacity = 128) {
    char16_t buffer[128];
    EXPECT_EQ(DnsNameBuild(0, prefix, number, sub, capacity, buffer, flags), buffer);
    return buffer;
}

TEST(DnsNameBuildTest, NamesOfTheServers) {
    struct Case {
        const char16_t* prefix;
        uint32_t number;
        // A sub of 1 adds nothing; the other values here, even 0 and -1, follow the number after a
        // dot.
        int32_t sub;
        uint32_t flags;
        const char16_t* name;
    } cases[] = {
        {u"Auth", 1, 1, 0, u"Auth1.veyranth.net"},
        {u"Auth", 1, 1, DNS_NAME_FQDN, u"Auth1.veyranth.net."},
        {u"File", 12, 1, 0, u"File12.veyranth.net"},
        {u"File", 12, 1, DNS_NAME_FQDN, u"File12.veyranth.net."},
        {u"File", 3, 2, 0, u"File3.2.veyranth.net"},
        {u"File", 3, 2, 3, u"File3.2.veyranth.net."},   // only bit 0 counts
        {u"File", 3, 0, 2, u"File3.0.veyranth.net"},
        {u"File", 3, -1, 0, u"File3.-1.veyranth.net"},
        {u"", 4294967295u, 1, 0, u"4294967295.veyranth.net"},
    };
    for (const Case& c : cases) EXPECT_EQ(Build(c.prefix, c.number, c.sub, c.flags), c.name);
}

TEST(DnsNameBuildTest, UsesTheDeploymentDomainAndCutsToTheBuffer) {
    const DnsSettings test = {"example", u"org"};
    DnsSetSettings(&test);
    EXPECT_EQ(Build(u"Auth", 1, 1, DNS_NAME_FQDN), u"Auth1.example.org.");
    EXPECT_EQ(Build(u"File", 7, 1, 0, 9), u"File7.ex");     // 8 characters and the terminator
    // A capacity of 1 holds just the terminator, so the name is empty.
    EXPECT_EQ(Build(u"File", 7, 1, 0, 1), u"");
    // Null brings back the default domain; without this, later tests would see example.org.
    DnsSetSettings(nullptr);
    EXPECT_STREQ(DnsGetSettings().domain, DNS_DEFAULT_DOMAIN);
    EXPECT_EQ(Build(u"Auth", 1, 1, 0), u"Auth1.veyranth.net");
}

TEST(DnsNameBuildDeathTest, OnlyDomainZero) {
    char16_t buffer[64];
    EXPECT_EXIT(DnsNameBuild(1, u"Auth", 1, 1, 64, buffer, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(DnsNameBuild(0, nullptr, 1, 1, 64, buffer, 0), ::testing::ExitedWithCode(1), "");
    // Capacity 0 has no room even for the terminator, so it exits instead of cutting the name.
    EXPECT_EXIT(DnsNameBuild(0, u"Auth", 1, 1, 0, buffer, 0), ::testing::ExitedWithCode(1), "");
}

}  // namespace
