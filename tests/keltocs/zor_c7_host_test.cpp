// Adoption and the managed session over socket pairs, the controller's side
// played here with a key pair made at test time: the adopt request and its
// refusals, the configuration, every managed message type and the set
// response, and what ends the managed state.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_adopt.h"
#include "keltocs/zor_bio.h"
#include "keltocs/zor_crypto.h"
#include "keltocs/zor_managed.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_reg.h"
#include "tests/keltocs/zor_responder.h"

namespace {

using Bytes = std::vector<unsigned char>;
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Set handlers that answer from a script and record each call.
struct Ops {
  std::map<int, std::pair<int, std::string>> answers;  // op -> result, output ("" none)
  std::vector<std::string> calls;                      // "OP item"
};
// The handlers are plain functions with no argument for state, so the script and the record live
// in one static object. Assigning {} to it starts a case with no script and no calls.
Ops& ops() {
  static Ops o;
  return o;
}
// The op number is a template parameter because the handler's arguments don't carry it; each
// registered op thus gets a function of its own and can record under its number.
template <int Op>
int fakeSet(const cJSON* item, cJSON** out) {
  // A null item is recorded as the bare number, as in "55"; otherwise the item's compact JSON
  // follows, as in "10 840". The expected call lists are written in this form.
  ZorJsonText t(item ? cJSON_PrintUnformatted(item) : nullptr);
  ops().calls.push_back(std::to_string(Op) + (t ? std::string(" ") + t.get() : ""));
  const auto it = ops().answers.find(Op);
  if (it == ops().answers.end()) {
    zor_put_success(out, true);
    return 0;
  }
  if (out && !it->second.second.empty()) *out = cJSON_Parse(it->second.second.c_str());
  return it->second.first;
}
template <int Op>
int fakeGet(const cJSON*, cJSON** out) {
  if (out) *out = cJSON_Parse(Op == 56 ? R"({"configVersion":7})" : "[]");
  return 0;
}
template <int... Op>
void registerOps(std::integer_sequence<int, Op...>) {
  (ZOR_reg_op(Op, [] {
     // Static, so the address handed to the registry stays valid after the lambda returns; the
     // lambda type differs for each Op, so each has its own info.
     static const ZorRegInfo info{0, fakeGet<Op>, fakeSet<Op>};
     return &info;
   }()),
   ...);
}

// Encodes with the last argument 1; the same function decodes with 0 further down. The 512
// characters leave room for a 128-byte block, which takes 172 characters and three line ends, 175
// in all. A failed call gives an empty string.
std::string b64(const Bytes& b) {
  std::string out(512, '\0');
  const int n = ZOR_base64(b.data(), static_cast<int>(b.size()), out.data(), static_cast<int>(out.size()), 1);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The key pair is made once for the suite, while the profile, the op registry and the socket pair
// are set up again for each test. The controller's end belongs to peer_; the access point's end is
// the bare number fd_, which a test must give to a ZorFd of a session or close itself, as TearDown
// does not touch it.
class ZorC7 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zorc7.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // 1024 bits make an RSA block 128 bytes, the size that the buffers, the 127-byte case and the
    // 175-character key text below are built on. The public half is written in the RSAPublicKey
    // form.
    testutil::runCommand("openssl genrsa -out " + dir_ + "/c.key 1024 2>/dev/null && openssl rsa -in " + dir_ +
                         "/c.key -RSAPublicKey_out -out " + dir_ + "/pub.pem 2>/dev/null");
    FILE* f = fopen((dir_ + "/c.key").c_str(), "r");
    ASSERT_NE(f, nullptr);
    priv_ = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    ASSERT_NE(priv_, nullptr);
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(priv_);
    testutil::runCommand("rm -rf '" + dir_ + "'");
  }
  void SetUp() override {
    profile_ = std::make_unique<testutil::ScopedProfile>("controller_pubkey=" + dir_ + "/pub.pem\n");
    ZOR_reg_op_clear();
    registerOps(std::integer_sequence<int, 10, 18, 29, 49, 52, 54, 55, 56>());
    ops() = {};
    zor_carry_clear();
    _init_sig();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    peer_.reset(sv[1]);
    s_.ownMac = {0x02, 0x00, 0x5e, 0x0a, 0xbc, 0x01};
    s_.pktBuf.data.reset(new uint8_t[kZorPktBufSize]);
    s_.pktBuf.cap = kZorPktBufSize;
    fd_ = sv[0];
  }
  // The private key's operation: raw type-1 block, or decryption.
  static Bytes priv(const Bytes& in, bool decrypt, const EVP_MD* md = nullptr) {
    // Without md, PKCS#1 signing pads the input as it stands; with md, the input must be a digest
    // of that length and is wrapped with the hash's identifier first. The login text takes the
    // first way, the signature the second.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(priv_, nullptr);
    Bytes out(128);
    size_t len = out.size();
    bool ok = (decrypt ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_sign_init(ctx)) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              (!md || EVP_PKEY_CTX_set_signature_md(ctx, md) == 1) &&
              (decrypt ? EVP_PKEY_decrypt(ctx, out.data(), &len, in.data(), in.size())
                       : EVP_PKEY_sign(ctx, out.data(), &len, in.data(), in.size())) == 1;
    EVP_PKEY_CTX_free(ctx);
    out.resize(ok ? len : 0);
    return out;
  }
  static Bytes sha1(const Bytes& b) {
    Bytes d(20);
    ZOR_generate_hash(b.data(), b.size(), kZorHashSha1, d.data(), d.size());
    return d;
  }
  // The clear frame written to the access point in the given pieces.
  void clearFrame(const std::string& text, uint32_t len, bool split = false) {
    // The length goes out big-endian, 300 as 00 00 01 2c. It is a separate argument so that a
    // frame can state a length its text does not have.
    const unsigned char w[4] = {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                                static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
    ASSERT_EQ(write(peer_.get(), w, 4), 4);
    if (split) {
      // The delay lets the length word arrive alone, so the reader has to wait for the text. The
      // thread holds its own copy of the text but uses peer_, so it must be joined before peer_ is
      // replaced.
      writer_ = std::thread([this, text] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)!write(peer_.get(), text.data(), text.size());
      });
    } else if (!text.empty()) {
      ASSERT_EQ(write(peer_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
  }
  // A frame through the filter with the session key.
  void encFrame(const std::string& text, int len = -1) {
    // Call this only after sessionKey is set, as the peer's filter takes its key from the session.
    // A new filter is made for each frame while the session keeps one, so a frame must decode
    // without state from the frame before it.
    ZorBioPtr out(BIO_new_zor(peer_.get(), s_.sessionKey.data(), 16));
    const uint32_t n = len < 0 ? static_cast<uint32_t>(text.size()) : static_cast<uint32_t>(len);
    const unsigned char w[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    ASSERT_EQ(ZOR_BIO_write_until(out.get(), w, 4), 4);
    if (!text.empty()) ASSERT_EQ(ZOR_BIO_write_until(out.get(), text.data(), static_cast<int>(text.size())),
                                 static_cast<int>(text.size()));
  }
  // The next frame through the filter, its zero taken off; "" when none.
  std::string readEnc() {
    ZorBioPtr in(BIO_new_zor(peer_.get(), s_.sessionKey.data(), 16));
    unsigned char len[4];
    // The wait of 0 only asks whether bytes are there now, so a case that expects no response
    // returns "" at once; the code under test must have finished writing before this is called.
    if (ZOR_wait_to_recv(peer_.get(), 0) <= 0 || ZOR_BIO_read_until(in.get(), len, 4) != 4) return "";
    const uint32_t n = (uint32_t{len[0]} << 24) | (uint32_t{len[1]} << 16) | (uint32_t{len[2]} << 8) | len[3];
    std::string text(n, '\0');
    if (ZOR_BIO_read_until(in.get(), text.data(), static_cast<int>(n)) != static_cast<int>(n)) return "";
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
  }

  static inline std::string dir_;
  static inline EVP_PKEY* priv_ = nullptr;
  std::unique_ptr<testutil::ScopedProfile> profile_;
  zortest::TempLog log_;
  zortest::ScopedResponder imi_;
  ZorSession s_;
  ZorFd peer_{-1};
  int fd_ = -1;
  std::thread writer_;
};

struct ReqCase {
  const char* what;
  std::string spoil;  // "", sign, hash, short, b64, len0, split, noauth
  int loginResult;    // core's answer to the login check
  bool text;          // a key message comes of it
  // What _readParseAdoptReq leaves in res: 1 for an accepted login, 0 for a refusal that is still
  // answered, -1 when the request could not be read. The test presets -1, so that value also
  // covers a res that was never written.
  int accepted;
  std::string logged;
};

TEST_F(ZorC7, AdoptRequestChecksTheControllerAndTheLogin) {
  const std::string user = "admin", digest = "21232F297A57A5A743894A0E4A801FC3";
  // Two kinds of refusal are kept apart. A request that parses but fails a check still gives a key
  // message, with error 1 and no key; one with bad base64, no auth or length 0 gives none.
  const ReqCase cases[] = {
      {"genuine, login accepted", "", 0, true, 1, ""},
      {"header and text written apart", "split", 0, true, 1, ""},
      {"wrong password", "", -1, true, 0, "check default pw fail. user: admin"},
      {"bad signature", "sign", 0, true, 0, "ZOR_verify_rsa_sign fail."},
      {"hash not the digest of auth", "hash", 0, true, 0, "ZOR_verify_hash fail."},
      {"auth of 127 bytes", "short", 0, true, 0, "invalid field sizes: auth 127, hash 20, sign 128"},
      {"bad base64", "b64", 0, false, -1, "ZOR_base64() fail."},
      {"no auth", "noauth", 0, false, -1, "cJSON_GetObjectItem() fail."},
      {"length 0", "len0", 0, false, -1, "invalid payloadlen = 0"},
  };
  for (const ReqCase& c : cases) {
    SCOPED_TRACE(c.what);
    s_.adoptFd.reset(fd_);
    zortest::responder() = {};
    zortest::responder().result = c.loginResult;
    // The clear text is name, zero, digest, zero: 5 + 1 + 32 + 1 = 39 bytes, well below the 117
    // that fit a padded 128-byte block.
    Bytes cred = bytesOf(user);
    cred.push_back(0);
    cred.insert(cred.end(), digest.begin(), digest.end());
    cred.push_back(0);
    Bytes auth = priv(cred, false);
    // The byte goes before the hash and the signature are made, so both still match the 127 bytes
    // and only the size is wrong.
    if (c.spoil == "short") auth.pop_back();
    // The signature below is made over whichever hash is sent, so in the "hash" case it verifies
    // and only the comparison with auth can refuse.
    const Bytes hash = c.spoil == "hash" ? sha1(bytesOf("other")) : sha1(auth);
    Bytes sign = priv(hash, false, EVP_sha1());
    if (c.spoil == "sign") sign[3] ^= 1;
    std::string body = R"({"header":{"type":16},"body":{)";
    if (c.spoil != "noauth") body += R"("auth":")" + (c.spoil == "b64" ? std::string("@@@@") : b64(auth)) + R"(",)";
    body += R"("hash":")" + b64(hash) + R"(","sign":")" + b64(sign) + R"("}})";
    // JSON strings carry the line ends escaped.
    std::string escaped;
    for (char ch : body) escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    // For len0 the text still follows the zero length and can be left unread; the new socket pair
    // at the end of the loop keeps it from the next case.
    clearFrame(escaped, c.spoil == "len0" ? 0 : static_cast<uint32_t>(escaped.size()), c.spoil == "split");
    int res = -1;
    ZorJsonText text = _readParseAdoptReq(&s_, &res);
    if (writer_.joinable()) writer_.join();
    const std::string logged = log_.take();
    EXPECT_EQ(static_cast<bool>(text), c.text) << logged;
    EXPECT_EQ(res, c.accepted);
    if (!c.logged.empty()) EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    EXPECT_EQ(logged.find(digest), std::string::npos) << "the password is in no log line";
    if (text) {
      ZorJson doc(cJSON_Parse(text.get()));
      const cJSON* header = cJSON_GetObjectItem(doc.get(), "header");
      const cJSON* kbody = cJSON_GetObjectItem(doc.get(), "body");
      EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(header, "type")), 32);
      EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(header, "error")), c.accepted == 1 ? 0 : 1);
      EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(kbody, "configVersion")), 7);
      const char* key = cJSON_GetStringValue(cJSON_GetObjectItem(kbody, "key"));
      EXPECT_EQ(key != nullptr, c.accepted == 1);
      if (key) {
        EXPECT_EQ(std::strlen(key), 175u);
        Bytes enc(256);
        const int n = ZOR_base64(key, static_cast<int>(std::strlen(key)), enc.data(), 256, 0);
        ASSERT_EQ(n, 128);
        enc.resize(128);
        const Bytes plain = priv(enc, true);
        EXPECT_EQ(plain, Bytes(s_.sessionKey.begin(), s_.sessionKey.end()));
      }
    }
    // The login check saw the name and the digest as sent, when it ran.
    const bool checked = c.spoil.empty() || c.spoil == "split";
    ASSERT_EQ(zortest::responder().calls.size(), checked ? 1u : 0u);
    if (checked) {
      EXPECT_EQ(zortest::responder().calls[0].name, "imi_keltocs_LoginCheck");
      EXPECT_EQ(zortest::responder().calls[0].params, "name:str=admin password:str=" + digest);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s_.pktBuf.data.get()), 64).find_first_not_of('\0'),
              std::string::npos)
        << "the request is wiped from the packet buffer";
    // A fresh pair for the next case.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    peer_.reset(sv[1]);
    fd_ = sv[0];
  }
  s_.adoptFd.reset(fd_);
  fd_ = -1;
}

TEST_F(ZorC7, SessionKeyFailureGivesNoKeyMessage) {
  // A session of its own without ctrlKey: encryption fails with -1 and the function returns 0.
  // Once the profile's public key is loaded, the return is the block's 128 bytes.
  ZorSession s;
  unsigned char key[16], enc[128];
  EXPECT_EQ(_generate_enc_key(&s, key, enc), 0) << "no controller key loaded";
  EXPECT_NE(log_.take().find("ZOR_rsa_public_encrypt fail. ret = -1(want 128)."), std::string::npos);
  EXPECT_EQ(_generate_enc_key(&s, nullptr, enc), 0);
  EXPECT_NE(log_.take().find("err argc."), std::string::npos);
  s.ctrlKey.reset(ZOR_get_public_key());
  ASSERT_EQ(_generate_enc_key(&s, key, enc), 128);
  unsigned char again[16];
  ASSERT_EQ(_generate_enc_key(&s, again, enc), 128);
  EXPECT_NE(std::memcmp(key, again, 16), 0) << "a fresh key each time";
  EXPECT_EQ(_getLocalPortBySock(0), -1);
  EXPECT_NE(log_.take().find("invalid parameters: fd = 0"), std::string::npos);
  close(fd_);
}

struct CfgCase {
  const char* what;
  std::string body;
  std::map<int, std::pair<int, std::string>> answers;
  bool ok;
  std::vector<std::string> calls;
  bool saved;
  std::string logged;
};

// The expected order is op 55 as the reset, the known items as they stand in the body, op 56 with
// the version, then the save. The first failure ends it, so no version is stored and nothing
// saved. A name with no op, such as nokey, is passed over. Without configVersion only the first
// item is handled, as op 52, with no reset and no save.
TEST_F(ZorC7, ConfigurationIsAppliedInBodyOrderThenSaved) {
  s_.sessionKey = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const CfgCase cases[] = {
      {"full configuration",
       R"({"configVersion":7,"led":{"enable":"off"},"nokey":1,"timeSetting":{"zone":1}})",
       {},
       true,
       {"55", R"(49 {"enable":"off"})", R"(52 {"zone":1})", "56 7"},
       true,
       ""},
      {"reset without success", R"({"configVersion":7,"led":{}})", {{55, {0, "{}"}}}, false, {"55"}, false,
       "reset config failed."},
      {"third item fails: two applied, nothing saved",
       R"({"configVersion":1,"led":{},"region":840,"qosConfig_2G":{}})",
       {{29, {-1, ""}}},
       false,
       {"55", "49 {}", "10 840", "29 {}"},
       false,
       "ZOR_op_handler() fail."},
      {"an item answering success false stops it too", R"({"configVersion":1,"region":840,"led":{}})",
       {{10, {0, R"({"success":false})"}}}, false, {"55", "10 840"}, false, ""},
      {"no version: the first item as the time", R"({"timeSetting":{"zone":2},"led":{}})", {}, true,
       {R"(52 {"zone":2})"}, false, ""},
      {"empty body", "{}", {}, true, {}, false, ""},
      {"wrong type", "", {}, false, {}, false, "REQ type is not config_req."},
  };
  // One filter serves all the cases, so each call must consume its whole frame or the next case
  // would start in the middle.
  s_.adoptFd.reset(fd_);
  s_.adoptBio.reset(BIO_new_zor(fd_, s_.sessionKey.data(), 16));
  for (const CfgCase& c : cases) {
    SCOPED_TRACE(c.what);
    ops() = {};
    ops().answers = c.answers;
    zortest::responder() = {};
    encFrame(c.body.empty() ? R"({"header":{"type":16},"body":{}})"
                            : R"({"header":{"type":4096},"body":)" + c.body + "}");
    ZorJsonText text = _readParseAdoptConfig(&s_);
    const std::string logged = log_.take();
    EXPECT_EQ(static_cast<bool>(text), c.ok) << logged;
    EXPECT_EQ(ops().calls, c.calls);
    EXPECT_EQ(zortest::responder().calls.size(), c.saved ? 1u : 0u);
    if (c.saved) EXPECT_EQ(zortest::responder().calls[0].name, "imi_http_set_saveConfig");
    if (!c.logged.empty()) EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    if (text) EXPECT_NE(std::string(text.get()).find("\"type\":\t8192"), std::string::npos);
    EXPECT_FALSE(s_.adoptJs);
  }
  encFrame("", 0);
  EXPECT_FALSE(_readParseAdoptConfig(&s_));
  EXPECT_NE(log_.take().find("invalid payloadlen = 0"), std::string::npos);
}

struct MngrCase {
  const char* what;
  std::string frame;  // the message, or "len:N" for a bare length word
  std::map<int, std::pair<int, std::string>> answers;
  int result;
  std::vector<std::string> calls;
  int saves;
  std::string response;  // "sequenceId errcode", or "" for none
  int informTimeouts;
  std::string logged;
};

// Unlike in the adoption configuration, a failing item does not stop the others: op 29 returns -1,
// yet 10 and 56 still run, the result is saved and the response carries -1. Region is passed over
// while region is applied, so names match by case. An unknown type or unreadable message is
// answered with sequenceId 0 and -1, while portal and upgrade messages get no set response.
TEST_F(ZorC7, ManagedMessagesAreDispatchedAndAnswered) {
  s_.sessionKey = {1, 2, 3, 4};
  s_.mngrFd.reset(fd_);
  s_.mngrBio.reset(BIO_new_zor(fd_, s_.sessionKey.data(), 16));
  const MngrCase cases[] = {
      {"set request: a failing item, the others applied, saved",
       R"({"header":{"type":4096},"body":{"sequenceId":4294967295,"qosConfig_2G":{},"Region":1,"region":840,"configVersion":70000}})",
       {{29, {-1, ""}}}, 0 - 1, {"29 {}", "10 840", "56 70000"}, 1, "4294967295 -1", 5, "ZOR_op_handler() fail."},
      {"set request without sequenceId", R"({"header":{"type":4096},"body":{"region":840}})", {}, -1, {}, 0, "0 -1",
       5, "no sequenceId."},
      {"configVersion alone", R"({"header":{"type":4096},"body":{"sequenceId":3,"configVersion":7}})", {}, 0,
       {"56 7"}, 1, "3 0", 5, ""},
      {"inform response", R"({"header":{"type":512},"body":{}})", {}, 0, {}, 0, "", 0, ""},
      {"forget", R"({"header":{"type":16384},"body":{}})", {}, kZorMngrEnd, {R"(54 {"action":1})"}, 0, "", 5, ""},
      {"forget utility", R"({"header":{"type":131072},"body":{}})", {}, kZorMngrEnd, {}, 0, "", 5, ""},
      {"portal users", R"({"header":{"type":128},"body":{"authedUsers":[]}})", {}, 0, {R"(18 {"authedUsers":[]})"},
       0, "", 5, ""},
      {"portal users without body", R"({"header":{"type":128}})", {}, -1, {}, 0, "", 5, "no body found."},
      {"upgrade before its download is built", R"({"header":{"type":32768},"body":{"port":1,"length":1}})", {}, -1,
       {}, 0, "", 5, "read upgrade file failed."},
      {"unknown type", R"({"header":{"type":256},"body":{}})", {}, -1, {}, 0, "0 -1", 5, "invalid msg type 256."},
      {"type not a number", R"({"header":{"type":"4096"},"body":{}})", {}, -1, {}, 0, "0 -1", 5,
       "no type found or type is not number."},
      {"no JSON", "garbage", {}, -1, {}, 0, "0 -1", 5, "cJSON_Parse() fail."},
      {"length 1 MiB", "len:1048576", {}, -1, {}, 0, "0 -1", 5, "invalid size = 1048576"},
  };
  for (const MngrCase& c : cases) {
    SCOPED_TRACE(c.what);
    ops() = {};
    ops().answers = c.answers;
    zortest::responder() = {};
    // Set to 5 for each case so that a reset shows: only the inform response, type 512, is
    // expected to bring it to 0.
    zor_process().informTimeouts = 5;
    if (c.frame.rfind("len:", 0) == 0)
      encFrame("", std::stoi(c.frame.substr(4)));
    else
      encFrame(c.frame);
    ZorSetRspFlag flag{};
    flag.result = _readParseMngrData(&s_, &flag, 1);
    EXPECT_EQ(flag.result, c.result);
    EXPECT_EQ(_managed_writeSetRsp(&s_, &flag, 1), 0);
    const std::string logged = log_.take();
    EXPECT_EQ(ops().calls, c.calls);
    EXPECT_EQ(zortest::responder().calls.size(), static_cast<size_t>(c.saves));
    EXPECT_EQ(zor_process().informTimeouts, c.informTimeouts);
    if (!c.logged.empty()) EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    const std::string rsp = readEnc();
    if (c.response.empty()) {
      EXPECT_EQ(rsp, "");
    } else {
      ZorJson doc(cJSON_Parse(rsp.c_str()));
      const cJSON* body = cJSON_GetObjectItem(doc.get(), "body");
      EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(cJSON_GetObjectItem(doc.get(), "header"), "type")), 8192);
      char got[64];
      // Printed from the double, since 4294967295 does not fit the int that cJSON keeps beside it.
      // An absent member gives NaN, which matches no expected text.
      snprintf(got, sizeof got, "%.0f %.0f", cJSON_GetNumberValue(cJSON_GetObjectItem(body, "sequenceId")),
               cJSON_GetNumberValue(cJSON_GetObjectItem(body, "errcode")));
      EXPECT_EQ(got, c.response) << rsp;
    }
    EXPECT_FALSE(s_.mngrJs);
    // A bare length word leaves nothing more to read; anything else is consumed.
  }
  fd_ = -1;
}

// do_managed_state returns the next state and leaves s_.state alone, which is why the calls after
// the first ZOR_STATE_RESET still handle messages without the state being set again.
TEST_F(ZorC7, ManagedStateCountsOnlyInformResponses) {
  s_.sessionKey = {5, 6};
  s_.state = ZOR_STATE_MANAGED;
  s_.mngrFd.reset(fd_);
  s_.mngrBio.reset(BIO_new_zor(fd_, s_.sessionKey.data(), 16));
  ZOR_reg_op_clear();
  zor_process().portalNlFd.reset();
  zor_process().informTimeouts = 1;
  // An answer clears the count; a set request does not.
  encFrame(R"({"header":{"type":512},"body":{}})");
  EXPECT_EQ(do_managed_state(&s_), ZOR_STATE_MANAGED);
  EXPECT_EQ(zor_process().informTimeouts, 0);
  zor_process().informTimeouts = 1;
  encFrame(R"({"header":{"type":4096},"body":{"sequenceId":1}})");
  EXPECT_EQ(do_managed_state(&s_), ZOR_STATE_MANAGED);
  EXPECT_EQ(zor_process().informTimeouts, 1);
  EXPECT_NE(readEnc().find("\"sequenceId\":\t1"), std::string::npos);
  // Messages that end the session.
  encFrame(R"({"header":{"type":131072},"body":{}})");
  EXPECT_EQ(do_managed_state(&s_), ZOR_STATE_RESET);
  encFrame(R"({"header":{"type":999},"body":{}})");
  EXPECT_EQ(do_managed_state(&s_), ZOR_STATE_RESET);
  EXPECT_NE(log_.take().find("read parse mngr data failed, goto reset state"), std::string::npos);
  // Takes off whatever answer is waiting, so the peer closes with nothing unread; Linux reports an
  // AF_UNIX peer that closes with unread data as a connection reset, not as end of stream.
  readEnc();
  // The peer gone: the read fails, the session resets.
  peer_.reset();
  EXPECT_EQ(do_managed_state(&s_), ZOR_STATE_RESET);
  s_.state = ZOR_STATE_DISC;
  EXPECT_EQ(do_managed_state(&s_), ZOR_STATE_DISC);
  EXPECT_NE(log_.take().find("state isn't ZOR_STATE_MANAGED"), std::string::npos);
}

}  // namespace
