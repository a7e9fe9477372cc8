// Numeric IPv6 text both ways, the host syntax of the command lines, and the
// addresses a host gives to connect to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/host_address.h"
#include "net/ipv4.h"
#include "platform/socket.h"

namespace {

TEST(Ipv6Text, ParsesStrictlyAndPrintsTheShortestForm) {
    struct Case {
        const char* text;
        bool ok;
        const char* shortest; // what addressToText gives back
    } cases[] = {
        {"::1", true, "::1"},
        {"::", true, "::"},
        {"0:0:0:0:0:0:0:1", true, "::1"},
        {"2001:DB8::0:1", true, "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", true, "2001:db8::1:0:0:1"},    // the first of two equal runs
        {"2001:db8:0:1:1:1:1:1", true, "2001:db8:0:1:1:1:1:1"}, // one zero group stays
        {"fe80::", true, "fe80::"},
        {"::ffff:192.0.2.1", true, "::ffff:c000:201"},
        {"1:2:3:4:5:6:7::", true, "1:2:3:4:5:6:7:0"},
        {"", false, nullptr},
        {":", false, nullptr},
        {":::", false, nullptr},
        {":1::", false, nullptr},
        {"1::2::3", false, nullptr},
        {"1:2:3:4:5:6:7:8:9", false, nullptr},
        {"1:2:3:4:5:6:7", false, nullptr},
        {"1:2:3:4:5:6:7:8::", false, nullptr},
        {"12345::", false, nullptr},
        {"::1:", false, nullptr},
        {"::g", false, nullptr},
        {"[::1]", false, nullptr},
        {"::1%lo", false, nullptr},
        {"::1 ", false, nullptr},
        {"::1.2.3", false, nullptr},
        {"1.2.3.4", false, nullptr},
        {"::1.2.3.4:5", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t bytes[16];
        std::memset(bytes, 0xAB, sizeof bytes);
        ASSERT_EQ(parseIpv6(c.text, 64, bytes), c.ok);
        if (!c.ok) {
            EXPECT_EQ(bytes[0], 0xAB); // untouched
            continue;
        }
        char text[plat::kAddressTextSize];
        plat::addressToText(plat::ipv6Address(bytes, 0), text);
        EXPECT_STREQ(text, c.shortest);
    }
    // The longest form fits the text buffer.
    uint8_t full[16];
    std::memset(full, 0xFF, sizeof full);
    char text[plat::kAddressTextSize];
    plat::addressToText(plat::ipv6Address(full, 0), text);
    EXPECT_STREQ(text, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(plat::addressWithPort(plat::ipv6Address(full, 5010)),
              "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:5010");
}

TEST(HostSyntax, HostWithPortAndWithout) {
    struct Case {
        const char* text;
        const char* host; // null: refused
        uint32_t port;    // 0: none given
        const char* says; // part of the refusal
    } cases[] = {
        {"localhost", "localhost", 0, nullptr},
        {"localhost:5010", "localhost", 5010, nullptr},
        {"127.0.0.1:1", "127.0.0.1", 1, nullptr},
        {"[::1]", "::1", 0, nullptr},
        {"[::1]:5010", "::1", 5010, nullptr},
        {"[2001:db8::1]:65535", "2001:db8::1", 65535, nullptr},
        {"::1", "::1", 0, nullptr},                       // no reading with a port
        {"2001:db8::cafe", "2001:db8::cafe", 0, nullptr}, // "2001:db8:" is no address
        {"::1:5010", nullptr, 0, "ambiguous: write an IPv6 address in brackets, [::1]:5010"},
        {"fe80::1:80", nullptr, 0, "[fe80::1:80] for the address alone"},
        {"[::1", nullptr, 0, "'[::1': no ']' closes the IPv6 address"},
        {"[::1]5010", nullptr, 0, "only ':PORT' may follow ']'"},
        {"[127.0.0.1]:5010", nullptr, 0, "'127.0.0.1' in brackets is not an IPv6 address"},
        {"[]:5010", nullptr, 0, "in brackets is not an IPv6 address"},
        {"[::1]:0", nullptr, 0, "'0' is not a TCP port (1 to 65535)"},
        {"[::1]:65536", nullptr, 0, "'65536' is not a TCP port"},
        {"[::1]:", nullptr, 0, "'' is not a TCP port"},
        {"host:99999", nullptr, 0, "'host:99999': '99999' is not a TCP port"},
        {"host:-1", nullptr, 0, "is not a TCP port"},
        {":5010", nullptr, 0, "no host given"},
        {"", nullptr, 0, "no host given"},
        {"a:b:c", nullptr, 0, "not a host, and an IPv6 address with a port is written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HostPort got;
        const std::string wrong = parseHostPort(c.text, &got);
        if (c.host == nullptr) {
            EXPECT_NE(wrong.find(c.says), std::string::npos) << wrong;
            continue;
        }
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(got.host, c.host);
        EXPECT_EQ(got.havePort, c.port != 0);
        EXPECT_EQ(got.port, c.port);
    }
    HostPort got;
    EXPECT_EQ(parseHostPort(std::string(63, 'h') + ":1", &got), "");
    EXPECT_NE(parseHostPort(std::string(64, 'h'), &got).find("at most 63 characters"),
              std::string::npos);
}

TEST(HostSyntax, HostAloneTakesABareIpv6Address) {
    struct Case {
        const char* text;
        const char* host; // null: refused
        const char* says;
    } cases[] = {
        {"::1", "::1", nullptr},
        {"::1:5010", "::1:5010", nullptr}, // only a host is taken: an address
        {"[::1]", "::1", nullptr},
        {"centre.example", "centre.example", nullptr},
        {"192.0.2.7", "192.0.2.7", nullptr},
        {"[::1]:5010", nullptr, "the port has its own option"},
        {"localhost:5010", nullptr, "is not a host or an IPv6 address"},
        {"[::1", nullptr, "no ']' closes"},
        {"", nullptr, "no host given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host;
        const std::string wrong = parseHostOnly(c.text, &host);
        if (c.host == nullptr) {
            EXPECT_NE(wrong.find(c.says), std::string::npos) << wrong;
        } else {
            EXPECT_EQ(wrong, "");
            EXPECT_EQ(host, c.host);
        }
    }
    EXPECT_EQ(hostWithPort("::1", 5010), "[::1]:5010");
    EXPECT_EQ(hostWithPort("localhost", 5010), "localhost:5010");
}

TEST(ResolveCentreHost, NumericAddressesAsTheyAreNamesThroughTheResolver) {
    std::vector<plat::SockAddr16> found;
    int error = 0;
    ASSERT_TRUE(resolveCentreHost("::1", &found, &error));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].family, plat::kFamilyIpv6);
    EXPECT_EQ(found[0].addr6[15], 1);
    ASSERT_TRUE(resolveCentreHost("[::1]", &found, &error));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].family, plat::kFamilyIpv6);
    ASSERT_TRUE(resolveCentreHost("127.0.0.1", &found, &error));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].family, plat::kFamilyIpv4);
    EXPECT_EQ(plat::addressWithPort(found[0]), "127.0.0.1:0");
    // "localhost": loopback addresses only, each once, of either family.
    ASSERT_TRUE(resolveCentreHost("localhost", &found, &error)) << error;
    ASSERT_FALSE(found.empty());
    for (const plat::SockAddr16& a : found) {
        char text[plat::kAddressTextSize];
        plat::addressToText(a, text);
        SCOPED_TRACE(text);
        EXPECT_TRUE(a.family == plat::kFamilyIpv4 ? (a.addrNet & 0xFF) == 127
                                                  : std::string(text) == "::1");
    }
}

} // namespace
