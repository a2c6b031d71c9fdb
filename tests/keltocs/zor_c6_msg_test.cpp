// The controller messages: envelope, golden texts of the fixed messages, the
// discovery and inform builders against a scripted registry, the frames.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_bio.h"
#include "keltocs/zor_msg.h"
#include "tests/keltocs/zor_c6_fake_ops.h"

namespace {

using c6test::fakeOps;

// Gives a session what the builders and the frame writer take from it: its own MAC, the local
// address sent as ip, and an allocated packet buffer. multiRadio 0 leaves out the second radio's
// reads and members.
void setUp(ZorSession& s, int multiRadio = 1) {
  s.ownMac = {0x02, 0x00, 0x5e, 0x0a, 0xbc, 0x01};
  s.localAddr.sin_family = AF_INET;
  inet_pton(AF_INET, "192.168.0.254", &s.localAddr.sin_addr);
  s.multiRadio = multiRadio;
  s.pktBuf.data.reset(new uint8_t[kZorPktBufSize]);
  s.pktBuf.cap = kZorPktBufSize;
}

std::string print(const cJSON* j) {
  ZorJsonText t(j ? cJSON_Print(j) : nullptr);
  return t ? t.get() : "none";
}

// Names come in document order, so comparing the lists checks places as well as presence. A
// document without a body gives an empty list.
std::vector<std::string> bodyNames(const cJSON* doc) {
  std::vector<std::string> out;
  const cJSON* m = nullptr;
  cJSON_ArrayForEach(m, cJSON_GetObjectItem(doc, "body")) out.emplace_back(m->string);
  return out;
}

// The start shared by the golden texts, up to where the type follows. Tabs and line breaks are
// those of cJSON_Print, so a change in formatting alone breaks the comparison too.
const char* const kHeader3 =
    "{\n\t\"header\":\t{\n\t\t\"version\":\t\"MORVANE ZOR ver 1.0.0\",\n\t\t\"mac\":\t\"02:00:5e:0a:bc:01\",\n";

TEST(ZorC6Msg, FixedMessagesPrintAsTheGoldenTexts) {
  c6test::TempLog log;
  c6test::fakeRegistryUp();
  fakeOps().replies[56] = R"({"configVersion":74565})";  // 0x12345: 0x2345 goes out
  ZorSession s;
  setUp(s);
  const std::string h = kHeader3;
  struct Case {
    const char* what;
    // Each call hands over a document that the loop frees. Builders that keep their result in
    // s.adoptJs therefore need a duplicate, or the session and the loop would both free the same
    // one.
    std::function<cJSON*()> build;
    std::string golden;
  } cases[] = {
      {"adopting inform", [&] { return ZOR_build_adopting_inform_js(&s); },
       h + "\t\t\"type\":\t3,\n\t\t\"error\":\t0\n\t},\n\t\"body\":\t{\n\t}\n}"},
      {"set response with the largest sequence id",
       [&] { return ZOR_build_mngr_set_rsp_js(&s, -1, 4294967295u); },
       h + "\t\t\"type\":\t8192,\n\t\t\"error\":\t0\n\t},\n\t\"body\":\t{\n\t\t\"sequenceId\":\t4294967295,\n"
           "\t\t\"errcode\":\t-1\n\t}\n}"},
      {"upgrade response", [&] { return ZOR_build_mngr_upgrade_rsp_js(&s, 3); },
       h + "\t\t\"type\":\t65536,\n\t\t\"error\":\t0\n\t},\n\t\"body\":\t{\n\t\t\"errcode\":\t3\n\t}\n}"},
      {"adopt key with a key",
       [&] {
         // The line end is part of the key and must survive as an escape. The configVersion in
         // both key messages is 0x2345, which is 9029.
         EXPECT_EQ(ZOR_build_adopting_key_js(&s, "success", ZOR_MSG_ADOPTING_KEY, "QUJD\n"), 0);
         return cJSON_Duplicate(s.adoptJs.get(), true);
       },
       h + "\t\t\"type\":\t32,\n\t\t\"error\":\t0\n\t},\n\t\"body\":\t{\n\t\t\"configVersion\":\t9029,\n"
           "\t\t\"key\":\t\"QUJD\\n\"\n\t}\n}"},
      {"adopt key refused: error 1, no key, the version all the same",
       [&] {
         EXPECT_EQ(ZOR_build_adopting_key_js(&s, "fail", ZOR_MSG_ADOPTING_KEY, nullptr), 0);
         return cJSON_Duplicate(s.adoptJs.get(), true);
       },
       h + "\t\t\"type\":\t32,\n\t\t\"error\":\t1\n\t},\n\t\"body\":\t{\n\t\t\"configVersion\":\t9029\n\t}\n}"},
      {"adoption configuration answer",
       [&] {
         EXPECT_EQ(ZOR_build_adopting_config_js(&s, 0, ZOR_MSG_CONFIG_RSP), 0);
         return cJSON_Duplicate(s.adoptJs.get(), true);
       },
       h + "\t\t\"type\":\t8192,\n\t\t\"error\":\t0\n\t},\n\t\"body\":\t{\n\t\t\"errcode\":\t0\n\t}\n}"},
      {"portal request of a waiting client",
       [&] {
         // The client record is read by offset: the MAC from byte 0, the ssid from byte 23, the
         // radio number at byte 56.
         uint8_t waiting[80] = {0xaa, 0xbb, 0x0c, 0x0d, 0x0e, 0xff};
         // Nine characters are copied without a terminator; the zero that ends the name is the
         // array's own initial value at offset 23 + 9 = 32. The quote inside the name checks the
         // escaping.
         std::memcpy(waiting + 23, "guest\"net", 9);
         waiting[56] = 1;
         return ZOR_build_mngr_portal_req_js(&s, waiting);
       },
       h + "\t\t\"type\":\t64,\n\t\t\"error\":\t0\n\t},\n\t\"body\":\t{\n\t\t\"queryInfos\":\t[{\n"
           "\t\t\t\t\"clientMac\":\t\"aa:bb:0c:0d:0e:ff\",\n\t\t\t\t\"ssid\":\t\"guest\\\"net\",\n"
           "\t\t\t\t\"radioId\":\t1\n\t\t\t}]\n\t}\n}"},
  };
  for (const Case& c : cases) {
    ZorJson doc(c.build());
    EXPECT_EQ(print(doc.get()), c.golden) << c.what;
  }
  EXPECT_EQ(ZOR_build_mngr_portal_req_js(&s, nullptr), nullptr);
  EXPECT_EQ(ZOR_build_adopting_inform_js(nullptr), nullptr);
  EXPECT_NE(log.take().find("invalid parameters: sess = "), std::string::npos);
  // The underscored form gives the printed text instead of a document, and it must match the
  // golden text byte for byte.
  ZorJsonText text(_build_adopting_inform_js(&s));
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text.get()), cases[0].golden);
}

TEST(ZorC6Msg, EnvelopeReplaceKeepsThePlaceAndSettersChangeOnlyTheirType) {
  c6test::TempLog log;
  // header and body will point into the tree that root owns, so they are not freed on their own.
  cJSON* header = nullptr;
  cJSON* body = nullptr;
  ZorJson root(ZOR_cJSON_create(&header, &body));
  ASSERT_TRUE(root);
  EXPECT_EQ(print(root.get()), "{\n\t\"header\":\t{\n\t},\n\t\"body\":\t{\n\t}\n}");
  cJSON* r = root.get();
  // Once appended, an item belongs to the document, so the new numbers need no owner here. The
  // order a, b, c is what the replacement below must not disturb.
  for (const char* n : {"a", "b", "c"}) ASSERT_NE(ZOR_cJSON_append_body(&r, n, cJSON_CreateNumber(1)), nullptr);
  ASSERT_NE(ZOR_cJSON_replace_body(&r, "b", cJSON_CreateString("new")), nullptr);
  EXPECT_EQ(bodyNames(root.get()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_STREQ(cJSON_GetObjectItem(body, "b")->valuestring, "new");
  // A member that is not there: the item stays the caller's (ASan sees a leak or a double free).
  ZorJson stray(cJSON_CreateNumber(2));
  EXPECT_EQ(ZOR_cJSON_replace_body(&r, "zz", stray.get()), nullptr);
  EXPECT_EQ(ZOR_cJSON_replace_body(nullptr, "a", stray.get()), nullptr);
  EXPECT_NE(log.take().find("root=00000000, name="), std::string::npos);
  EXPECT_EQ(ZOR_cJSON_append_body(&r, nullptr, stray.get()), nullptr);
  ZorJson noBody(cJSON_CreateObject());
  cJSON* nb = noBody.get();
  EXPECT_EQ(ZOR_cJSON_append_body(&nb, "a", stray.get()), nullptr);

  ZorJson num(cJSON_CreateNumber(0)), str(cJSON_CreateString("WIFI0"));
  // cJSON keeps a number both as an integer and as a double, and both have to change, or readers
  // of the two fields would disagree.
  EXPECT_EQ(ZOR_cJSON_set_number(num.get(), 1), num.get());
  EXPECT_EQ(num->valueint, 1);
  EXPECT_EQ(num->valuedouble, 1.0);
  EXPECT_EQ(ZOR_cJSON_set_number(str.get(), 1), nullptr);
  // The new text is longer than WIFI0, so it cannot simply be written over the old one, yet the
  // item itself must stay the same node.
  EXPECT_EQ(ZOR_cJSON_set_string(str.get(), "a much longer interface name"), str.get());
  EXPECT_STREQ(str->valuestring, "a much longer interface name");
  EXPECT_EQ(ZOR_cJSON_set_string(num.get(), "LAN"), nullptr);
  EXPECT_STREQ(cJSON_GetStringValue(str.get()), "a much longer interface name");
}

TEST(ZorC6Msg, DiscoveryBuildRefreshAndItsFailures) {
  c6test::TempLog log;
  c6test::fakeRegistryUp();
  ZorSession s;
  setUp(s);
  ASSERT_EQ(ZOR_build_disc_js(&s, 0), 0);
  EXPECT_EQ(fakeOps().calls, (std::vector<std::string>{R"(get 36 {"mac":"02-00-5e-0a-bc-01"})",
                                                       R"(get 37 {"mac":"02-00-5e-0a-bc-01"})"}));
  // Kept as a bare pointer into the document: finding the same pointer after the refresh shows
  // that the header was left in place.
  const cJSON* header = cJSON_GetObjectItem(s.discJs.get(), "header");
  EXPECT_EQ(cJSON_GetObjectItem(header, "type")->valueint, ZOR_MSG_DISC);
  EXPECT_EQ(bodyNames(s.discJs.get()), (std::vector<std::string>{"deviceInfo", "deviceMisc"}));
  const auto infoText = [&] {
    ZorJsonText t(cJSON_PrintUnformatted(cJSON_GetObjectItem(cJSON_GetObjectItem(s.discJs.get(), "body"), "deviceInfo")));
    return std::string(t.get());
  };
  EXPECT_EQ(infoText(), R"({"name":"ap","model":"AP-2200","ip":"192.168.0.254","mask":"255.255.255.0"})");

  // A refresh: new values under the same header, in the same order.
  inet_pton(AF_INET, "10.0.0.7", &s.localAddr.sin_addr);
  // This reply has no name, and the refreshed deviceInfo has none either: the old object is
  // replaced whole, not merged, and ip and mask are added after the registry's members again.
  fakeOps().replies[36] = R"({"model":"AP-2300","upTime":5})";
  ASSERT_EQ(ZOR_build_disc_js(&s, 1), 0);
  EXPECT_EQ(cJSON_GetObjectItem(s.discJs.get(), "header"), header);
  EXPECT_EQ(bodyNames(s.discJs.get()), (std::vector<std::string>{"deviceInfo", "deviceMisc"}));
  EXPECT_EQ(infoText(), R"({"model":"AP-2300","upTime":5,"ip":"10.0.0.7","mask":"255.255.255.0"})");
  EXPECT_EQ(log.take(), "");

  struct Fail {
    const char* what;
    int op;
    std::string reply;
    const char* logged;
  } fails[] = {
      {"device info not read", 36, "", "ZOR_op_handler() deviceInfo fail."},
      {"device misc not read", 37, "", "ZOR_op_handler() deviceMisc fail."},
      {"no model", 36, R"({"name":"ap"})", "Get device info fail."},
      {"empty model", 36, R"({"model":""})", "Get device info fail."},
      {"model not a text", 36, R"({"model":7})", "Get device info fail."},
  };
  // The kept document says AP-2300, while the registry set up again below answers AP-2200. A build
  // that stored the device info before failing on the misc read would therefore change this text.
  const std::string kept = print(s.discJs.get());
  for (const Fail& f : fails) {
    // Setting the registry up again restores the good replies, so each case has just its one bad
    // read.
    c6test::fakeRegistryUp();
    fakeOps().replies[f.op] = f.reply;
    // Both modes must leave the old document alone: a full build may not drop it before the new
    // one is complete.
    for (int refresh : {1, 0}) {
      EXPECT_EQ(ZOR_build_disc_js(&s, refresh), -1) << f.what;
      EXPECT_EQ(print(s.discJs.get()), kept) << f.what;
      EXPECT_NE(log.take().find(f.logged), std::string::npos) << f.what;
    }
  }
  ZorSession fresh;
  setUp(fresh);
  c6test::fakeRegistryUp();
  EXPECT_EQ(ZOR_build_disc_js(&fresh, 1), -1);
  EXPECT_NE(log.take().find("SESS_DISC_JS(sess) is null."), std::string::npos);
}

TEST(ZorC6Msg, InformBodyOrderAndReadsWithAndWithoutTheSecondRadio) {
  c6test::TempLog log;
  // Left without its closing brace, so that each expected call either closes it at once or adds
  // the interface first.
  const std::string P = R"({"mac":"02-00-5e-0a-bc-01")";
  struct Case {
    int multi;
    // Body order and read order differ. Operation 42 is read after the LAN, log and user reads,
    // yet ssidStats stands right behind each radio's settings. Operation 31 is read but adds no
    // member to the body.
    std::vector<std::string> body, calls;
  } cases[] = {
      {1,
       {"deviceInfo", "clients", "portalAuthClients", "radioTraffic_2G", "wSettings_2G", "ssidStats_2G",
        "radioTraffic_5G", "wSettings_5G", "ssidStats_5G", "lanTraffic", "systemLog", "authedUsers", "rogueApList",
        "trustApList"},
       {"get 36 " + P + "}", "get 43 " + P + "}", "get 44 " + P + "}", "get 41 " + P + R"(,"interface":"WIFI0"})",
        "get 38 " + P + R"(,"interface":"WIFI0"})", "get 41 " + P + R"(,"interface":"WIFI1"})",
        "get 38 " + P + R"(,"interface":"WIFI1"})", "get 41 " + P + R"(,"interface":"LAN"})",
        "get 46 " + P + R"(,"interface":"LAN"})", "get 18 " + P + R"(,"interface":"LAN"})", R"(get 42 {"radioId":0})",
        R"(get 42 {"radioId":1})", "get 31", "get 32", "get 33"}},
      {0,
       {"deviceInfo", "clients", "portalAuthClients", "radioTraffic_2G", "wSettings_2G", "ssidStats_2G", "lanTraffic",
        "systemLog", "authedUsers", "rogueApList", "trustApList"},
       {"get 36 " + P + "}", "get 43 " + P + "}", "get 44 " + P + "}", "get 41 " + P + R"(,"interface":"WIFI0"})",
        "get 38 " + P + R"(,"interface":"WIFI0"})", "get 41 " + P + R"(,"interface":"LAN"})",
        "get 46 " + P + R"(,"interface":"LAN"})", "get 18 " + P + R"(,"interface":"LAN"})", R"(get 42 {"radioId":0})",
        "get 31", "get 32", "get 33"}},
  };
  for (const Case& c : cases) {
    c6test::fakeRegistryUp();
    ZorSession s;
  setUp(s, c.multi);
    ASSERT_EQ(ZOR_build_mngr_inform_js(&s, "success", ZOR_MSG_INFORM, 0), 0);
    EXPECT_EQ(bodyNames(s.informJs.get()), c.body) << c.multi;
    // The items count too: operations 46 and 18 are asked with the LAN interface of the read
    // before them, while 42 gets a radio number and no MAC.
    EXPECT_EQ(fakeOps().calls, c.calls) << c.multi;
    const cJSON* info = cJSON_GetObjectItem(cJSON_GetObjectItem(s.informJs.get(), "body"), "deviceInfo");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(info, "ip")), "192.168.0.254");
    // Unlike the discovery message, the inform gives the ip without a mask.
    EXPECT_EQ(cJSON_GetObjectItem(info, "mask"), nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetObjectItem(s.informJs.get(), "header"), "type")->valueint, 256);
  }
  EXPECT_EQ(log.take(), "");
}

TEST(ZorC6Msg, InformRefreshKeepsPlacesAndAFailedReadKeepsTheDocument) {
  c6test::TempLog log;
  c6test::fakeRegistryUp();
  ZorSession s;
  setUp(s);
  ASSERT_EQ(ZOR_build_mngr_inform_js(&s, "success", ZOR_MSG_INFORM, 0), 0);
  const std::vector<std::string> order = bodyNames(s.informJs.get());
  const cJSON* header = cJSON_GetObjectItem(s.informJs.get(), "header");
  fakeOps().replies[32] = R"([{"bssid":"00:11:22:33:44:55"}])";
  ASSERT_EQ(ZOR_build_mngr_inform_js(&s, "success", ZOR_MSG_INFORM, 1), 0);
  EXPECT_EQ(bodyNames(s.informJs.get()), order);
  EXPECT_EQ(cJSON_GetObjectItem(s.informJs.get(), "header"), header);
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(cJSON_GetObjectItem(s.informJs.get(), "body"), "rogueApList")), 1);
  EXPECT_EQ(log.take(), "");

  struct Fail {
    int op;
    const char* logged;
  } fails[] = {{36, "ZOR_op_handler() fail."}, {43, "ZOR_op_handler() fail."}, {38, "ZOR_op_handler() fail."},
               {42, "ZOR_op_handler() fail."}, {46, "ZOR_op_handler() get sysLog fail."},
               {18, "ZOR_op_handler() get portal authed user list fail."}, {33, "ZOR_op_handler() fail."}};
  // Operation 33 is the last read of a build, so its case shows that even a nearly finished
  // refresh leaves no trace in the document.
  const std::string kept = print(s.informJs.get());
  for (const Fail& f : fails) {
    c6test::fakeRegistryUp();
    fakeOps().replies[f.op] = "";
    EXPECT_EQ(ZOR_build_mngr_inform_js(&s, "success", ZOR_MSG_INFORM, 1), -1) << f.op;
    EXPECT_EQ(print(s.informJs.get()), kept) << f.op;
    EXPECT_NE(log.take().find(f.logged), std::string::npos) << f.op;
  }
  // Carried elements are counted by name and not by session, so they are cleared before another
  // session is tried.
  zor_carry_clear();
  ZorSession none;
  setUp(none);
  c6test::fakeRegistryUp();
  EXPECT_EQ(ZOR_build_mngr_inform_js(&none, "success", ZOR_MSG_INFORM, 1), -1);
  EXPECT_NE(log.take().find("SESS_MNGR_SND_JS(sess) is null."), std::string::npos);
  zor_carry_clear();
}

TEST(ZorC6Msg, RogueScanPacing) {
  c6test::TempLog log;
  c6test::fakeRegistryUp();
  ZorSession s;
  setUp(s, 0);
  const std::string on = R"({"rogueApGlobal":{"enable":true}})";
  // Informs in turn: the detection switch's reply, and whether a scan must start.
  struct Step {
    // While the switch stays on, a scan starts at the first inform and again seven informs later:
    // counting from 0, at steps 1 and 8. An inform with the switch off resets this, so step 11
    // scans at once instead of waiting until 15.
    std::string rogue;
    bool scan;
  } steps[] = {
      {R"({"rogueApGlobal":{"enable":false}})", false},  // resets the countdown
      {on, true}, {on, false}, {on, false}, {on, false}, {on, false}, {on, false}, {on, false}, {on, true}, {on, false},
      {R"({"rogueApGlobal":{"enable":1}})", false},      // only JSON true is on
      {on, true},
      {"", false},                                        // an unread switch is off
      {on, true},
      {R"({"other":true})", false},
      {on, true},
  };
  int n = 0;
  for (const Step& st : steps) {
    fakeOps().replies[31] = st.rogue;
    fakeOps().calls.clear();
    // The first step builds and the later ones refresh. An unread switch does not fail the inform,
    // unlike the failed reads tested above.
    ASSERT_EQ(ZOR_build_mngr_inform_js(&s, "success", ZOR_MSG_INFORM, s.informJs ? 1 : 0), 0) << n;
    bool scanned = false;
    // Starting a scan shows up as a call to the set side of operation 35.
    for (const std::string& c : fakeOps().calls) scanned = scanned || c == "set 35";
    EXPECT_EQ(scanned, st.scan) << "inform " << n;
    ++n;
  }
  zor_carry_clear();
}

// Sends one inform over a socket pair through the filter; gives the frame's text.
std::string sendInform(ZorSession& s, int peer, int* result) {
  *result = _managed_writeInformReq(&s, 5);
  if (*result != 0) return "";
  // The reading end gets the same key as the sender's filter. The length word passes through the
  // filter as well, so it is read from here and not from the socket itself.
  ZorBioPtr in(BIO_new_zor(peer, s.sessionKey.data(), 16));
  unsigned char len[4];
  if (ZOR_BIO_read_until(in.get(), len, 4) != 4) return "";
  const uint32_t n = (uint32_t{len[0]} << 24) | (uint32_t{len[1]} << 16) | (uint32_t{len[2]} << 8) | len[3];
  // n counts the zero that ends the text, so the returned string has that zero as its last
  // character.
  std::string text(n, '\0');
  if (ZOR_BIO_read_until(in.get(), text.data(), static_cast<int>(n)) != static_cast<int>(n)) return "";
  return text;
}

TEST(ZorC6Msg, UndeliveredLogLinesAndUsersComeInTheNextInform) {
  c6test::TempLog log;
  c6test::fakeRegistryUp();
  // Elements left over from other tests would join the first inform and spoil the counts.
  zor_carry_clear();
  _init_sig();  // as keltocs: a write to the closed peer fails instead of ending the process
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  ZorFd peer(sv[1]);
  ZorSession s;
  setUp(s);
  s.sessionKey = {1, 2, 3};
  s.mngrFd.reset(sv[0]);
  s.mngrBio.reset(BIO_new_zor(sv[0], s.sessionKey.data(), 16));

  // The build fails after the log and users were fetched: kept.
  fakeOps().replies[46] = R"([{"logContent":"one"}])";
  fakeOps().replies[18] = R"([{"clientMac":"u1"}])";
  // Operation 33 is read after 46 and 18, so the build ends when log and users have already been
  // taken from the registry and could not be fetched again.
  fakeOps().replies[33] = "";
  int r = 0;
  EXPECT_EQ(sendInform(s, peer.get(), &r), "");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(zor_carry_count("systemLog"), 1);
  EXPECT_EQ(zor_carry_count("authedUsers"), 1);
  // The next one carries old and new, oldest first, and a send clears them.
  fakeOps().replies[33] = "[]";
  fakeOps().replies[46] = R"([{"logContent":"two"}])";
  // No new users this time, so the u1 found in the message can only come from the carry.
  fakeOps().replies[18] = "[]";
  const std::string text = sendInform(s, peer.get(), &r);
  ASSERT_EQ(r, 0);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\0');
  ZorJson doc(cJSON_Parse(text.c_str()));
  const cJSON* body = cJSON_GetObjectItem(doc.get(), "body");
  ZorJsonText logs(cJSON_PrintUnformatted(cJSON_GetObjectItem(body, "systemLog")));
  ZorJsonText users(cJSON_PrintUnformatted(cJSON_GetObjectItem(body, "authedUsers")));
  EXPECT_STREQ(logs.get(), R"([{"logContent":"one"},{"logContent":"two"}])");
  EXPECT_STREQ(users.get(), R"([{"clientMac":"u1"}])");
  EXPECT_EQ(zor_carry_count("systemLog"), 0);
  EXPECT_EQ(zor_carry_count("authedUsers"), 0);

  // A send that fails keeps them too; more than 1024 drop the oldest, logged.
  log.take();
  std::string many = "[";
  // Gives the array 0 to 999. Each element is its own index, so the first one left later tells how
  // many were dropped.
  for (int i = 0; i < 1000; ++i) many += (i ? "," : "") + std::to_string(i);
  fakeOps().replies[46] = many + "]";
  peer.reset();
  EXPECT_EQ(_managed_writeInformReq(&s, 1), -1);
  EXPECT_EQ(zor_carry_count("systemLog"), 1000);
  // The scripted reply still holds the same elements, so 1000 carried and 1000 new make 2000, of
  // which 1024 stay.
  EXPECT_EQ(ZOR_build_mngr_inform_js(&s, "success", ZOR_MSG_INFORM, 1), 0);
  EXPECT_EQ(zor_carry_count("systemLog"), kZorCarryMax);
  const cJSON* kept = cJSON_GetObjectItem(cJSON_GetObjectItem(s.informJs.get(), "body"), "systemLog");
  // 2000 - 1024 = 976 elements go from the front, so the first one left has the value 976, the
  // number in the log line as well.
  EXPECT_EQ(cJSON_GetArrayItem(kept, 0)->valueint, 1000 * 2 - kZorCarryMax);
  EXPECT_NE(log.take().find("976 undelivered systemLog elements dropped."), std::string::npos);
  EXPECT_EQ(_managed_writeInformReq(nullptr, 1), -1);
  EXPECT_EQ(_managed_writeInformReq(&s, -1), -1);
  EXPECT_NE(log.take().find("invalid parameters, sess = "), std::string::npos);
  zor_carry_clear();
}

TEST(ZorC6Msg, FramesCountTheZeroOnlyOnTheManagedConnection) {
  ZorSession s;
  setUp(s);
  const std::string text(100, 'x');
  struct Case {
    bool nul;
    // The count in the length word. The return value is four more, as it includes the word itself:
    // 105 for a count of 101, 104 for a count of 100.
    uint32_t word;
  } cases[] = {{true, 101}, {false, 100}};
  for (const Case& c : cases) {
    ASSERT_EQ(zor_frame_put(&s.pktBuf, text.c_str(), c.nul), static_cast<int>(c.word + 4));
    const uint8_t* d = s.pktBuf.data.get();
    EXPECT_EQ((uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3], c.word);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 4), 100), text);
    if (c.nul) {
      EXPECT_EQ(d[104], 0);
    }
  }
  // Too long by one byte: refused, the buffer as it was.
  ZorPktBuf small;
  // Room for the word and the 100 characters but not for the zero: 4 + 100 + 1 = 105 is refused,
  // while the same text without the zero fills the buffer exactly.
  small.data.reset(new uint8_t[104]);
  small.cap = 104;
  // A length that no call here would give, so a refused frame that touched it would show.
  small.len = 7;
  EXPECT_EQ(zor_frame_put(&small, text.c_str(), true), -1);
  EXPECT_EQ(small.len, 7);
  EXPECT_EQ(zor_frame_put(&small, text.c_str(), false), 104);
}

TEST(ZorC6Msg, SequenceIdsReadAsUnsigned32) {
  struct Case {
    const char* json;
    // Negative numbers wrap, so -1 reads as 4294967295, and a fraction is cut off. Text, null and
    // a number far out of range give 0, which a caller cannot tell from a real id of 0.
    uint32_t want;
  } cases[] = {{"0", 0},          {"7", 7},          {"2147483647", 2147483647u}, {"2147483648", 2147483648u},
               {"4294967295", 4294967295u}, {"-1", 4294967295u}, {"12.9", 12},       {"\"5\"", 0},
               {"1e300", 0},     {"null", 0}};
  for (const Case& c : cases) {
    ZorJson j(cJSON_Parse(c.json));
    EXPECT_EQ(zor_sequence_id(j.get()), c.want) << c.json;
  }
}

TEST(ZorC6Msg, HexPrint) {
  uint8_t bytes[17];
  // Multiples of 15 run from 00 to e1 over the first sixteen bytes, and the seventeenth is 16 * 15
  // = 240, or f0. That one extra byte shows where a row breaks.
  for (int i = 0; i < 17; ++i) bytes[i] = static_cast<uint8_t>(i * 15);
  testing::internal::CaptureStdout();
  zor_print_hex(bytes, 17);
  zor_print_hex(bytes, 0);
  zor_print_hex(nullptr, 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n000f1e2d3c4b5a69788796a5b4c3d2e1\nf0\n");
}

}  // namespace
