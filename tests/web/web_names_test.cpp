// The web server's name table and the typing of request parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/webserver/web_names.h"

namespace {

// Checks the path from a table row to a parameter block: parseNameTable turns text into a
// NameTable, whose NameDef entries tell buildParams which request fields to accept and how to type
// them, and the IMI getters read the block back. Both functions return false with a readable
// reason, which the tests compare word for word. The text here mixes a comment line, an empty
// line, a trailing comment and repeated blanks, none of which may become an entry or a parameter.
TEST(WebNameTable, ReadsNamesProcessesAndTypedParameters) {
  web::NameTable t;
  std::string error;
  ASSERT_TRUE(web::parseNameTable("# comment\n\nimi_A core a:int b:uint  # trailing\n"
                                  "imi_B   mzsyslogd\nimi_C keltocs s:str\n",
                                  t, error))
      << error;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at("imi_A").proc, IMI_PROC_CORE);
  ASSERT_EQ(t.at("imi_A").params.size(), 2u);
  EXPECT_EQ(t.at("imi_A").params[1].type, web::ParamType::Uint);
  EXPECT_EQ(t.at("imi_B").proc, IMI_PROC_SYSLOG);
  EXPECT_TRUE(t.at("imi_B").params.empty());
}

// The line number counts from 1, and an error stops the parse with a message about that line.
TEST(WebNameTable, BadLinesAreNamedAndLeaveTheTableAlone) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"imi_A\n", "line 1: imi_A has no process"},
      {"imi_A core\nimi_B nowhere\n", "line 2: unknown process \"nowhere\""},
      {"imi_A core x\n", "line 1: parameter x needs a type: int, uint, str, jumbo, file, mac or record"},
      {"imi_A core x:float\n", "line 1: parameter x needs a type: int, uint, str, jumbo, file, mac or record"},
      {"imi_A core x:int x:str\n", "line 1: parameter x given twice"},
      {"imi_A core\nimi_A core\n", "line 2: imi_A is listed twice"},
      {"imi/../x core\n", "line 1: bad name \"imi/../x\""},
      {"imi_A core :int\n", "line 1: bad parameter \":int\""},
      {"imi_A core f:file g:file\n", "line 1: imi_A takes one file at most"},
  };
  for (const auto& c : cases) {
    web::NameTable t{{"kept", {"kept", 2, {}}}};
    std::string error;
    EXPECT_FALSE(web::parseNameTable(c.text, t, error)) << c.text;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(t.size(), 1u);
  }
}

TEST(WebNameTable, TheShippedTableLoads) {
  web::NameTable t;
  std::string error;
  ASSERT_TRUE(web::loadNameTable(WEB_NAMES_FILE, t, error)) << error;
  // Asserted, because at() on a missing name would throw.
  ASSERT_TRUE(t.count("imi_HttpLedGreenSet"));
  EXPECT_EQ(t.at("imi_HttpLedGreenSet").params.at(0).name, "enable");
  EXPECT_FALSE(web::loadNameTable("/nonexistent/web_names.tab", t, error));
  EXPECT_EQ(error, "cannot read /nonexistent/web_names.tab");
}

TEST(WebParams, TypedValuesReachTheBlock) {
  const web::NameDef def{"imi_X", 2, {{"i", web::ParamType::Int}, {"u", web::ParamType::Uint}, {"s", web::ParamType::Str}}};
  imi_param_t p;
  std::string error;
  // Takes the lowest int and the highest unsigned value, so a parser that went through the wrong
  // signedness would fail. The blank and the & arrive unchanged.
  ASSERT_TRUE(web::buildParams(def, {{"i", "-2147483648"}, {"u", "4294967295"}, {"s", "a b&c"}}, p, error)) << error;
  int32_t i = 0;
  uint32_t u = 0;
  char s[16] = {};
  EXPECT_EQ(imi_param_get_int(&p, "i", &i), 0);
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_EQ(imi_param_get_uint(&p, "u", &u), 0);
  EXPECT_EQ(u, UINT32_MAX);
  EXPECT_EQ(imi_param_get_str(&p, "s", s, sizeof s), 0);
  EXPECT_STREQ(s, "a b&c");
  // The same block is used again and the earlier "i" is gone, so buildParams starts from an empty
  // block and not from what the caller's block held.
  ASSERT_TRUE(web::buildParams(def, {}, p, error));
  EXPECT_EQ(imi_param_get_int(&p, "i", &i), -1) << "an absent parameter stays absent";
}

// Numbers must be plain decimal from the first to the last character: 1x and 0x10 fail although
// they begin with digits, and 2147483648 is one past the highest int. Text may have 511
// characters, so 512 is the first length refused.
TEST(WebParams, BadValuesAreRefusedWithAReason) {
  const web::NameDef def{"imi_X", 2, {{"i", web::ParamType::Int}, {"u", web::ParamType::Uint}, {"s", web::ParamType::Str},
                                      {"file", web::ParamType::File}}};
  struct Case {
    // A multimap keeps both values of a repeated field; a plain map would drop one and hide the
    // repetition.
    std::multimap<std::string, std::string> given;
    const char* error;
  } cases[] = {
      {{{"i", "2147483648"}}, "parameter i needs a whole number from -2147483648 to 2147483647"},
      {{{"i", "1x"}}, "parameter i needs a whole number from -2147483648 to 2147483647"},
      {{{"i", ""}}, "parameter i needs a whole number from -2147483648 to 2147483647"},
      {{{"i", "0x10"}}, "parameter i needs a whole number from -2147483648 to 2147483647"},
      {{{"u", "-1"}}, "parameter u needs a whole number from 0 to 4294967295"},
      {{{"s", std::string("a\0b", 3)}}, "parameter s needs a text of at most 511 characters without NUL"},
      {{{"s", std::string(512, 'x')}}, "parameter s needs a text of at most 511 characters without NUL"},
      {{{"i", "1"}, {"i", "2"}}, "parameter i given more than once"},
      {{{"cmd", "x"}}, "unknown parameter cmd for imi_X"},
      // Only the server names the posted file: a caller's field never does.
      {{{"file", "/etc/shadow"}}, "parameter file is the posted file (POST /upload/imi_X)"},
  };
  for (const auto& c : cases) {
    imi_param_t p;
    std::string error;
    EXPECT_FALSE(web::buildParams(def, c.given, p, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// Each text has 500 characters and passes the limit of 511 by itself. Four of them make 2000, more
// than the block holds, so the refusal has to come from the total.
TEST(WebParams, ABlockThatOverflowsIsRefused) {
  web::NameDef def{"imi_X", 2, {}};
  std::multimap<std::string, std::string> given;
  for (int k = 0; k < 4; ++k) {
    const std::string n = "s" + std::to_string(k);
    // Definition and request grow together, or the fields would be refused as unknown before the
    // size matters.
    def.params.push_back({n, web::ParamType::Str});
    given.emplace(n, std::string(500, 'y'));
  }
  imi_param_t p;
  std::string error;
  EXPECT_FALSE(web::buildParams(def, given, p, error));
  EXPECT_EQ(error, "parameters too long all together");
}

TEST(WebParams, ALongTextGoesWholeOrIsRefused) {
  const web::NameDef def{"imi_X", 2, {{"j", web::ParamType::Jumbo}}};
  imi_param_t p;
  std::string error;
  // Exactly the longest text allowed; one more character below must be refused, not cut off.
  const std::string full(IMI_JUMBO_STR_MAX, 'j');
  ASSERT_TRUE(web::buildParams(def, {{"j", full}}, p, error)) << error;
  const char* got = nullptr;
  // A text of this length is read through a pointer, while the short ones are copied into the
  // caller's buffer.
  ASSERT_EQ(imi_param_get_ptr(&p, "j", &got), 0);
  EXPECT_EQ(std::string(got), full);
  imi_param_clear(&p);
  EXPECT_FALSE(web::buildParams(def, {{"j", full + "j"}}, p, error));
  EXPECT_EQ(error, "parameter j needs a text of at most 65536 characters without NUL");
  web::NameTable t;
  ASSERT_TRUE(web::parseNameTable("imi_Y core a:jumbo\n", t, error)) << error;
  EXPECT_EQ(t.at("imi_Y").params.at(0).type, web::ParamType::Jumbo);
}

}  // namespace

TEST(WebParams, MacTextBecomesSixBytes) {
  const web::NameDef def{"imi_X", 2, {{"m", web::ParamType::Mac}}};
  // Colons or dashes and either letter case must give the same six bytes.
  for (const char* text : {"02:AA:00:0b:cc:FF", "02-aa-00-0B-CC-ff"}) {
    imi_param_t p;
    std::string error;
    ASSERT_TRUE(web::buildParams(def, {{"m", text}}, p, error)) << text << ": " << error;
    uint8_t mac[6] = {};
    ASSERT_EQ(imi_param_get(&p, "m", mac, sizeof mac), 0) << text;
    const uint8_t want[6] = {0x02, 0xAA, 0x00, 0x0B, 0xCC, 0xFF};
    EXPECT_EQ(std::memcmp(mac, want, 6), 0) << text;
  }
  // Too few groups, too many, mixed separators, a letter outside hex, no text, and groups of one
  // digit: each breaks a different rule, yet the message is the same.
  for (const char* bad : {"02:aa:00:0b", "02:aa:00:0b:cc:ff:11", "02:aa-00:0b:cc:ff", "0g:aa:00:0b:cc:ff", "", "2:a:0:b:c:f"}) {
    imi_param_t p;
    std::string error;
    EXPECT_FALSE(web::buildParams(def, {{"m", bad}}, p, error)) << bad;
    EXPECT_EQ(error, "parameter m needs a MAC address such as 00:11:22:33:44:55") << bad;
  }
}
