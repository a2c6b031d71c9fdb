// keltocs's DNS client in a device, from br1's address to name servers on the
// LAN side: dnsmasq for real answers, and a scripted responder for the
// resolver-file table (servers that count or never answer) and for hostile
// or broken answers.
#include <signal.h>
#include <sys/wait.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keltocs/zor_dns.h"
#include "tests/keltocs/net_lan.h"

namespace {

using netlan::addr;
using netlan::kDevAddr;

constexpr const char* kResolv = "/tmp/resolv.conf";
constexpr const char* kQueries = "/tmp/dns-queries.log";

std::string dotted(uint32_t a) {
  char buf[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

bool lanListens(const std::string& addrPort) {
  return netlan::lan("ss -Hlun").find(addrPort) != std::string::npos;
}

class DnsTest : public netlan::LogFixture {
 protected:
  // One address through the resolver file, or "-" when the call gave -1.
  static std::string resolve(const std::string& name) {
    uint32_t a = 0;
    return zor_getHostByName(kResolv, name.c_str(), addr(kDevAddr), &a) == 0 ? dotted(a) : "-";
  }
};

TEST_F(DnsTest, AgainstDnsmasq) {
  netlan::LanProgram dnsmasq({"/usr/sbin/dnsmasq", "--no-daemon", "--no-resolv", "--no-hosts", "--user=root",
                      "--bind-interfaces", "--listen-address=192.168.0.100", "--pid-file=",
                      "--host-record=ctrl.test,192.168.0.100", "--cname=alias.test,ctrl.test"},
                     "/tmp/dnsmasq.out");
  ASSERT_TRUE(testutil::waitFor([] { return lanListens("192.168.0.100:53"); }, 60000))
      << testutil::readFile("/tmp/dnsmasq.out");
  testutil::writeFile(kResolv, "nameserver 192.168.0.100\n");
  EXPECT_EQ("192.168.0.100", resolve("ctrl.test"));
  EXPECT_EQ("192.168.0.100", resolve("alias.test")) << "a CNAME, then its A record";
  EXPECT_EQ("-", resolve("unknown.test"));
  EXPECT_EQ("-", resolve(std::string(64, 'a') + ".test")) << "a label over 63 characters is not queried";
  EXPECT_NE(std::string::npos, log().find(">_getHostByName():")) << log();
}

// The scripted responder on five LAN addresses: .101 and .102 never answer,
// .103 and .104 give 10.1.1.103 and 10.1.1.104, .105 answers by case.
class ResponderTest : public DnsTest {
 protected:
  static void SetUpTestSuite() {
    netlan::makeBridge();
    for (int i = 101; i <= 105; ++i) netlan::lan("ip addr add 192.168.0." + std::to_string(i) + "/24 dev lanbr1");
    responder_ = new netlan::LanProgram({"/usr/bin/python3", DNS_RESPONDER, kQueries, "--silent", "192.168.0.101", "--silent",
                                 "192.168.0.102", "--answer", "192.168.0.103", "--answer", "192.168.0.104",
                                 "--cases", "192.168.0.105"},
                                "/tmp/dns-responder.out");
    ASSERT_TRUE(testutil::waitFor([] { return lanListens("192.168.0.105:53"); }, 60000))
        << testutil::readFile("/tmp/dns-responder.out");
  }
  static void TearDownTestSuite() {
    delete responder_;
    responder_ = nullptr;
  }
  // The servers asked since the last call, in order.
  static std::vector<std::string> asked() {
    std::vector<std::string> out;
    std::istringstream in(testutil::readFile(kQueries));
    std::string server, name;
    while (in >> server >> name) out.push_back(server);
    testutil::writeFile(kQueries, "");
    return out;
  }
  static netlan::LanProgram* responder_;
};
netlan::LanProgram* ResponderTest::responder_ = nullptr;

TEST_F(ResponderTest, ResolverFiles) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: no file
    std::string want;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"three servers: the third is never asked",
       "nameserver 192.168.0.101\nnameserver 192.168.0.102\nnameserver 192.168.0.104\n", "-",
       {"192.168.0.101", "192.168.0.102"}},
      {"a silent first server is given up, the second answers", "nameserver 192.168.0.101\nnameserver 192.168.0.104\n",
       "10.1.1.104", {"192.168.0.101", "192.168.0.104"}},
      {"the first answer wins", "nameserver 192.168.0.103\nnameserver 192.168.0.104\n", "10.1.1.103",
       {"192.168.0.103"}},
      {"#nameserver is a comment", "#nameserver 192.168.0.103\nnameserver 192.168.0.104\n", "10.1.1.104",
       {"192.168.0.104"}},
      {"an indented line is ignored", " nameserver 192.168.0.103\nnameserver 192.168.0.104\n", "10.1.1.104",
       {"192.168.0.104"}},
      {"a bad address costs no slot",
       "nameserver 192.168.0.999\nnameserver 192.168.0.103\nnameserver 192.168.0.104\n", "10.1.1.103",
       {"192.168.0.103"}},
      {"no nameserver line", "search test\n", "-", {}},
      {"no file", nullptr, "-", {}},
  };
  for (const Case& c : cases) {
    unlink(kResolv);
    if (c.file) testutil::writeFile(kResolv, c.file);
    asked();
    EXPECT_EQ(c.want, resolve("ctrl.test")) << c.what;
    EXPECT_EQ(c.asked, asked()) << c.what;
  }
}

TEST_F(ResponderTest, HostileAnswers) {
  struct Case {
    const char* name;
    int want;  // of _getHostByName with max 1
    std::string addr;
  };
  // Dropped datagrams leave the wait running until the good answer after them;
  // answers that pass the header checks but hold no usable A record give 0.
  const Case cases[] = {
      {"wrongid", 1, "10.9.9.9"},  {"otherport", 1, "10.9.9.9"},   {"rcode3", 1, "10.9.9.9"},
      {"query", 1, "10.9.9.9"},    {"cut", 0, ""},                 {"ancount", 0, ""},
      {"rdlen16", 0, ""},          {"uncompressed", 1, "10.7.7.7"}, {"loop", 0, ""},
      {"ptrpast", 0, ""},
  };
  for (const Case& c : cases) {
    uint32_t a = 0;
    const std::string name = std::string(c.name) + ".test";
    EXPECT_EQ(c.want, _getHostByName(addr("192.168.0.105"), name.c_str(), addr(kDevAddr), &a, 1)) << c.name;
    EXPECT_EQ(c.addr, c.want == 1 ? dotted(a) : "") << c.name;
    EXPECT_EQ(0u, c.want == 1 ? 0u : a) << c.name << ": no address taken";
  }
  EXPECT_EQ(10u, asked().size());
}

}  // namespace
