// The glue of the SSH server library called directly, as the kit calls it:
// the key-text reader, the SSH-1 key lines, the variables, the shell's
// loopback connection. This program stands in for core's exported hooks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sshkit/ipssh.h"
#include "sshglue/ipssh_glue.h"
#include "tests/support/test_util.h"

extern "C" {
// Defined here under C names so that the glue links against them. The tests write key text
// straight into these arrays, with no key store between.
char gSwSshKeyV1[SSH_KEY_TEXT_MAX];
char gSwSshKeyV2[SSH_KEY_TEXT_MAX];
// A bit word, as the tables below show: bit 3 set means the key text is in memory, clear means the
// fallback files are used; bit 0 rules out an SSH-1 key and bit 1 an SSH-2 key. So 8 allows both
// from memory, 10 (8 + 2) refuses SSH-2, and 3 goes to the files.
int32_t gSshKeyFileFlag;
// The password is ignored. The two hooks refuse with different codes, so a test can tell which
// answer came through.
int swSshLogin(const char* name, const char*) { return std::strcmp(name, "admin") == 0 ? 0 : -1130; }
int swSshCheckUser(const char* name) { return std::strcmp(name, "admin") == 0 ? 0 : -1131; }
}

namespace {

using testutil::readFile;
using testutil::runCommand;
using testutil::writeFile;

// Keys made once with ssh-keygen: the authorised one in its forms, and a foreign one.
struct Keys {
  // The key texts are held in strings by the time keys() returns, so no test needs the directory
  // itself.
  ~Keys() { runCommand("rm -rf '" + dir + "'"); }
  std::string dir;
  std::string oneLine, rfc4716, rfc4716Long, pkcs8;
  std::string foreignLine;
};

// Built on first use and shared by the tests, because making RSA keys is slow. The function-local
// static runs the lambda once.
const Keys& keys() {
  static const Keys k = [] {
    Keys out;
    char tmpl[] = "/tmp/sshglue.XXXXXX";
    out.dir = mkdtemp(tmpl);
    runCommand("ssh-keygen -q -t rsa -b 2048 -N '' -C short -f " + out.dir + "/k");
    runCommand("ssh-keygen -q -t rsa -b 2048 -N '' -C other -f " + out.dir + "/f");
    out.oneLine = readFile(out.dir + "/k.pub");
    out.foreignLine = readFile(out.dir + "/f.pub");
    out.rfc4716 = runCommand("ssh-keygen -e -m RFC4716 -f " + out.dir + "/k.pub");
    // Headers as RFC 4716 allows them: one continued by "\" onto a line
    // with blanks, and one longer than a piece of 127 characters.
    const size_t body = out.rfc4716.find('\n') + 1;
    // Both headers go in right after the BEGIN line, ahead of the header ssh-keygen wrote, so the
    // reader has to get past them before it meets any base64. The X-Note line has 208 characters.
    out.rfc4716Long = out.rfc4716.substr(0, body) + "Comment: \"" + std::string(60, 'c') + "\\\n" +
                      "more words of the comment\"\n" + "X-Note: " + std::string(200, 'n') + "\n" +
                      out.rfc4716.substr(body);
    out.pkcs8 = runCommand("ssh-keygen -e -m PKCS8 -f " + out.dir + "/k.pub");
    return out;
  }();
  return k;
}

// The key a client offers: its one-line public key through the kit's blob reader.
EVP_PKEY* offered(const std::string& line) {
  // The line is "type base64 comment"; the base64 lies between the first and the second space.
  const size_t a = line.find(' ') + 1, b = line.find(' ', a);
  const std::string b64 = line.substr(a, b - a);
  std::string blob(b64.size(), '\0');
  // EVP_DecodeBlock writes three bytes for each four characters and counts padding as zero bytes,
  // so its result can be up to two too high.
  const int n = EVP_DecodeBlock(reinterpret_cast<uint8_t*>(blob.data()),
                                reinterpret_cast<const uint8_t*>(b64.data()), static_cast<int>(b64.size()));
  if (n <= 0) return nullptr;
  // Takes off one byte for each trailing '='. With 8 characters ending in "==", n is 6 and the
  // last other character is at index 5, so 8 - 5 - 1 = 2 comes off and 4 bytes remain.
  const size_t len = static_cast<size_t>(n) - (b64.size() - b64.find_last_not_of('=') - 1);
  Ipcom_buffer* buf = ipcom_buffer_new(len + 4);
  uint8_t* p = ipcom_buffer_end_ptr(buf);
  // The blob travels as an SSH string: a four-byte length, high byte first, then the bytes. A
  // length of 279 is written as 00 00 01 17.
  p[0] = static_cast<uint8_t>(len >> 24);
  p[1] = static_cast<uint8_t>(len >> 16);
  p[2] = static_cast<uint8_t>(len >> 8);
  p[3] = static_cast<uint8_t>(len);
  std::memcpy(p + 4, blob.data(), len);
  ipcom_buffer_decr_cap(buf, len + 4);
  // The buffer is freed right after this, while the key goes to the caller, who releases it with
  // EVP_PKEY_free.
  EVP_PKEY* key = ipssh_buffer_get_pub_key(buf);
  ipcom_buffer_free(buf);
  return key;
}

// Taking the array by reference keeps its full size for sizeof. The clearing removes the tail of a
// longer text from the row before, and a text that fills the array is left without a NUL.
void setText(char (&buf)[SSH_KEY_TEXT_MAX], const std::string& text) {
  std::memset(buf, 0, sizeof buf);
  std::memcpy(buf, text.data(), std::min(text.size(), sizeof buf));
}

// Gives each test an empty fallback directory of its own, empty key texts and a zero flag word.
// Table rows within one test share these, so the loops reset what they change.
class Glue : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sshglue-fb.XXXXXX";
    fallback_ = mkdtemp(tmpl);
    // The slash is part of the setting: file names are appended to it directly, as in fallback_ +
    // "ssh2_key.pk2".
    fallback_ += "/";
    ipssh_glue_set_fallback_dir(fallback_.c_str());
    std::memset(gSwSshKeyV1, 0, sizeof gSwSshKeyV1);
    std::memset(gSwSshKeyV2, 0, sizeof gSwSshKeyV2);
    gSshKeyFileFlag = 0;
  }
  void TearDown() override {
    runCommand("rm -rf '" + fallback_ + "'");
    ipssh_glue_set_fallback_dir(nullptr);
  }
  std::string fallback_;
};

// Checks the ssh-keygen output that the tables build on, so that a missing tool or another output
// form shows here and not as a puzzling refusal later.
TEST(GlueKeys, FixturesMade) {
  ASSERT_NE(keys().rfc4716.find("\nComment: \""), std::string::npos) << keys().rfc4716;
  ASSERT_NE(keys().pkcs8.find("BEGIN PUBLIC KEY"), std::string::npos);
}

// The SSH-2 reader over every form of text, the flag word and the fallback files.
TEST_F(Glue, Ssh2KeyTextTable) {
  const Keys& k = keys();
  // Cuts at the last space, so "ssh-rsa AAAA short" becomes "ssh-rsa AAAA" and a line end.
  const std::string noComment = k.oneLine.substr(0, k.oneLine.rfind(' ')) + "\n";
  // Fills the whole array, so the reader has to stop at the array's size and can't rely on a
  // terminator.
  const std::string full4096(SSH_KEY_TEXT_MAX, 'A');
  struct Case {
    const char* what;
    std::string text;  // core's memory text
    int32_t flag;
    std::string pk2;  // fallback .pk2 file ("" none)
    std::string pem;  // fallback .pem file ("" none)
    const char* user;
    // Chooses what the client offers; the stored text stays the authorised key's.
    bool foreignOffer;
    int want;
  } cases[] = {
      {"RFC 4716 with a Comment header", k.rfc4716, 8, "", "", "admin", false, 0},
      {"RFC 4716 with a header continued by a backslash", k.rfc4716Long, 8, "", "", "admin", false, 0},
      {"one line with a comment", k.oneLine, 8, "", "", "admin", false, 0},
      {"one line without a comment never completes", noComment, 8, "", "", "admin", false, -1000},
      {"a foreign key", k.oneLine, 8, "", "", "admin", true, -1000},
      {"PEM text where the key text goes", k.pkcs8, 8, "", "", "admin", false, -1000},
      {"text that is not base64", "ssh-rsa !!!!@@@@#### comment\n", 8, "", "", "admin", false, -1000},
      {"4096 bytes without a NUL", full4096, 8, "", "", "admin", false, -1000},
      {"the PEM file when the text does not match", k.foreignLine, 8, "", k.pkcs8, "admin", false, 0},
      {"bits 1 and 3: refused", k.oneLine, 10, "", "", "admin", false, -1000},
      {"bits 1 and 3: refused, also by the PEM file", k.oneLine, 10, "", k.pkcs8, "admin", false, -1000},
      {"bit 3 clear: the .pk2 file", "", 3, k.rfc4716, "", "admin", false, 0},
      {"bit 3 clear and no .pk2 file", "", 3, "", "", "admin", false, -1000},
      {"an account that may not log in", k.oneLine, 8, "", "", "guest", false, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(gSwSshKeyV2, 0, sizeof gSwSshKeyV2);
    std::memcpy(gSwSshKeyV2, c.text.data(), std::min(c.text.size(), sizeof gSwSshKeyV2));
    gSshKeyFileFlag = c.flag;
    // SetUp does not run between rows, so a file from an earlier row would otherwise answer for
    // this one.
    unlink((fallback_ + "ssh2_key.pk2").c_str());
    unlink((fallback_ + "ssh2_key.pem").c_str());
    if (!c.pk2.empty()) writeFile(fallback_ + "ssh2_key.pk2", c.pk2);
    if (!c.pem.empty()) writeFile(fallback_ + "ssh2_key.pem", c.pem);
    EVP_PKEY* key = offered(c.foreignOffer ? k.foreignLine : k.oneLine);
    ASSERT_NE(key, nullptr);
    int uid = 0;
    EXPECT_EQ(ipssh_validate_pubkey_cb(c.user, key, &uid), c.want);
    // The user id is filled in on refusal too, even for an account that may not log in, so it says
    // nothing about the result.
    EXPECT_EQ(uid, 4712);
    EVP_PKEY_free(key);
  }
}

// SSH-1: "bits exponent modulus [comment]" lines from memory or the fallback file.
TEST_F(Glue, Ssh1KeyLineTable) {
  BIGNUM* mod = nullptr;
  // BN_dec2bn allocates the number because mod is null, and returns the count of digits read. The
  // value is no real RSA modulus; it serves for comparison alone.
  ASSERT_GT(BN_dec2bn(&mod, "123456789012345678901234567890123"), 0);
  const std::string good = "1024 65537 123456789012345678901234567890123";
  const std::string piece2 = std::string(1024, ' ').replace(0, 11, "junk line\n");
  struct Case {
    const char* what;
    // Memory text is searched in pieces of 1024 bytes. Three of them cover offsets 0 to 3071, so a
    // key after 3072 blanks is not found although it still fits in the 4096-byte array.
    std::string mem;
    int32_t flag;
    std::string file;
    const char* user;
    // The first field isn't checked, so "bits" in its place is accepted; the modulus decides the
    // match.
    bool found;
  } cases[] = {
      {"a plain line", good + " me@host\n", 8, "", "admin", true},
      {"a first field that is not a number", "bits 65537 123456789012345678901234567890123\n", 8, "", "admin", true},
      {"another modulus", "1024 65537 99\n", 8, "", "admin", false},
      {"a line without its modulus", "1024 65537\n", 8, "", "admin", false},
      {"a modulus that is not decimal", "1024 65537 zz\n", 8, "", "admin", false},
      {"the key in the second 1024-byte piece", piece2 + good, 8, "", "admin", true},
      {"the key beyond the third piece", std::string(3072, ' ') + good, 8, "", "admin", false},
      {"bit 0: no SSH-1 key", good, 9, "", "admin", false},
      {"bit 3 clear: the .pub file, second line", "", 3, "1024 3 5\n" + good + "\n", "admin", true},
      {"bit 3 clear and no .pub file", "", 3, "", "admin", false},
      {"an account that may not log in", good, 8, "", "guest", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setText(gSwSshKeyV1, c.mem);
    gSshKeyFileFlag = c.flag;
    unlink((fallback_ + "ssh1_key.pub").c_str());
    if (!c.file.empty()) writeFile(fallback_ + "ssh1_key.pub", c.file);
    int uid = 0;
    // A null result is the refusal. A key that is returned belongs to the caller, while mod stays
    // with the test and serves the next row.
    RSA* rsa = ipssh_validate_rsa_pubkey_v1_cb(c.user, mod, &uid);
    EXPECT_EQ(uid, 4713);
    EXPECT_EQ(rsa != nullptr, c.found);
    if (rsa) {
      const BIGNUM *n = nullptr, *e = nullptr;
      // These pointers are borrowed from rsa: they are not freed here and end with RSA_free.
      RSA_get0_key(rsa, &n, &e, nullptr);
      EXPECT_EQ(BN_cmp(n, mod), 0);
      EXPECT_EQ(BN_get_word(e), 65537u);
      RSA_free(rsa);
    }
  }
  BN_free(mod);
}

// The copy ends after a line feed, after the maximum, or after the source's zero byte, whichever
// comes first, and the result is the number of bytes copied.
TEST(GlueText, StringByLineTable) {
  struct Case {
    const char* source;
    int maximum;
    int want;
    const char* copied;
  } cases[] = {
      {"ab\ncd", 4, 3, "ab\n"},
      {"abcdef", 4, 4, "abcd"},
      {"ab", 10, 3, "ab"},  // the zero byte is copied and counted
      {"\n", 1, 1, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    char target[16];
    // A filler that is in no source text, so the byte just after the copy shows whether anything
    // more was written.
    std::memset(target, 'x', sizeof target);
    ASSERT_EQ(ipssh_get_string_by_line(target, c.maximum, c.source), c.want);
    // The explicit length brings the zero byte into the comparison: for "ab" three bytes are
    // compared, not two.
    EXPECT_EQ(std::string(target, static_cast<size_t>(c.want)),
              std::string(c.copied, static_cast<size_t>(c.want)));
    EXPECT_EQ(target[c.want], 'x') << "no terminator added";
  }
  char t[4];
  EXPECT_EQ(ipssh_get_string_by_line(nullptr, 4, "a"), -1060);
  EXPECT_EQ(ipssh_get_string_by_line(t, 4, nullptr), -1060);
  EXPECT_EQ(ipssh_get_string_by_line(t, 0, "a"), -1060);
}

// The value returned is the caller's to free. An unset variable becomes "(none)", which makes the
// comparison fail rather than crash.
std::string var(const char* name) {
  char* v = ipcom_sysvar_get(name);
  std::string out = v ? v : "(none)";
  std::free(v);
  return out;
}

TEST(GlueVariables, SettingsToVariables) {
  ipssh_configure();
  EXPECT_EQ(var("ipssh.loopback_shell"), "36");
  EXPECT_EQ(var("ipssh.max_clients"), "20");
  struct Case {
    SshServerCfg cfg;
    const char* idle;
    // A disabled server is expressed as no clients at all: the first row has serverEnable 0 and
    // maxClients 5 and gives "0", the second is enabled and gives its own 3.
    const char* max;
    const char* port;
    const char* v1;
    const char* v2;
  } cases[] = {
      {{0, 1, 1, 120, 5, 22}, "120", "0", "22", "1", "1"},
      {{1, 0, 1, 7, 3, 2222}, "7", "3", "2222", "0", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ipssh_usrconf_init(&c.cfg), 0);
    EXPECT_EQ(var("ipssh.idle_timeout"), c.idle);
    EXPECT_EQ(var("ipssh.max_clients"), c.max);
    EXPECT_EQ(var("ipssh.port"), c.port);
    EXPECT_EQ(var("ipssh.v1"), c.v1);
    EXPECT_EQ(var("ipssh.v2"), c.v2);
  }
  // The daemon was never started here: a change is refused.
  const SshServerCfg cfg{1, 1, 1, 60, 5, 22};
  EXPECT_EQ(ipssh_config_set(&cfg), -1000);
  EXPECT_EQ(ipssh_get_addrinfo(nullptr), -1060);
}

TEST(GlueLogin, PasswordPassesCoresAnswer) {
  int uid = 0;
  EXPECT_EQ(ipssh_validate_userid_pw_cb("admin", "x", &uid), 0);
  // The password callback has its own user id, apart from the 4712 and 4713 of the two key
  // callbacks.
  EXPECT_EQ(uid, 4711);
  EXPECT_EQ(ipssh_validate_userid_pw_cb("guest", "x", &uid), -1130);
}

// A listener on loopback that stands for the CLI's line service.
struct Listener {
  int fd = -1;
  // Stays 0 when bind, listen or getsockname fails, so the tests check the port rather than each
  // call.
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // The address still has port 0, which lets the kernel pick a free one; getsockname then writes
    // the chosen port into sa.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      port = ntohs(sa.sin_port);
  }
  ~Listener() { close(fd); }
};

TEST(GlueShell, LoopbackShellTable) {
  ipssh_configure();
  Listener cli, client;
  ASSERT_GT(cli.port, 0);
  ASSERT_GT(client.port, 0);
  // The SSH client's connection: its far end is the kit's client socket.
  const int out = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(client.port));
  ASSERT_EQ(connect(out, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // One thread can do both ends because the kernel completes the connect into the listen queue
  // before accept is called.
  const int kitSock = accept(client.fd, nullptr, nullptr);
  ASSERT_GE(kitSock, 0);

  Listener closed;
  const int closedPort = closed.port;
  // The port was in use a moment ago and nothing listens on it now, so a connect to it is refused.
  close(closed.fd);
  // Keeps the destructor from closing this number again, after a later socket may have been given
  // it.
  closed.fd = -1;
  struct Case {
    std::string port;
    bool shell;
  } cases[] = {{"0", false}, {"", false}, {std::to_string(closedPort), false}, {std::to_string(cli.port), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ipcom_sysvar_set("ipssh.loopback_shell", c.port.c_str(), 1);
    int fd = -1;
    // The callback returns 0 whether or not a shell connection was made. The descriptor carries
    // the outcome: it stays -1 for port "0", for an empty value and for the closed port.
    EXPECT_EQ(ipssh_sock_shell_start_cb(&fd, kitSock), 0);
    EXPECT_EQ(fd >= 0, c.shell);
    if (fd >= 0) close(fd);
  }
  char addr[64] = {};
  // Asked after the shell has started and with kitSock still open. The null argument is covered
  // with the variables above.
  EXPECT_EQ(ipssh_get_addrinfo(addr), 0);
  EXPECT_STREQ(addr, "127.0.0.1");
  close(kitSock);
  close(out);
}

}  // namespace
