// The RADIUS message library against the RFCs' own definitions, computed
// here with OpenSSL directly: hiding, sealing, checking, decoding, printing
// and the attribute walkers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/access/radius/radius_msg.h"
#include "tests/radius/radius_test_util.h"

namespace {

using namespace radtest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Returns an owning pointer, so a test needs no cleanup of its own. The defaults suit tests in
// which neither the code nor the identifier matters.
RadiusMsgPtr newMsg(uint8_t code = RADIUS_CODE_ACCESS_REQUEST, uint8_t id = 7) {
  return RadiusMsgPtr(radius_msg_create(code, id));
}

// Copies exactly 16 bytes, so auth must hold at least that many. Call it before hiding a password
// or sealing, because both results depend on the authenticator in the header at that moment.
void setAuth(RadiusMsg* m, const Bytes& auth) { std::memcpy(m->hdr->authenticator, auth.data(), 16); }

// Returns a copy rather than a view into the message, so the result stays usable if the buffer is
// later reallocated. The index is not checked here; tests assert attrCount first where it is in
// doubt.
Bytes value(const RadiusMsg* m, size_t i) {
  const RadiusAttrView a = radius_msg_attr(m, i);
  return Bytes(a.value, a.value + a.len);
}

// RFC 2865 section 5.2, undone block by block from the cipher.
Bytes unhidePassword(const Bytes& cipher, const Bytes& secret, const Bytes& auth) {
  Bytes plain;
  // The chain starts from the request authenticator; from the second block on, the previous cipher
  // block takes its place.
  Bytes prev = auth;
  for (size_t off = 0; off < cipher.size(); off += 16) {
    const Bytes b = md5(cat({secret, prev}));
    // Chains on the cipher block, not on the recovered plain text. It reads a full 16 bytes, so
    // the cipher size must be a multiple of 16.
    prev.assign(cipher.begin() + static_cast<long>(off), cipher.begin() + static_cast<long>(off) + 16);
    for (size_t i = 0; i < 16; i++) plain.push_back(cipher[off + i] ^ b[i]);
  }
  // The zero padding is kept, since this layout stores no password length. Callers pad the
  // expected value before comparing.
  return plain;
}

// RFC 2548 section 2.4.2: salt, then P = len | key | pad, C(1) = P(1) ^ MD5(S + R + A), C(i) = P(i) ^ MD5(S + C(i-1)).
Bytes rfc2548Wrap(const Bytes& key, uint16_t salt, const Bytes& reqAuth, const Bytes& secret) {
  // The length goes in one byte, so this helper suits keys of up to 255 bytes.
  Bytes p{static_cast<uint8_t>(key.size())};
  p.insert(p.end(), key.begin(), key.end());
  // Rounds length byte plus key up to whole blocks: a 15-byte key gives 16 bytes, a 16-byte key
  // gives 17 and so grows to 32, and an empty key still gives 16.
  p.resize((p.size() + 15) / 16 * 16, 0);
  Bytes out{static_cast<uint8_t>(salt >> 8), static_cast<uint8_t>(salt)};
  // The salt enters the hash in the first block alone; later blocks depend on it through the
  // cipher chain.
  Bytes prev = cat({reqAuth, Bytes{out[0], out[1]}});
  for (size_t off = 0; off < p.size(); off += 16) {
    const Bytes b = md5(cat({secret, prev}));
    Bytes c;
    for (size_t i = 0; i < 16; i++) c.push_back(p[off + i] ^ b[i]);
    out.insert(out.end(), c.begin(), c.end());
    prev = c;
  }
  return out;
}

const Bytes kSecret = bytes("testing123");
const Bytes kReqAuth = unhex("00112233445566778899aabbccddeeff");

// The RFC 2865 section 7.1 example: the hidden "arctangent".
TEST(RadiusMsg, UserPasswordMatchesTheRfcExample) {
  auto m = newMsg();
  setAuth(m.get(), unhex("0f403f9473978057bd83d5cb98f4227a"));
  const Bytes secret = bytes("xyzzy5461"), pw = bytes("arctangent");
  ASSERT_NE(radius_msg_put_user_password(m.get(), pw.data(), pw.size(), secret.data(), secret.size()), nullptr);
  ASSERT_EQ(m->attrCount, 1u);
  EXPECT_EQ(radius_msg_attr(m.get(), 0).type, RADIUS_ATTR_USER_PASSWORD);
  // Ten characters are padded to one 16-byte block, hence 32 hex digits.
  EXPECT_EQ(hex(value(m.get(), 0)), "0dbe708d93d413ce3196e43f782a0aee");
}

TEST(RadiusMsg, HiddenPasswordLengthsAndRoundTrip) {
  struct Case {
    size_t len;
    long hidden;  // -1: refused, nothing appended
  };
  // The lengths sit on the block edges: an empty password still takes one block, 16 fills one
  // exactly and 17 spills into a second. 128 is the longest accepted, and 129 is refused.
  for (const Case c : {Case{0, 16}, {1, 16}, {16, 16}, {17, 32}, {128, 128}, {129, -1}}) {
    SCOPED_TRACE(c.len);
    auto m = newMsg();
    setAuth(m.get(), kReqAuth);
    Bytes pw(c.len);
    for (size_t i = 0; i < c.len; i++) pw[i] = static_cast<uint8_t>('a' + i % 26);
    uint8_t* a = radius_msg_put_user_password(m.get(), pw.data(), pw.size(), kSecret.data(), kSecret.size());
    if (c.hidden < 0) {
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(m->attrCount, 0u);
      // 20 is the bare header, so a refused password leaves no half-written attribute behind.
      EXPECT_EQ(m->used, 20u);
      continue;
    }
    ASSERT_NE(a, nullptr);
    const Bytes cipher = value(m.get(), 0);
    ASSERT_EQ(cipher.size(), static_cast<size_t>(c.hidden));
    Bytes padded = pw;
    // Padding the expected text to the cipher's size checks the fill bytes too: for 17 characters,
    // the last 15 of 32 must be zero.
    padded.resize(cipher.size(), 0);
    EXPECT_EQ(unhidePassword(cipher, kSecret, kReqAuth), padded);
  }
}

TEST(RadiusMsg, AttributeValueLimit) {
  auto m = newMsg();
  // An attribute's length byte counts its own two header bytes, so 253 value bytes give 255, the
  // most one byte can hold.
  const Bytes v253(253, 0xab), v254(254, 0xcd);
  ASSERT_NE(radius_msg_add_attr(m.get(), 25, v253.data(), v253.size()), nullptr);
  // The header takes bytes 0 to 19, the type sits at 20 and the length at 21.
  EXPECT_EQ(m->buf[21], 255);
  // Googletest allows one stdout capture at a time, so each capture is ended by its matching read
  // before another starts.
  CaptureStdout();
  EXPECT_EQ(radius_msg_add_attr(m.get(), 25, v254.data(), v254.size()), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "radius_msg_add_attr: too long attribute (254 bytes)\n");
  EXPECT_EQ(m->attrCount, 1u);
  EXPECT_EQ(m->used, 20u + 255);
}

// The buffer and the index both grow; every earlier attribute stays readable.
TEST(RadiusMsg, GrowthKeepsEveryAttribute) {
  auto m = newMsg();
  EXPECT_EQ(m->capacity, 1024u);
  std::vector<Bytes> values;
  // Each of these takes 255 bytes on the wire. Three bring the message to 20 + 765 = 785 bytes,
  // and the fourth to 1040. Every value has its own fill byte, so a mix-up after the move would
  // show.
  for (int i = 0; i < 4; i++) values.emplace_back(253, static_cast<uint8_t>(i + 1));
  // The short values bring the total to 44 attributes, which outgrows an index of 16 and then one
  // of 32, so it ends at 64.
  for (int i = 0; i < 40; i++) values.push_back(bytes("v" + std::to_string(i)));
  for (size_t i = 0; i < values.size(); i++) {
    ASSERT_NE(radius_msg_add_attr(m.get(), static_cast<uint8_t>(100 + i), values[i].data(), values[i].size()),
              nullptr);
    // The fourth 253-byte value is the one that crosses 1024 bytes.
    if (i == 2) {
      EXPECT_EQ(m->capacity, 1024u);
    }
    if (i == 3) {
      EXPECT_EQ(m->capacity, 2048u);
    }
  }
  EXPECT_EQ(m->attrCapacity, 64u);
  ASSERT_EQ(m->attrCount, values.size());
  // Reading back waits until all growth is over, so stale offsets or pointers from before a
  // reallocation would be caught here.
  for (size_t i = 0; i < values.size(); i++) {
    EXPECT_EQ(radius_msg_attr(m.get(), i).type, 100 + i);
    EXPECT_EQ(value(m.get(), i), values[i]) << i;
  }
  // The tail beyond the used bytes was zero-filled when the buffer grew.
  for (size_t i = m->used; i < m->capacity; i++) ASSERT_EQ(m->buf[i], 0) << i;
}

TEST(RadiusMsg, PutU32IsBigEndian) {
  auto m = newMsg();
  EXPECT_EQ(radius_msg_put_u32(m.get(), RADIUS_ATTR_NAS_PORT_TYPE, 0x01020304), 1);
  // The first 40 hex digits are the 20-byte header. What follows is type 61 (3d), length 6 for two
  // header bytes plus four value bytes, then the number with its high byte first.
  EXPECT_EQ(hex(wire(m.get())).substr(40), "3d0601020304");
}

TEST(RadiusMsg, SetupRefusesTooSmallCapacity) {
  RadiusMsg m;
  // A message needs room for at least its 20-byte header, so 19 is the largest refused capacity
  // and 20 the smallest accepted.
  EXPECT_EQ(radius_msg_setup(&m, 19), -1);
  ASSERT_EQ(radius_msg_setup(&m, 20), 0);
  EXPECT_EQ(m.used, 20u);
  EXPECT_EQ(m.attrCapacity, 16u);
  // Release clears the pointer and the capacity as well as freeing the buffer, so the struct does
  // not keep a dangling address.
  radius_msg_release(&m);
  EXPECT_EQ(m.buf, nullptr);
  EXPECT_EQ(m.capacity, 0u);
}

TEST(RadiusMsg, NewAuthenticatorsDiffer) {
  auto a = newMsg(), b = newMsg();
  // Both calls get the same address bytes, so the difference between the results has to come from
  // something else that changes per call.
  const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
  radius_msg_new_authenticator(a.get(), mac, sizeof mac);
  radius_msg_new_authenticator(b.get(), mac, sizeof mac);
  EXPECT_NE(hex(a->hdr->authenticator, 16), hex(b->hdr->authenticator, 16));
  // Two different values could still include one left at zero, so that is ruled out separately.
  EXPECT_NE(hex(a->hdr->authenticator, 16), std::string(32, '0'));
}

TEST(RadiusMsg, DecodeCases) {
  const Bytes good = datagram(2, 9, kReqAuth, cat({attr(1, bytes("bob")), attr(80, Bytes(16, 1))}));
  Bytes extra = good;
  // The header still states the old length, so these 20 bytes lie outside the message.
  extra.resize(good.size() + 20, 0x5a);
  // 20 header bytes, 2 attribute header bytes and 78 value bytes make 100. Growing the data to 120
  // afterwards leaves the length field at 100.
  Bytes hdr100 = datagram(2, 9, kReqAuth, attr(25, Bytes(78, 3)));
  ASSERT_EQ(hdr100.size(), 100u);
  hdr100.resize(120, 0xee);
  struct Case {
    const char* name;
    Bytes data;
    size_t attrs;  // 99: no message
    std::string out;
  };
  // Overwrites the big-endian length field and leaves the data size alone, which makes the two
  // disagree. The datagram is taken by value, so the original stays intact for other cases.
  auto withLen = [](Bytes d, size_t len) {
    d[2] = static_cast<uint8_t>(len >> 8);
    d[3] = static_cast<uint8_t>(len);
    return d;
  };
  const Bytes head = datagram(2, 9, kReqAuth, {});
  // Length mismatches are reported on stdout, while a datagram shorter than the header and broken
  // attributes are refused silently. An attribute length below 2 cannot cover its own header, and
  // a lone trailing byte cannot form one. An empty value, with length 2, is valid.
  const std::vector<Case> cases = {
      {"well formed", good, 2, ""},
      {"header only", head, 0, ""},
      {"19 bytes", Bytes(good.begin(), good.begin() + 19), 99, ""},
      {"header length 100 of 120", hdr100, 1, "Ignored 20 extra bytes after RADIUS message\n"},
      {"surplus after a good message", extra, 2, "Ignored 20 extra bytes after RADIUS message\n"},
      {"header length 19", withLen(good, 19), 99, "Invalid RADIUS message length\n"},
      {"header length past the datagram", withLen(good, good.size() + 1), 99, "Invalid RADIUS message length\n"},
      {"attribute length 1", datagram(2, 9, kReqAuth, Bytes{1, 1, 0}), 99, ""},
      {"attribute length 0", datagram(2, 9, kReqAuth, Bytes{1, 0, 0}), 99, ""},
      {"attribute past the end", datagram(2, 9, kReqAuth, Bytes{1, 9, 'a', 'b'}), 99, ""},
      {"one stray byte", datagram(2, 9, kReqAuth, cat({attr(1, bytes("x")), Bytes{7}})), 99, ""},
      {"empty value", datagram(2, 9, kReqAuth, attr(24, {})), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStdout();
    RadiusMsgPtr m(radius_msg_decode(c.data.data(), c.data.size()));
    EXPECT_EQ(GetCapturedStdout(), c.out);
    if (c.attrs == 99) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    ASSERT_NE(m, nullptr);
    // Sizes are compared with the length the header states, not with the datagram size: for the
    // 120-byte case the message must hold exactly 100 bytes and drop the rest.
    const size_t len = static_cast<size_t>(c.data[2] << 8 | c.data[3]);
    EXPECT_EQ(m->capacity, len);
    EXPECT_EQ(m->used, len);
    EXPECT_EQ(m->attrCount, c.attrs);
    EXPECT_EQ(wire(m.get()), Bytes(c.data.begin(), c.data.begin() + static_cast<long>(len)));
  }
}

TEST(RadiusMsg, DecodeIndexesManyAttributes) {
  Bytes attrs;
  // All share one type, so just the value tells them apart. A hundred entries also exceed the 16
  // index slots a new message starts with, so the index has to grow while decoding.
  for (int i = 0; i < 100; i++) attrs = cat({attrs, attr(26, Bytes{static_cast<uint8_t>(i)})});
  const Bytes d = datagram(2, 1, kReqAuth, attrs);
  RadiusMsgPtr m(radius_msg_decode(d.data(), d.size()));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->attrCount, 100u);
  for (size_t i = 0; i < 100; i++) EXPECT_EQ(value(m.get(), i), Bytes{static_cast<uint8_t>(i)});
}

// A reply sealed as a server does, checked against the request it answers.
class ReplyCheck : public testing::Test {
 protected:
  void SetUp() override {
    // Identifier 42 and kReqAuth match what sealedReply uses, which makes its replies answers to
    // this request.
    req = newMsg(RADIUS_CODE_ACCESS_REQUEST, 42);
    setAuth(req.get(), kReqAuth);
  }
  // Builds an Access-Accept, seals it against the request authenticator and decodes its wire bytes
  // again, so the checks run on a message as a receiver would hold it.
  RadiusMsgPtr sealedReply(const Bytes& secret, bool twoMsgAuth = false) {
    auto r = newMsg(RADIUS_CODE_ACCESS_ACCEPT, 42);
    const Bytes name = bytes("alice");
    radius_msg_add_attr(r.get(), RADIUS_ATTR_USER_NAME, name.data(), name.size());
    // Sealing appends a Message-Authenticator of its own, so adding one beforehand produces a
    // reply with two.
    if (twoMsgAuth) {
      const Bytes zero(16, 0);
      radius_msg_add_attr(r.get(), RADIUS_ATTR_MESSAGE_AUTHENTICATOR, zero.data(), zero.size());
    }
    // Googletest's fatal ASSERT macros need a function returning void, so this helper uses the
    // non-fatal form.
    EXPECT_EQ(radius_msg_seal_reply(r.get(), secret.data(), secret.size(), kReqAuth.data()), 0);
    const Bytes w = wire(r.get());
    return RadiusMsgPtr(radius_msg_decode(w.data(), w.size()));
  }
  RadiusMsgPtr req;
};

TEST_F(ReplyCheck, SealedReplyFollowsTheRfcs) {
  auto r = sealedReply(kSecret);
  const Bytes w = wire(r.get());
  // Bytes 4 to 19 of the header hold the Response Authenticator.
  EXPECT_EQ(Bytes(w.begin() + 4, w.begin() + 20), responseAuth(w, kReqAuth, kSecret));
  // Message-Authenticator: HMAC over the reply with the request authenticator and a zeroed value.
  Bytes z = w;
  std::copy(kReqAuth.begin(), kReqAuth.end(), z.begin() + 4);
  // Sealing puts the Message-Authenticator last, so its 16-byte value is the end of the message.
  std::fill(z.end() - 16, z.end(), 0);
  EXPECT_EQ(Bytes(w.end() - 16, w.end()), hmacMd5(kSecret, z));
}

TEST_F(ReplyCheck, Outcomes) {
  const Bytes other = bytes("another");
  struct Case {
    const char* name;
    RadiusMsgPtr reply;
    bool withRequest;
    int requireMsgAuth;
    int result;
    std::string out;
  };
  auto tampered = sealedReply(kSecret);
  // Offset 24 is the third letter of "alice", as the value starts at 22. Flipping the low bit
  // turns 'i' into 'h' and leaves all lengths valid, so decoding cannot catch the change but the
  // digest must.
  tampered->buf[24] ^= 1;  // a byte of User-Name
  // Put together by hand because sealing would add the Message-Authenticator this case has to
  // lack. The Response Authenticator is computed over the finished datagram and then written into
  // its header.
  auto noMsgAuth = [&] {
    Bytes d = datagram(RADIUS_CODE_ACCESS_REJECT, 42, {}, attr(1, bytes("x")));
    const Bytes ra = responseAuth(d, kReqAuth, kSecret);
    std::copy(ra.begin(), ra.end(), d.begin() + 4);
    return RadiusMsgPtr(radius_msg_decode(d.data(), d.size()));
  };
  // The expected text shows which check rejects first. With the flag set, a wrong secret fails on
  // the Message-Authenticator; with it clear, the same reply fails on the Response Authenticator.
  // A missing Message-Authenticator matters just when the flag demands one.
  Case cases[] = {
      {"right secret", sealedReply(kSecret), true, 1, 0, ""},
      {"right secret, flag clear", sealedReply(kSecret), true, 0, 0, ""},
      {"another secret", sealedReply(other), true, 0, 1, "Response Authenticator invalid!\n"},
      {"another secret, flag set", sealedReply(other), true, 1, 1, "Invalid Message-Authenticator!\n"},
      {"tampered attribute", std::move(tampered), true, 0, 1, "Response Authenticator invalid!\n"},
      {"no request", sealedReply(kSecret), false, 0, 1, "No matching Access-Request message found\n"},
      {"no Message-Authenticator, not required", noMsgAuth(), true, 0, 0, ""},
      {"no Message-Authenticator, required", noMsgAuth(), true, 1, 1, "No Message-Authenticator attribute found\n"},
      {"two Message-Authenticators", sealedReply(kSecret, true), true, 1, 1,
       "Multiple Message-Authenticator attributes in RADIUS message\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.reply, nullptr);
    CaptureStdout();
    EXPECT_EQ(radius_msg_check_reply(c.reply.get(), kSecret.data(), kSecret.size(), c.withRequest ? req.get() : nullptr,
                                     c.requireMsgAuth),
              c.result);
    EXPECT_EQ(GetCapturedStdout(), c.out);
  }
}

TEST_F(ReplyCheck, TwoMessageAuthenticatorsFailEvenWhenRight) {
  // Both values set to the HMAC computed over the message with both zeroed: each is "right".
  auto r = newMsg(RADIUS_CODE_ACCESS_ACCEPT, 42);
  const Bytes zero(16, 0);
  radius_msg_add_attr(r.get(), RADIUS_ATTR_MESSAGE_AUTHENTICATOR, zero.data(), 16);
  radius_msg_add_attr(r.get(), RADIUS_ATTR_MESSAGE_AUTHENTICATOR, zero.data(), 16);
  // Without a secret this fills in the length field and adds no attribute. It must come before the
  // HMAC, which covers the header.
  ASSERT_EQ(radius_msg_seal(r.get(), nullptr, 0), 0);
  const Bytes mac = hmacMd5(kSecret, wire(r.get()));
  // The first value starts at 20 + 2 = 22 and ends at 37. The second attribute's header takes 38
  // and 39, so its value starts at 40.
  std::memcpy(r->buf + 22, mac.data(), 16);
  std::memcpy(r->buf + 40, mac.data(), 16);
  CaptureStdout();
  // With a null request authenticator the HMAC is taken over the message with its own header
  // authenticator. Both values match that, so the count alone causes the failure.
  EXPECT_EQ(radius_msg_check_msg_auth(r.get(), kSecret.data(), kSecret.size(), nullptr), 1);
  EXPECT_EQ(GetCapturedStdout(), "Multiple Message-Authenticator attributes in RADIUS message\n");
}

TEST(RadiusMsg, SealedRequestCarriesItsMessageAuthenticator) {
  auto m = newMsg(RADIUS_CODE_ACCESS_REQUEST, 3);
  setAuth(m.get(), kReqAuth);
  const Bytes name = bytes("alice");
  radius_msg_add_attr(m.get(), RADIUS_ATTR_USER_NAME, name.data(), name.size());
  ASSERT_EQ(radius_msg_seal(m.get(), kSecret.data(), kSecret.size()), 0);
  const Bytes w = wire(m.get());
  // The length field must already include the 18 bytes that sealing appended.
  EXPECT_EQ(w[2] << 8 | w[3], static_cast<int>(w.size()));
  ASSERT_EQ(radius_msg_attr(m.get(), 1).type, RADIUS_ATTR_MESSAGE_AUTHENTICATOR);
  // Unlike in a reply, the header authenticator stays as it is here: a request is authenticated
  // with its own. Just the value being computed is zeroed.
  Bytes z = w;
  std::fill(z.end() - 16, z.end(), 0);
  EXPECT_EQ(value(m.get(), 1), hmacMd5(kSecret, z));
  EXPECT_EQ(radius_msg_check_msg_auth(m.get(), kSecret.data(), kSecret.size(), nullptr), 0);
  CaptureStdout();
  const Bytes wrong = bytes("nope");
  EXPECT_EQ(radius_msg_check_msg_auth(m.get(), wrong.data(), wrong.size(), nullptr), 1);
  EXPECT_EQ(GetCapturedStdout(), "Invalid Message-Authenticator!\n");
  // The check leaves the message as it was.
  EXPECT_EQ(wire(m.get()), w);
}

TEST(RadiusMsg, SealWithoutSecretWritesOnlyTheLength) {
  auto m = newMsg();
  radius_msg_put_u32(m.get(), 5, 1);
  ASSERT_EQ(radius_msg_seal(m.get(), nullptr, 0), 0);
  // The count shows that no Message-Authenticator was added. The length is then 20 + 6 = 26, which
  // fits in the low byte.
  EXPECT_EQ(m->attrCount, 1u);
  EXPECT_EQ(m->buf[3], 26);
}

TEST(RadiusMsg, SealOfAnOverlongMessageFails) {
  auto m = newMsg();
  const Bytes v(253, 1);
  while (m->used + 255 <= 65535 - 18) radius_msg_add_attr(m.get(), 26, v.data(), v.size());
  // The loop stops at 20 + 256 * 255 = 65300 bytes. This attribute takes the total to 65555, more
  // than the 16-bit length field can state.
  radius_msg_add_attr(m.get(), 26, v.data(), v.size());
  ASSERT_GT(m->used + 18, 65535u);
  CaptureStdout();
  EXPECT_EQ(radius_msg_seal(m.get(), kSecret.data(), kSecret.size()), -1);
  // The size is read after the call, so the expected text uses the value the failed seal left in
  // the message.
  EXPECT_EQ(GetCapturedStdout(), "WARNING: too long RADIUS message (" + std::to_string(m->used) + ")\n");
}

TEST(RadiusMsg, AccountingSealIsTheRfc2866Digest) {
  auto m = newMsg(RADIUS_CODE_ACCOUNTING_REQUEST, 5);
  // A nonzero authenticator is set first to show that sealing does not let the old value into the
  // digest.
  setAuth(m.get(), kReqAuth);
  radius_msg_put_u32(m.get(), 40, 1);
  radius_msg_seal_acct(m.get(), kSecret.data(), kSecret.size());
  Bytes w = wire(m.get());
  // The digest is copied out before the field is zeroed, because the same bytes must count as zero
  // in the expected hash.
  const Bytes got(w.begin() + 4, w.begin() + 20);
  std::fill(w.begin() + 4, w.begin() + 20, 0);
  EXPECT_EQ(got, md5(cat({w, kSecret})));
}

TEST(RadiusMsg, PrintLines) {
  // Well-formed and wrong-length values alternate. The printed attribute length includes the two
  // header bytes, while the error lines give the value length alone. A control character in text
  // appears as <0a>, group "12" prints as hex bytes, and types 95 and 99 get no value line at all.
  const Bytes d = datagram(
      2, 17, kReqAuth,
      cat({attr(1, bytes("al\nce")), attr(4, Bytes{192, 168, 0, 1}), attr(4, Bytes{1, 2, 3}), attr(27, Bytes{0, 0, 1, 0}),
           attr(27, Bytes{1}), attr(2, Bytes{0xde, 0xad}), attr(81, bytes("12")), attr(95, Bytes(16, 0)),
           attr(99, bytes("zz"))}));
  RadiusMsgPtr m(radius_msg_decode(d.data(), d.size()));
  ASSERT_NE(m, nullptr);
  CaptureStdout();
  radius_msg_print(m.get());
  EXPECT_EQ(GetCapturedStdout(),
            "RADIUS message: code=2 (Access-Accept) identifier=17 length=" + std::to_string(d.size()) +
                "\n"
                "   Attribute 1 (User-Name) length=7\n"
                "      Value: 'al<0a>ce'\n"
                "   Attribute 4 (NAS-IP-Address) length=6\n"
                "      Value: 192.168.0.1\n"
                "   Attribute 4 (NAS-IP-Address) length=5\n"
                "      Invalid IP address length 3\n"
                "   Attribute 27 (Session-Timeout) length=6\n"
                "      Value: 256\n"
                "   Attribute 27 (Session-Timeout) length=3\n"
                "      Invalid INT32 length 1\n"
                "   Attribute 2 (User-Password) length=4\n"
                "      Value: de ad\n"
                "   Attribute 81 (Tunnel-Private-Group-Id) length=4\n"
                "      Value: 31 32\n"
                "   Attribute 95 (NAS-IPv6-Address) length=18\n"
                "   Attribute 99 (?Unknown?) length=4\n");
}

TEST(RadiusMsg, CodeNames) {
  // 0, 6 and 254 cover the fallback name at the bottom, in a gap and just below the reserved code.
  const std::pair<int, const char*> names[] = {
      {1, "Access-Request"},      {2, "Access-Accept"},    {3, "Access-Reject"}, {4, "Accounting-Request"},
      {5, "Accounting-Response"}, {11, "Access-Challenge"}, {12, "Status-Server"}, {13, "Status-Client"},
      {255, "Reserved"},          {0, "?Unknown?"},         {6, "?Unknown?"},     {254, "?Unknown?"}};
  for (auto [code, name] : names) EXPECT_STREQ(radius_code_name(static_cast<uint8_t>(code)), name) << code;
}

// Every row of the attribute table, from an independent copy: name and how the value prints.
TEST(RadiusMsg, AttributeTableRows) {
  struct Row {
    int type;
    const char* name;
    char kind;  // u undistinguished, t text, i IPv4, h hex, n integer, 6 IPv6
  };
  const Row rows[] = {
      {1, "User-Name", 't'},          {2, "User-Password", 'u'},          {4, "NAS-IP-Address", 'i'},
      {5, "NAS-Port", 'n'},           {12, "Framed-MTU", 'n'},            {24, "State", 'u'},
      {25, "Class", 'u'},             {26, "Vendor-Specific", 'u'},       {27, "Session-Timeout", 'n'},
      {28, "Idle-Timeout", 'n'},      {29, "Termination-Action", 'n'},    {30, "Called-Station-Id", 't'},
      {31, "Calling-Station-Id", 't'}, {32, "NAS-Identifier", 't'},        {40, "Acct-Status-Type", 'n'},
      {41, "Acct-Delay-Time", 'n'},   {42, "Acct-Input-Octets", 'n'},     {43, "Acct-Output-Octets", 'n'},
      {44, "Acct-Session-Id", 't'},   {45, "Acct-Authentic", 'n'},        {46, "Acct-Session-Time", 'n'},
      {47, "Acct-Input-Packets", 'n'}, {48, "Acct-Output-Packets", 'n'},  {49, "Acct-Terminate-Cause", 'n'},
      {50, "Acct-Multi-Session-Id", 't'}, {51, "Acct-Link-Count", 'n'},   {52, "Acct-Input-Gigawords", 'n'},
      {53, "Acct-Output-Gigawords", 'n'}, {55, "Event-Timestamp", 'n'},   {61, "NAS-Port-Type", 'n'},
      {64, "Tunnel-Type", 'h'},       {65, "Tunnel-Medium-Type", 'h'},    {77, "Connect-Info", 't'},
      {79, "EAP-Message", 'u'},       {80, "Message-Authenticator", 'u'}, {81, "Tunnel-Private-Group-Id", 'h'},
      {85, "Acct-Interim-Interval", 'n'}, {95, "NAS-IPv6-Address", '6'},
  };
  // Guards this copy against a row being dropped by accident, which the loop would not notice.
  ASSERT_EQ(std::size(rows), 38u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Bytes d = datagram(2, 1, kReqAuth, attr(static_cast<uint8_t>(r.type), Bytes{0x41, 0x42, 0x43, 0x44}));
    RadiusMsgPtr m(radius_msg_decode(d.data(), d.size()));
    CaptureStdout();
    radius_msg_print(m.get());
    const std::string out = GetCapturedStdout();
    // Takes everything after the attribute's heading line. For the IPv6 row nothing follows, so
    // the result is an empty string.
    const std::string value = out.substr(out.find('\n', out.find("Attribute")) + 1);
    EXPECT_NE(out.find("Attribute " + std::to_string(r.type) + " (" + r.name + ") length=6\n"), std::string::npos);
    // Kinds 'u' and 'h' both end in the hex form, so this test cannot tell them apart.
    const char* want = r.kind == 't' ? "      Value: 'ABCD'\n"
                       : r.kind == 'i' ? "      Value: 65.66.67.68\n"
                       : r.kind == 'n' ? "      Value: 1094861636\n"
                       : r.kind == '6' ? ""
                                       : "      Value: 41 42 43 44\n";
    EXPECT_EQ(value, want);
  }
}

TEST(RadiusMsg, AttributeLookups) {
  auto src = newMsg();
  const Bytes a = bytes("first"), b = bytes("second");
  radius_msg_add_attr(src.get(), 25, a.data(), a.size());
  radius_msg_add_attr(src.get(), 25, b.data(), b.size());
  uint8_t buf[3];
  // The return value is the full value length even though three bytes fit in the buffer. A caller
  // must compare the two to notice truncation; -1 means the attribute is absent.
  EXPECT_EQ(radius_msg_read_attr(src.get(), 25, buf, sizeof buf), 5);
  EXPECT_EQ(Bytes(buf, buf + 3), bytes("fir"));
  EXPECT_EQ(radius_msg_read_attr(src.get(), 24, nullptr, 0), -1);
  const uint8_t* v = nullptr;
  size_t len = 0;
  ASSERT_EQ(radius_msg_find_attr(src.get(), 25, &v, &len, nullptr), 0);
  EXPECT_EQ(Bytes(v, v + len), a);
  // Passing the previous value pointer as the start continues the search after it, while null
  // starts at the front. After the last match the search returns -1.
  ASSERT_EQ(radius_msg_find_attr(src.get(), 25, &v, &len, v), 0);
  EXPECT_EQ(Bytes(v, v + len), b);
  EXPECT_EQ(radius_msg_find_attr(src.get(), 25, &v, &len, v), -1);
  auto dst = newMsg();
  EXPECT_EQ(radius_msg_copy_first(dst.get(), src.get(), 25), 1);
  EXPECT_EQ(radius_msg_copy_first(dst.get(), src.get(), 24), 0);
  ASSERT_EQ(dst->attrCount, 1u);
  EXPECT_EQ(value(dst.get(), 0), a);
  // The last argument is a minimum value length: "first" has 5 bytes and "second" has 6, so one
  // qualifies. Zero lets both through.
  EXPECT_EQ(radius_msg_attr_count(src.get(), 25, 6), 1);
  EXPECT_EQ(radius_msg_attr_count(src.get(), 25, 0), 2);
}

TEST(RadiusMsg, EapMessageSplitAndJoin) {
  auto m = newMsg();
  EXPECT_EQ(radius_msg_take_ext_auth(m.get()), std::nullopt);
  Bytes data(600);
  // The pattern repeats every 256 bytes, which is not the 253-byte chunk size, so chunks joined in
  // the wrong order would not match.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(radius_msg_put_ext_auth(m.get(), data.data(), data.size()), 1);
  ASSERT_EQ(m->attrCount, 3u);
  // 600 bytes split into 253 + 253 + 94: each piece but the last is filled to the attribute limit.
  EXPECT_EQ(radius_msg_attr(m.get(), 0).len, 253u);
  EXPECT_EQ(radius_msg_attr(m.get(), 1).len, 253u);
  EXPECT_EQ(radius_msg_attr(m.get(), 2).len, 94u);
  EXPECT_EQ(radius_msg_take_ext_auth(m.get()), data);
}

TEST(RadiusMsg, VendorSubAttributes) {
  // The vendor number is four big-endian bytes: 0x0137 is 311.
  const Bytes ms = {0, 0, 0x01, 0x37};
  // Each sub-attribute has a type, a length that counts its own two header bytes, and a value. A
  // sub-length of 1 makes stepping on impossible, so the "xy" behind it is out of reach, but the
  // search goes on with the next attribute and finds "ok".
  const Bytes d = datagram(
      2, 1, kReqAuth,
      cat({attr(26, Bytes{0, 0, 0}),                                        // too short to name a vendor
           attr(26, cat({ms, Bytes{7, 1}, Bytes{16, 4, 'x', 'y'}})),          // bad sub-length ends this one
           attr(26, cat({Bytes{0, 0, 0, 9}, Bytes{16, 3, 'c'}})),             // another vendor
           attr(26, cat({ms, Bytes{5, 3, 'a'}, Bytes{16, 4, 'o', 'k'}}))}));
  RadiusMsgPtr m(radius_msg_decode(d.data(), d.size()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(radius_msg_find_vendor(m.get(), 311, 16), bytes("ok"));
  EXPECT_EQ(radius_msg_find_vendor(m.get(), 9, 16), bytes("c"));
  EXPECT_EQ(radius_msg_find_vendor(m.get(), 311, 17), std::nullopt);
}

TEST(RadiusMsg, MsKeyWrapMatchesRfc2548AndUnwraps) {
  // With the length byte added, 15 fills one block exactly and 16 needs a second. Zero still
  // produces a block, and 100 becomes 101 bytes padded to 112.
  for (size_t keyLen : {0u, 1u, 15u, 16u, 32u, 100u}) {
    SCOPED_TRACE(keyLen);
    Bytes key(keyLen);
    for (size_t i = 0; i < keyLen; i++) key[i] = static_cast<uint8_t>(0x30 + i);
    const auto cipher = ms_key_wrap(key.data(), key.size(), 0x8123, kReqAuth.data(), kSecret.data(), kSecret.size());
    ASSERT_TRUE(cipher);
    const Bytes want = rfc2548Wrap(key, 0x8123, kReqAuth, kSecret);
    // The wrap call returns the cipher without the salt, while unwrapping expects the salt in
    // front, as it appears in the attribute.
    EXPECT_EQ(cat({Bytes{0x81, 0x23}, *cipher}), want);
    EXPECT_EQ(ms_key_unwrap(want.data(), want.size(), kReqAuth.data(), kSecret.data(), kSecret.size()), key);
  }
}

TEST(RadiusMsg, MsKeyUnwrapRefusals) {
  // 2 salt bytes and 32 cipher bytes: the key with its length byte is 17 bytes and pads to two
  // blocks.
  const Bytes good = rfc2548Wrap(Bytes(16, 0x42), 0x8001, kReqAuth, kSecret);
  // A plain length byte larger than what follows it: wrap 32 bytes, then claim 40.
  Bytes plainBad{40};
  // The plain text claims 40 key bytes but has 31 after the length byte.
  plainBad.resize(32, 1);
  Bytes lying{0x80, 0x01};
  Bytes prev = cat({kReqAuth, Bytes{0x80, 0x01}});
  // The chaining of rfc2548Wrap is repeated here because that helper writes the true key length
  // and cannot produce this contradiction.
  for (size_t off = 0; off < 32; off += 16) {
    const Bytes b = md5(cat({kSecret, prev}));
    Bytes c;
    for (size_t i = 0; i < 16; i++) c.push_back(plainBad[off + i] ^ b[i]);
    lying = cat({lying, c});
    prev = c;
  }
  struct Case {
    const char* name;
    Bytes value;
    std::string out;
  };
  // The first value is shorter than the salt plus one block. The second leaves 33 cipher bytes,
  // not a multiple of 16. The third has valid sizes, so its error shows only after decryption.
  const Case cases[] = {
      {"17 bytes", Bytes(good.begin(), good.begin() + 17), ""},
      {"cipher of 17", cat({good, Bytes{1}}), "Invalid ms key len 33\n"},
      {"key length past the plain text", lying, "Failed to decrypt MPPE key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStdout();
    EXPECT_EQ(ms_key_unwrap(c.value.data(), c.value.size(), kReqAuth.data(), kSecret.data(), kSecret.size()),
              std::nullopt);
    EXPECT_EQ(GetCapturedStdout(), c.out);
  }
}

TEST(RadiusMsg, MppeKeysRoundTrip) {
  auto req = newMsg(RADIUS_CODE_ACCESS_REQUEST, 1);
  setAuth(req.get(), kReqAuth);
  auto reply = newMsg(RADIUS_CODE_ACCESS_ACCEPT, 1);
  // Different lengths and fill bytes make a swap of the two keys visible.
  const Bytes send(32, 0x11), recv(16, 0x22);
  ASSERT_EQ(radius_msg_put_mppe_keys(reply.get(), kReqAuth.data(), kSecret.data(), kSecret.size(), send.data(),
                                     send.size(), recv.data(), recv.size()),
            1);
  ASSERT_EQ(reply->attrCount, 2u);
  const Bytes s = value(reply.get(), 0), r = value(reply.get(), 1);
  EXPECT_EQ(s[4], 16);
  EXPECT_EQ(r[4], 17);
  // The sub-length leaves out the four vendor bytes. For the 32-byte key the value is 4 + 2 + 2 +
  // 48 = 56 bytes, so this byte is 52.
  EXPECT_EQ(s[5], s.size() - 4);
  EXPECT_TRUE(s[6] & 0x80) << "salt's top bit";
  EXPECT_EQ(s[6], r[6]);
  // The salts differ in their last bit. With equal salts, both keys would be hidden with the same
  // first hash block.
  EXPECT_EQ(s[7] ^ 1, r[7]);
  const auto keys = radius_msg_read_mppe_keys(reply.get(), req.get(), kSecret.data(), kSecret.size());
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->send, send);
  EXPECT_EQ(keys->recv, recv);
  // The keys were hidden with the request authenticator, so without the request they cannot be
  // recovered.
  EXPECT_EQ(radius_msg_read_mppe_keys(reply.get(), nullptr, kSecret.data(), kSecret.size()), std::nullopt);
  // A key too long for one attribute is refused.
  const Bytes huge(240, 1);
  EXPECT_EQ(radius_msg_put_mppe_keys(reply.get(), kReqAuth.data(), kSecret.data(), kSecret.size(), huge.data(),
                                     huge.size(), recv.data(), recv.size()),
            0);
}

TEST(RadiusMsg, LeapKey) {
  auto req = newMsg(RADIUS_CODE_ACCESS_REQUEST, 1);
  setAuth(req.get(), kReqAuth);
  const Bytes key(16, 0x5c);
  const Bytes wrapped = rfc2548Wrap(key, 0x8002, kReqAuth, kSecret);  // 2 + 32 bytes
  ASSERT_EQ(wrapped.size(), 34u);
  auto leapReply = [&](const Bytes& av) {
    // The sub-length counts its own two bytes: the 51-byte value gives 53.
    const Bytes d = datagram(2, 1, kReqAuth, attr(26, cat({Bytes{0, 0, 0, 9, 1, static_cast<uint8_t>(av.size() + 2)}, av})));
    return RadiusMsgPtr(radius_msg_decode(d.data(), d.size()));
  };
  const Bytes good = cat({bytes("leap:session-key="), wrapped});
  ASSERT_EQ(good.size(), 51u);
  auto keys = radius_msg_read_leap_key(leapReply(good).get(), req.get(), kSecret.data(), kSecret.size());
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->recv, key);
  EXPECT_EQ(keys->send, std::nullopt);
  // One byte short still yields a result object, but with no receive key in it. Callers have to
  // test the field as well as the result.
  const Bytes short50(good.begin(), good.end() - 1);
  keys = radius_msg_read_leap_key(leapReply(short50).get(), req.get(), kSecret.data(), kSecret.size());
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->recv, std::nullopt);
  Bytes otherPrefix = good;
  // The prefix comparison is case-sensitive.
  otherPrefix[0] = 'L';
  keys = radius_msg_read_leap_key(leapReply(otherPrefix).get(), req.get(), kSecret.data(), kSecret.size());
  EXPECT_EQ(keys->recv, std::nullopt);
}

TEST(RadiusMsg, TunnelVlan) {
  const Bytes vlanType{0, 0, 0, 13}, medium{0, 0, 0, 6};
  // The first byte of the type and medium values is the tag that groups them; the other three
  // bytes hold the number.
  auto tagged = [](uint8_t tag, Bytes v) {
    v[0] = tag;
    return v;
  };
  struct Case {
    const char* name;
    Bytes attrs;
    int vlan;
  };
  // Type, medium and group are combined per tag. In the group text a first byte of up to 31 is a
  // tag, whereas '4' in "42" is 52 and so belongs to the text. Tag 3 comes first in its case, yet
  // tag 2 wins, so order on the wire does not decide. Nine digits are accepted and ten refused,
  // and VLAN 0 gives -1, the same as no VLAN.
  const Case cases[] = {
      {"untagged", cat({attr(64, vlanType), attr(65, medium), attr(81, bytes("42"))}), 42},
      {"tag 1 with tagged group", cat({attr(64, tagged(1, vlanType)), attr(65, tagged(1, medium)),
                                       attr(81, cat({Bytes{1}, bytes("100")}))}),
       100},
      {"lowest tag wins", cat({attr(64, tagged(3, vlanType)), attr(65, tagged(3, medium)), attr(81, Bytes{3, '3'}),
                               attr(64, tagged(2, vlanType)), attr(65, tagged(2, medium)), attr(81, Bytes{2, '2'})}),
       2},
      {"tag above 31 goes to slot 0", cat({attr(64, tagged(40, vlanType)), attr(65, medium), attr(81, bytes("7"))}),
       7},
      {"not a VLAN tunnel", cat({attr(64, Bytes{0, 0, 0, 3}), attr(65, medium), attr(81, bytes("42"))}), -1},
      {"type of wrong length", cat({attr(64, Bytes{0, 0, 13}), attr(65, medium), attr(81, bytes("42"))}), -1},
      {"group of 10 characters", cat({attr(64, vlanType), attr(65, medium), attr(81, bytes("1234567890"))}), -1},
      {"group of 9 characters", cat({attr(64, vlanType), attr(65, medium), attr(81, bytes("000000012"))}), 12},
      {"VLAN 0", cat({attr(64, vlanType), attr(65, medium), attr(81, bytes("0"))}), -1},
      {"nothing", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes d = datagram(2, 1, kReqAuth, c.attrs);
    RadiusMsgPtr m(radius_msg_decode(d.data(), d.size()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(radius_msg_tunnel_vlan(m.get()), c.vlan);
  }
}

}  // namespace
