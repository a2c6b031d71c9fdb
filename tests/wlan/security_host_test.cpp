// Security keys of a VAP: every check before the first write, the keys of each
// mode, and no secret in any printed line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/wlan/vap_fixture.h"

// Runs the security setters of a radio or VAP against the configuration store and compares return
// value, stored keys and printed lines. Accepted calls are checked by reading back the keys they
// wrote. Refused calls are wrapped in two snapshots of the whole store, which must be equal, so a
// setter has to finish its checks before its first write. Passphrase lengths are also compared
// with an external program, which is started as a child process. The cases of one table share the
// store, so a later case can see what an earlier one left.
extern char** environ;

namespace {

using namespace vaptest;

// Whether wpa_passphrase (Debian's wpasupplicant) takes `pass` as a passphrase;
// nullopt when the program is not there.
std::optional<bool> wpaPassphraseTakes(const std::string& pass) {
  // The child reads from /dev/null, so it cannot wait for input, and its output is dropped, as the
  // exit status is all that is needed.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Held in strings of their own because argv takes pointers to writable characters.
  std::string prog = "wpa_passphrase", ssid = "test";
  char* argv[] = {prog.data(), ssid.data(), const_cast<char*>(pass.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, prog.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns the error number itself, so anything but 0 means that no child was
  // started and there is nothing to wait for.
  if (rc != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status of 127 can also mean that the child was created but the program could not be
  // executed. That counts as "not there", not as a refused passphrase; so does an end by signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

using Security = VapTest;

TEST_F(Security, PreSharedKeyLengthsAgreeWithWpaPassphrase) {
  struct Case {
    std::string key;
    bool taken;
    const char* message;  // when refused
  };
  // Digits in both cases, 64 characters in all. The variant below swaps the last one for a "g" and
  // keeps the length, so the digit check alone can refuse it.
  const std::string hex64 = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123";
  const std::string nonHex64 = hex64.substr(0, 63) + "g";
  const Case cases[] = {
      {"", false, "must be between 8 and 63 ASCII characters or 64 hexadecimal digits"},
      {"1234567", false, "must be between 8 and 63"},
      {"12345678", true, nullptr},
      {"pass word with blanks", true, nullptr},
      {std::string(63, 'k'), true, nullptr},
      {hex64, true, nullptr},
      {nonHex64, false, "not a hexadecimal string"},
      {std::string(64, 'k'), false, "not a hexadecimal string"},
      {std::string(65, 'a'), false, "must be between 8 and 63"},
  };
  // Set once a comparison really took place. Without it the test would pass on a machine where the
  // program is missing and nothing was compared.
  bool crossChecked = false;
  for (const Case& c : cases) {
    // Names the case by its length, which is what tells most of the keys apart.
    SCOPED_TRACE(std::to_string(c.key.size()) + " characters");
    // A 64-character key is a raw hexadecimal key, no passphrase: wpa_passphrase has no say.
    if (c.key.size() != 64) {
      if (const auto w = wpaPassphraseTakes(c.key)) {
        EXPECT_EQ(*w, c.taken) << "wpa_passphrase disagrees";
        crossChecked = true;
      }
    }
    // Taken before each call, because accepted cases change the store as the loop goes on.
    const std::string before = nvramAll();
    int ret = 0;
    const std::string out = printedBy([&] { ret = adWlanSecurityWpaPskSet("wl0.1", 2, 3, c.key.c_str(), 3600); });
    if (c.taken) {
      EXPECT_EQ(ret, 0);
      EXPECT_EQ(nv("wl0.1_wpa_psk"), c.key);
    } else {
      EXPECT_EQ(ret, -1);
      // The message is read in this branch alone; accepted cases carry a null pointer there.
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      EXPECT_EQ(nvramAll(), before);
    }
  }
  EXPECT_TRUE(crossChecked) << "wpa_passphrase (package wpasupplicant) is not installed";
  EXPECT_EQ(adWlanSecurityWpaPskSet("wl0.1", 2, 3, nullptr, 0), -1);
}

TEST_F(Security, ModesWriteTheirKeys) {
  using Keys = std::vector<std::pair<const char*, const char*>>;
  // The listed keys are the ones compared; a call may write others without failing the case.
  struct Case {
    const char* what;
    std::function<int()> call;
    Keys keys;
  };
  // The order matters: "wep hex 26" expects key 1 to be still the one stored by "wep ascii", which
  // shows that setting key 4 leaves the other slots alone. A name like eth1 becomes the prefix
  // wl0, eth2 becomes wl1, and a VAP name is used as it is. Version 3 means both versions, cipher
  // 1 both ciphers. A RADIUS port of 0 is stored as 1812. The authentication types 1, 2 and 3 are
  // stored as 0, 1 and 2.
  const Case cases[] = {
      {"psk both on a radio", [] { return adWlanSecurityWpaPskSet("eth1", 3, 1, "secret-pass", 0); },
       {{"wl0_akm", "psk psk2"}, {"wl0_crypto", "tkip+aes"}, {"wl0_wpa_psk", "secret-pass"}, {"wl0_wep", "disabled"},
        {"wl0_wpa_gtk_rekey", "0"}}},
      {"psk both on a VAP", [] { return adWlanSecurityWpaPskSet("wl1.2", 3, 1, "secret-pass", 30); },
       {{"wl1.2_akm", "psk psk2"}, {"wl1.2_crypto", "tkip+aes"}, {"wl1.2_wpa_gtk_rekey", "30"}}},
      {"psk v1 tkip", [] { return adWlanSecurityWpaPskSet("wl1.2", 1, 2, "secret-pass", 8640000); },
       {{"wl1.2_akm", "psk"}, {"wl1.2_crypto", "tkip"}, {"wl1.2_wpa_gtk_rekey", "8640000"}}},
      {"radius wpa2 aes", [] { return adWlanSecurityWpaSet("wl0.3", 2, 3, "10.0.0.5", 0, "r", 3600); },
       {{"wl0.3_akm", "wpa2"}, {"wl0.3_crypto", "aes"}, {"wl0.3_wep", "disabled"}, {"wl0.3_radius_ipaddr", "10.0.0.5"},
        {"wl0.3_radius_port", "1812"}, {"wl0.3_radius_key", "r"}, {"wl0.3_wpa_gtk_rekey", "3600"}}},
      {"radius both, port", [] { return adWlanSecurityWpaSet("wl0.3", 3, 1, "10.0.0.5", 65535, "r", 0); },
       {{"wl0.3_akm", "wpa wpa2"}, {"wl0.3_radius_port", "65535"}}},
      {"radius v1", [] { return adWlanSecurityWpaSet("wl0.3", 1, 2, "10.0.0.5", 1, "r", 0); },
       {{"wl0.3_akm", "wpa"}, {"wl0.3_radius_port", "1"}}},
      {"wep ascii", [] { return adWlanSecurityWepSet("eth2", 2, 1, "abcde"); },
       {{"wl1_wep", "enabled"}, {"wl1_akm", ""}, {"wl1_key", "1"}, {"wl1_key1", "abcde"}}},
      {"wep hex 26", [] { return adWlanSecurityWepSet("eth2", 1, 4, "0123456789abcdefABCDEF0123"); },
       {{"wl1_key", "4"}, {"wl1_key4", "0123456789abcdefABCDEF0123"}, {"wl1_key1", "abcde"}}},
      {"wep ascii 13", [] { return adWlanSecurityWepSet("eth2", 2, 2, "thirteen-char"); },
       {{"wl1_key", "2"}, {"wl1_key2", "thirteen-char"}}},
      {"wep hex 10", [] { return adWlanSecurityWepSet("eth2", 7, 3, "0123456789"); },
       {{"wl1_key", "3"}, {"wl1_key3", "0123456789"}}},
      {"auth open", [] { return adWlanSecurityAuthSet("wl0.1", 1); }, {{"wl0.1_auth", "0"}}},
      {"auth shared", [] { return adWlanSecurityAuthSet("wl0.1", 2); }, {{"wl0.1_auth", "1"}}},
      {"auth automatic", [] { return adWlanSecurityAuthSet("wl0.1", 3); }, {{"wl0.1_auth", "2"}}},
      {"network radius", [] { return adWlanSecurityNetworkAuthSet("wl0.1", 1); }, {{"wl0.1_auth_mode", "radius"}}},
      {"network none", [] { return adWlanSecurityNetworkAuthSet("wl0.1", 0); }, {{"wl0.1_auth_mode", "none"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), 0);
    for (const auto& [key, value] : c.keys) EXPECT_EQ(nv(key), value) << key;
  }

  // Open keeps the keys of the mode before it.
  ASSERT_EQ(adWlanSecurityWpaPskSet("wl0.2", 2, 3, "kept-pass", 0), 0);
  // Clears the key management and turns WEP off, nothing more: cipher and passphrase stay in the
  // store.
  EXPECT_EQ(adWlanSecurityDisableSet("wl0.2"), 0);
  EXPECT_EQ(nv("wl0.2_akm"), "");
  EXPECT_EQ(nv("wl0.2_wep"), "disabled");
  EXPECT_EQ(nv("wl0.2_crypto"), "aes");
  EXPECT_EQ(nv("wl0.2_wpa_psk"), "kept-pass");

  // The getter returns the stored number, not the argument of the setter: type 3 was set last,
  // stored as 2, and reads as 2.
  EXPECT_EQ(adWlanSecurityAuthGet("wl0.1"), 2);
  // No case above sets this VAP's type, and it reads as 0.
  EXPECT_EQ(adWlanSecurityAuthGet("wl0.7"), 0);
  EXPECT_EQ(adWlanSecurityNetworkAuthGet("wl0.1"), 0);
  nvSet("wl0.1_auth_mode", "radius");
  EXPECT_EQ(adWlanSecurityNetworkAuthGet("wl0.1"), 1);
  nvSet("wl0.1_auth_mode", "psk");
  // A stored word other than "radius" or "none" is an error, and so is a missing value below;
  // neither is taken for "none".
  EXPECT_EQ(adWlanSecurityNetworkAuthGet("wl0.1"), -1);
  nvSet("wl0.1_auth_mode", nullptr);
  EXPECT_EQ(adWlanSecurityNetworkAuthGet("wl0.1"), -1);
}

TEST_F(Security, RefusedValuesWriteNothing) {
  struct Case {
    const char* what;
    std::function<int()> call;
    // Compared as a part of the output, so the lines may hold more text around it.
    const char* message;  // "": refused without a line
  };
  const std::string hex64(64, 'a');
  // 64 characters with a bad last one: the right length for a raw key, so the refusal must come
  // from the digits.
  const std::string nonHex64 = std::string(63, 'a') + "z";
  // The driver's split reads 32 characters ("...wl0.1"); the prefix would take all 92,
  // leaving room for the short keys only.
  const std::string longName = std::string(27, 'a') + "wl0.1" + std::string(60, '2');
  // Apart from the value under test the arguments are mostly good, so the message shows which
  // check refused. The limits are tried just outside: a group key period is 0 or 30 to 8640000, so
  // 29, 8640001 and -1 fail. "auth 4, bad name" has two faults and expects the message about the
  // type, which fixes the order of these two checks.
  const Case cases[] = {
      {"psk version 0", [] { return adWlanSecurityWpaPskSet("wl0.1", 0, 1, "12345678", 0); }, "wrong version: 0"},
      {"psk version 4", [] { return adWlanSecurityWpaPskSet("wl0.1", 4, 1, "12345678", 0); }, "wrong version: 4"},
      {"psk cipher 0", [] { return adWlanSecurityWpaPskSet("wl0.1", 1, 0, "12345678", 0); }, "wrong encryption: 0"},
      {"psk cipher 4", [] { return adWlanSecurityWpaPskSet("wl0.1", 1, 4, "12345678", 0); }, "wrong encryption: 4"},
      {"psk period 29", [] { return adWlanSecurityWpaPskSet("wl0.1", 1, 1, "12345678", 29); },
       "group key update period out of range: 29"},
      {"psk period 8640001", [] { return adWlanSecurityWpaPskSet("wl0.1", 1, 1, "12345678", 8640001); },
       "group key update period out of range: 8640001"},
      {"psk period -1", [] { return adWlanSecurityWpaPskSet("wl0.1", 1, 1, "12345678", -1); },
       "group key update period out of range: -1"},
      {"psk bad unit", [] { return adWlanSecurityWpaPskSet("eth3", 1, 1, "12345678", 0); }, "wrong wl unit: 3"},
      {"psk bad name", [] { return adWlanSecurityWpaPskSet("foo", 1, 1, "12345678", 0); },
       "get ifname unit failed: ret = -1"},
      {"psk no name", [] { return adWlanSecurityWpaPskSet(nullptr, 1, 1, "12345678", 0); }, "get ifname unit failed"},
      {"psk long name", [&] { return adWlanSecurityWpaPskSet(longName.c_str(), 1, 1, "12345678", 0); },
       "wrong vap name"},
      {"radius long name", [&] { return adWlanSecurityWpaSet(longName.c_str(), 1, 1, "1.2.3.4", 0, "r", 0); },
       "wrong vap name"},
      {"psk name with a blank", [] { return adWlanSecurityWpaPskSet("x wl0.1", 1, 1, "12345678", 0); },
       "wrong vap name: x wl0.1"},
      {"radius address", [] { return adWlanSecurityWpaSet("wl0.1", 1, 1, "10.0.0", 0, "r", 0); },
       "invalid ip address."},
      {"radius no address", [] { return adWlanSecurityWpaSet("wl0.1", 1, 1, nullptr, 0, "r", 0); },
       "invalid ip address."},
      {"radius port 65536", [] { return adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 65536, "r", 0); },
       "radius port out of range."},
      {"radius port -1", [] { return adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", -1, "r", 0); },
       "radius port out of range."},
      {"radius period", [] { return adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 0, "r", 29); },
       "group key update period out of range: 29"},
      {"radius version", [] { return adWlanSecurityWpaSet("wl0.1", 5, 1, "1.2.3.4", 0, "r", 0); }, "wrong version: 5"},
      {"secret empty", [] { return adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 0, "", 0); }, ""},
      {"secret none", [] { return adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 0, nullptr, 0); }, ""},
      {"secret 65", [] { return adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 0, std::string(65, 's').c_str(), 0); },
       ""},
      {"secret 64 not hex", [&] { return adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 0, nonHex64.c_str(), 0); },
       "not a hexadecimal string"},
      {"wep index 0", [] { return adWlanSecurityWepSet("wl0.1", 2, 0, "abcde"); }, "key index out of range: 0"},
      {"wep index 5", [] { return adWlanSecurityWepSet("wl0.1", 2, 5, "abcde"); }, "key index out of range: 5"},
      {"wep no key", [] { return adWlanSecurityWepSet("wl0.1", 2, 1, nullptr); }, "null key."},
      {"wep ascii 16", [] { return adWlanSecurityWepSet("wl0.1", 2, 1, "0123456789abcdef"); },
       "ascii: wrong key length, not 5 or 13, but 16."},
      {"wep hex 16", [] { return adWlanSecurityWepSet("wl0.1", 1, 1, "0123456789abcdef"); },
       "hex: wrong key length, not 10 or 26, but 16."},
      {"wep hex not hex", [] { return adWlanSecurityWepSet("wl0.1", 1, 1, "0123456789abcdef012345678g"); },
       "hex: not all digit."},
      {"wep bad unit", [] { return adWlanSecurityWepSet("eth0", 1, 1, "0123456789"); }, "wrong wl unit: 0"},
      {"auth 0", [] { return adWlanSecurityAuthSet("wl0.1", 0); }, "wrong auth type: 0"},
      {"auth 4, bad name", [] { return adWlanSecurityAuthSet("foo", 4); }, "wrong auth type: 4"},
      {"network 2", [] { return adWlanSecurityNetworkAuthSet("wl0.1", 2); }, "wrong auth type: 2"},
      {"disable bad name", [] { return adWlanSecurityDisableSet("eth3"); }, "wrong wl unit: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = nvramAll();
    int ret = 0;
    const std::string out = printedBy([&] { ret = c.call(); });
    EXPECT_EQ(ret, -1);
    if (*c.message)
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
    // Compared as a whole, so that a key written before the refusing check is found whatever its
    // name.
    EXPECT_EQ(nvramAll(), before);
  }
  // The secret's edges that are taken.
  EXPECT_EQ(adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 0, "s", 0), 0);
  // Up to 63 characters a secret is free text; at 64 it has to be hexadecimal. The one that was
  // refused above differs from the one taken next in its last character.
  EXPECT_EQ(adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 0, std::string(63, 's').c_str(), 0), 0);
  EXPECT_EQ(adWlanSecurityWpaSet("wl0.1", 1, 1, "1.2.3.4", 0, hex64.c_str(), 0), 0);
  EXPECT_EQ(nv("wl0.1_radius_key"), hex64);
  // The getters refuse a wrong unit with -1, which cannot be mistaken for a stored type.
  EXPECT_EQ(adWlanSecurityAuthGet("eth3"), -1);
  EXPECT_EQ(adWlanSecurityNetworkAuthGet("eth3"), -1);
}

TEST_F(Security, AddressTextCheck) {
  struct Case {
    const char* text;
    int result;
  };
  // Four numbers with dots between them are enough; blanks or a sign in front and text behind do
  // not matter. "10.0.0." fails because no number follows the last dot, "1..2.3" because the
  // second number is missing. A result of 0 therefore does not mean a usable address.
  const Case cases[] = {
      {"10.0.0.1", 0},
      {"300.1.1.1", 0},  // numbers are not range-checked
      {"1.2.3.4 and more", 0},
      {" 1.2.3.4", 0},
      {"-1.2.3.4", 0},
      {"99999999999999999999.1.1.1", 0},
      {"10.0.0", -1},
      {"10.0.0.", -1},
      {"a.b.c.d", -1},
      {"1..2.3", -1},
      {"", -1},
      {nullptr, -1},
  };
  for (const Case& c : cases) {
    // A null text cannot be streamed into the trace, so a word stands in for it.
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(adWlanValidateIp(c.text), c.result);
  }
}

TEST_F(Security, SecretsAreNeverPrinted) {
  // Long, distinctive values, so that finding one in the output cannot be chance.
  const char* psk = "Sup3r-Secret-Passphrase";
  const char* radius = "Radius-Shared-Secret";
  const char* wep = "W3pK9";
  // Mixes accepted calls with refusals at different checks: version, unit, address, port, key
  // length and key index. A message that quotes its arguments could leak the secret at any of
  // them. The return values are left to the other tests.
  const std::string out = printedBy([&] {
    adWlanSecurityWpaPskSet("wl0.1", 2, 3, psk, 0);
    adWlanSecurityWpaPskSet("wl0.1", 9, 3, psk, 0);
    adWlanSecurityWpaPskSet("eth7", 2, 3, psk, 0);
    adWlanSecurityWpaSet("wl0.1", 2, 3, "10.0.0.1", 0, radius, 0);
    adWlanSecurityWpaSet("wl0.1", 2, 3, "10.0.0", 0, radius, 0);
    adWlanSecurityWpaSet("wl0.1", 2, 3, "10.0.0.1", 70000, radius, 0);
    adWlanSecurityWepSet("wl0.1", 2, 1, wep);
    // The same key given as hexadecimal: 5 characters is the wrong length there, so the refusal
    // happens while the key itself is being checked.
    adWlanSecurityWepSet("wl0.1", 1, 1, wep);
    adWlanSecurityWepSet("wl0.1", 2, 9, wep);
  });
  EXPECT_NE(out, "");  // the switch is on: the refusals were printed
  // Each secret is looked for in the joined output of all the calls, so one leaked copy anywhere
  // is enough to fail.
  for (const char* secret : {psk, radius, wep}) EXPECT_EQ(out.find(secret), std::string::npos) << out;
}

}  // namespace
