// Accounts through the CLI, `write memory` and a real
// reboot: every form comes back as the same text, byte for byte. (An enable
// secret would stop the fixture's own sessions; its lines replay in the host test.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli/device_fixture.h"

namespace {

using clitest::Device;
using clitest::Telnet;
using testing::HasSubstr;
using testing::Not;

const char* const kConfig = "/mnt/rwfs/data/conf/config.mz";

TEST(UserRoundTrip, EveryAccountFormSurvivesSaveAndReboot) {
  const struct {
    const char* what;
    std::vector<std::string> typed;
    std::vector<std::string> saved;  // lines expected in the running configuration
  } cases[] = {
      {"three forms, a disabled account and a quoted name",
       {"user name ops privilege guest password 0 opspw", "user name dig privilege admin secret 0 digpw",
        "user name off privilege admin password 0 offpw status disable",
        "user name \"two words\" privilege guest secret 0 twopw"},
       {"user name ops privilege guest password 0 opspw", "user name off privilege admin password 0 offpw status disable",
        "user name \"two words\" privilege guest secret 5 "}},
      {"the encryption service turns typed passwords into password 7",
       {"service password-encryption", "user name enc privilege admin password 0 encpw"},
       {"user name enc privilege admin password 7 ", "service password-encryption"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(kConfig);
    ASSERT_TRUE(clitest::rebootDevice());
    Device device;
    ASSERT_TRUE(device.start());
    const std::string before = clitest::expectRoundTrip(device, [&c](Telnet& t) {
      for (const auto& line : c.typed) t.run(line);
    });
    for (const auto& line : c.saved) EXPECT_THAT(before, HasSubstr("\r\n" + line));
    EXPECT_THAT(before, Not(HasSubstr("encpw")));
  }
}

}  // namespace
