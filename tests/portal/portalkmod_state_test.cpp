// The portal module's stand-in without sockets: which datagrams it refuses,
// what it keeps from the ones it takes, and the report it makes for keltocs.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/portalkmod/kmod_state.h"

namespace {

// A frame: the length field, the type, zero flags/sequence/sender, the payload.
std::vector<uint8_t> frame(uint16_t type, std::vector<uint8_t> payload, int lenFieldDelta = 0) {
  std::vector<uint8_t> f(16, 0);
  // lenFieldDelta changes only the number in the length field, not the bytes: a 2-byte payload
  // with -1 gives a field of 17 in a frame of 18.
  const uint32_t len = static_cast<uint32_t>(16 + payload.size() + lenFieldDelta);
  std::memcpy(f.data(), &len, 4);
  std::memcpy(f.data() + 4, &type, 2);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// The last two arguments are the bytes at hand and the size of the datagram they came from.
// Passing the same size twice says that nothing was cut off.
std::string applyBytes(PkmState& s, const std::vector<uint8_t>& f) { return pkmApplyFrame(s, f.data(), f.size(), f.size()); }

TEST(PortalKmodFrames, RefusesWhatDoesNotFitItsType) {
  // 304 bytes is the size type 31 takes, so the frame gets past the length check and the item
  // count is what is refused.
  std::vector<uint8_t> acl(304, 0);
  acl[40] = 17;  // one subnet more than an entry holds
  std::vector<uint8_t> padded = frame(2, {0x50, 0x00});
  padded.resize(20);  // aligned as NLMSG_ALIGN would, while the length field says 18
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "short frame"},
      {"15 bytes", std::vector<uint8_t>(15, 0), "short frame"},
      {"padded", padded, "length field 18 but datagram of 20"},
      {"length field short", frame(2, {0x50, 0x00}, -1), "length field 17 but datagram of 18"},
      {"type 2 with 4 bytes", frame(2, {0x50, 0, 0, 0}), "type 2 takes 2 payload bytes, got 4"},
      {"type 6 short", frame(6, std::vector<uint8_t>(27, 0)), "type 6 takes 28 payload bytes, got 27"},
      {"type 14 is the module's own", frame(14, std::vector<uint8_t>(57, 0)), "unknown type 14"},
      {"type 34", frame(34, {}), "unknown type 34"},
      {"type 0", frame(0, {}), "unknown type 0"},
      {"17 subnets", frame(31, acl), "type 31: item count above 16"},
  };
  for (const auto& c : cases) {
    PkmState s;
    const std::string line = applyBytes(s, c.bytes);
    EXPECT_EQ(line.rfind("refused len=" + std::to_string(c.bytes.size()) + " bytes=", 0), 0u) << c.name << ": " << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << c.name << ": " << line;
    EXPECT_EQ(s.refused, 1u) << c.name;
    // A refused frame still counts as a frame, so the expected state is a fresh one with both
    // counters at 1. Comparing the JSON covers whatever the report shows, not just chosen fields.
    EXPECT_EQ(pkmStateJson(s), pkmStateJson([] {
                PkmState fresh;
                fresh.frames = fresh.refused = 1;
                return fresh;
              }()))
        << c.name << ": a refused frame changed the state";
  }
  PkmState s;
  const std::vector<uint8_t> big(2000, 0);
  // Only 1024 of the 2000 bytes are handed over, as after a read into a smaller buffer. The two
  // sizes differ, and that is reported ahead of the zero length field.
  EXPECT_NE(pkmApplyFrame(s, big.data(), 1024, big.size()).find("over-long frame"), std::string::npos);
}

TEST(PortalKmodFrames, TakesUnalignedFramesAndKeepsTheState) {
  PkmState s;
  // The dump is little-endian: 12000000 is the length 18, 0200 the type, then ten zero bytes, and
  // 5000 is port 0x0050 = 80.
  EXPECT_EQ(applyBytes(s, frame(2, {0x50, 0x00})), "type=2 len=18 bytes=120000000200000000000000000000005000 http-port=80");
  EXPECT_EQ(applyBytes(s, frame(15, {0, 0x11, 0x22, 0x33, 0x44, 0x55})).substr(0, 12), "type=15 len=");
  std::vector<uint8_t> user(28, 0);
  const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
  // The type 6 payload has the MAC at 0, the interface name at 6 and the state at 24. Copying 7
  // characters leaves the name terminated by the zeros already there.
  std::memcpy(user.data(), mac, 6);
  std::memcpy(user.data() + 6, "wlan0.1", 7);
  user[24] = 1;
  applyBytes(s, frame(6, user));
  user[24] = 2;
  applyBytes(s, frame(6, user));  // an update of the same client
  std::vector<uint8_t> bind(92, 0);
  std::memcpy(bind.data(), "Guest", 5);
  std::memcpy(bind.data() + 33, "wlan0.1", 7);
  std::memcpy(bind.data() + 56, "lab", 3);
  applyBytes(s, frame(36, bind));
  std::vector<uint8_t> id(32, 0);
  id[0] = 12;
  // Deleting an id that was not added is reported as absent but is no refusal, so the count below
  // stays 0.
  EXPECT_NE(applyBytes(s, frame(9, id)).find("del-free id=12 (absent)"), std::string::npos);
  EXPECT_EQ(s.refused, 0u);

  cJSON* j = cJSON_Parse(pkmStateJson(s).c_str());
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(cJSON_GetObjectItem(j, "httpPort")->valuedouble, 80);
  EXPECT_STREQ(cJSON_GetObjectItem(j, "devMac")->valuestring, "00:11:22:33:44:55");
  const cJSON* clients = cJSON_GetObjectItem(j, "clients");
  ASSERT_EQ(cJSON_GetArraySize(clients), 1);
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(clients, 0), "mac")->valuestring, "02:00:00:00:00:09");
  // State 2 in a list of one shows that the second type 6 frame overwrote the entry of the same
  // MAC.
  EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(clients, 0), "state")->valuedouble, 2);
  const cJSON* b = cJSON_GetArrayItem(cJSON_GetObjectItem(j, "bindings"), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(cJSON_GetObjectItem(b, "entry")->valuestring, "lab");
  EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(j, "keltocsPid")));
  cJSON_Delete(j);
}

TEST(PortalKmodFrames, WaitReportLayout) {
  const PkmMac mac = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  const std::string ssid(32, 's');
  const std::string f = pkmWaitFrame(mac, "abcdefghijklmnop", ssid, 1);
  // 16 header + 6 MAC + 17 interface name + 33 SSID + 1 last byte = 73, which is the 0x49 in the
  // length field; 0x0e is type 14.
  ASSERT_EQ(f.size(), 73u);
  EXPECT_EQ(f.substr(0, 6), std::string("\x49\0\0\0\x0e\0", 6));
  EXPECT_EQ(f.substr(16, 6), std::string("\x02\xaa\xbb\xcc\xdd\xee"));
  EXPECT_EQ(f.substr(22, 17), std::string("abcdefghijklmnop\0", 17));  // always terminated
  EXPECT_EQ(f.substr(39, 33), ssid + std::string(1, '\0'));
  EXPECT_EQ(f[72], '\x01');
  // One character more than fits gives an empty string, not a cut name: 17 where 16 fit, then 33
  // where 32 fit.
  EXPECT_EQ(pkmWaitFrame(mac, "abcdefghijklmnopq", "s", 0), "");
  EXPECT_EQ(pkmWaitFrame(mac, "wlan0", std::string(33, 's'), 0), "");
}

}  // namespace
