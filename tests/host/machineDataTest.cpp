// The reference host's machine data: the os-release parser, the address list filter and
// the overrides.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "localAddressList.h"
#include "machineData.h"
#include "osRelease.h"

namespace {

// The last assignment wins, as it would if a shell read the text, and a text without the key gives
// an empty string.
TEST(OsReleaseTest, PrettyNameForms) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single Quoted'\n", "Single Quoted"},
        {"PRETTY_NAME=Bare\n", "Bare"},
        {"PRETTY_NAME=\"Esc \\\"q\\\" \\\\ \\$x\"\n", "Esc \"q\" \\ $x"},
        {"PRETTY_NAME=\"CRLF\"\r\n", "CRLF"},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "second"},
        {"  PRETTY_NAME=\"indented\"\n", "indented"},
        {"#PRETTY_NAME=\"comment\"\nNAME=x\n", ""},
        {"XPRETTY_NAME=\"other key\"\n", ""},
        {"PRETTY_NAME=\"unclosed\n", "unclosed"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, COsRelease::PrettyName(c.text));
    }
}

// A getifaddrs-style list built by the test.
class LocalAddressListTest : public ::testing::Test {
protected:
    // A malformed address makes ASSERT_EQ leave this helper only: no entry is appended, but the
    // calling test goes on.
    void AddV4(const char* name, const char* address, unsigned flags) {
        sockaddr_in* pAddress = &m_v4[m_nV4++];
        pAddress->sin_family = AF_INET;
        ASSERT_EQ(1, inet_pton(AF_INET, address, &pAddress->sin_addr));
        // ifa_addr is a generic sockaddr pointer, so the family set above is what tells a reader
        // the real type.
        Append(name, reinterpret_cast<sockaddr*>(pAddress), flags);
    }
    void AddV6(const char* name, const char* address, unsigned flags) {
        sockaddr_in6* pAddress = &m_v6[m_nV6++];
        pAddress->sin6_family = AF_INET6;
        ASSERT_EQ(1, inet_pton(AF_INET6, address, &pAddress->sin6_addr));
        Append(name, reinterpret_cast<sockaddr*>(pAddress), flags);
    }
    void AddWithoutAddress(const char* name, unsigned flags) { Append(name, nullptr, flags); }

    // Starts from an empty list on each call, so one test can try several limits on the same
    // entries. No entries means a null head, which is how an empty linked list looks.
    std::vector<std::string> Collect(int nLimit) {
        std::vector<std::string> list;
        CLocalAddressList::Collect(m_nEntries == 0 ? nullptr : &m_entries[0], nLimit, list);
        return list;
    }

private:
    void Append(const char* name, sockaddr* pAddress, unsigned flags) {
        ifaddrs& entry = m_entries[m_nEntries];
        // Also clears ifa_next, so the newest entry ends the list until another one is linked
        // behind it.
        std::memset(&entry, 0, sizeof(entry));
        // ifa_name isn't const, though the tests pass string literals, which must not be written
        // to.
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = pAddress;
        if (m_nEntries > 0) {
            m_entries[m_nEntries - 1].ifa_next = &entry;
        }
        ++m_nEntries;
    }

    // Entries point at each other and at the address arrays, so the storage must not move as a
    // growing vector would. A test has to stay within 16 entries and 8 addresses of each family.
    ifaddrs m_entries[16] = {};
    sockaddr_in m_v4[8] = {};
    sockaddr_in6 m_v6[8] = {};
    int m_nEntries = 0;
    int m_nV4 = 0;
    int m_nV6 = 0;
};

// Four of the eight entries remain: both lo entries, tun0 without an address and eth1 without
// IFF_UP drop out. Each family keeps its list order, and the link-local fe80::2 counts like any
// other address.
TEST_F(LocalAddressListTest, UpNonLoopbackIpv4FirstThenIpv6) {
    AddV6("eth0", "2001:db8::1", IFF_UP);
    AddV4("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK);
    AddV4("eth0", "192.0.2.1", IFF_UP);
    AddV6("lo", "::1", IFF_UP | IFF_LOOPBACK);
    AddWithoutAddress("tun0", IFF_UP);
    AddV4("eth1", "198.51.100.1", 0);  // down
    AddV6("eth2", "fe80::2", IFF_UP);
    AddV4("eth2", "203.0.113.2", IFF_UP);
    EXPECT_EQ((std::vector<std::string>{"192.0.2.1", "203.0.113.2", "2001:db8::1", "fe80::2"}),
              Collect(32));
}

// The IPv6 address is first in the list, yet a limit of 2 is used up by the two IPv4 ones. Zero
// and negative limits give nothing.
TEST_F(LocalAddressListTest, LimitCutsIpv6BeforeIpv4) {
    AddV6("eth0", "2001:db8::1", IFF_UP);
    AddV4("eth0", "192.0.2.1", IFF_UP);
    AddV4("eth1", "192.0.2.2", IFF_UP);
    EXPECT_EQ((std::vector<std::string>{"192.0.2.1", "192.0.2.2"}), Collect(2));
    EXPECT_EQ((std::vector<std::string>{"192.0.2.1"}), Collect(1));
    EXPECT_EQ(std::vector<std::string>{}, Collect(0));
    EXPECT_EQ(std::vector<std::string>{}, Collect(-1));
}

TEST_F(LocalAddressListTest, EmptyListGivesNothing) {
    EXPECT_EQ(std::vector<std::string>{}, Collect(32));
}

TEST(MachineDataTest, OverridesReplaceRealAnswers) {
    CMachineData data;
    data.OverrideClientVersion("9.9");
    data.OverrideUpdateVersion("9.8");
    // The explicit length keeps the NUL, so the name must come back with all three characters.
    data.OverrideMachineName(std::string("m\0n", 3));
    data.OverrideSysInfo("Test OS");
    data.OverrideIpList({"192.0.2.1", "192.0.2.2", "192.0.2.3"});
    EXPECT_EQ("9.9", data.ClientVersion());
    EXPECT_EQ("9.8", data.UpdateVersion());
    EXPECT_EQ(std::string("m\0n", 3), data.MachineName());
    EXPECT_EQ("Test OS", data.SysInfo());
    std::vector<std::string> list{"kept"};
    // The limit counts the addresses added, not the size of the list: with one entry already there
    // and a limit of 2, it ends up with three.
    data.LocalIpList(list, 2);  // appends, cut to the limit
    EXPECT_EQ((std::vector<std::string>{"kept", "192.0.2.1", "192.0.2.2"}), list);
}

// The name, system and addresses depend on the machine running the test, so only their general
// shape is checked. A machine with no usable address passes too, as the loop then has nothing to
// check.
TEST(MachineDataTest, RealAnswersWithoutOverrides) {
    const CMachineData data;
    EXPECT_EQ(ORVEL_TEST_PROJECT_VERSION, data.ClientVersion());
    EXPECT_EQ("", data.UpdateVersion());
    EXPECT_FALSE(data.MachineName().empty());
    EXPECT_FALSE(data.SysInfo().empty());
    std::vector<std::string> list;
    data.LocalIpList(list, 32);
    EXPECT_LE(list.size(), 32u);
    for (const std::string& ip : list) {
        EXPECT_NE("127.0.0.1", ip);
        EXPECT_NE("::1", ip);
    }
}

}  // namespace
