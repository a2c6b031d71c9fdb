// Raw-record parameters of the web server's table: the row's field list and
// the record a request's fields build.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/webserver/web_names.h"

namespace {

// Supplies the row behind several tests of raw records: a request sends flat fields such as ip and
// gateway, and buildParams packs them into one binary parameter at the offsets given after @.
// Eight fields of 4 bytes fill the 32 bytes exactly, and `other` stands outside the record to show
// that both kinds can share a row. The tests compare packed bytes, so a changed offset here also
// changes the arrays they expect.
constexpr const char* kLanRow =
    "imi_Http_set_lan_date core lan_cfg:record[32](ip:addr@0,mask:addr@4,connType:u32@8,useFallback:u32@12,"
    "fallbackIp:addr@16,fallbackMask:addr@20,fallbackGateway:addr@24,gateway:addr@28) other:int\n";

// The result refers into `t`, so the caller owns the table and must keep it alive while using the
// definition.
const web::NameDef& lanDef(web::NameTable& t) {
  std::string error;
  EXPECT_TRUE(web::parseNameTable(kLanRow, t, error)) << error;
  return t.at("imi_Http_set_lan_date");
}

TEST(WebRecord, FieldsBuildTheRawRecord) {
  web::NameTable t;
  const auto& def = lanDef(t);
  imi_param_t p;
  std::string error;
  ASSERT_TRUE(web::buildParams(
      def, {{"connType", "0"}, {"ip", "192.168.0.253"}, {"gateway", "192.168.0.1"}, {"other", "5"}}, p, error))
      << error;
  unsigned char rec[32];
  ASSERT_EQ(imi_param_get(&p, "lan_cfg", rec, sizeof rec), 0);
  // An address is stored as a 32-bit number with its low byte first, so the last part of the ip
  // text, 253, is byte 0. The gateway follows the same rule from byte 28, and fields not given
  // stay zero.
  const unsigned char want[32] = {253, 0, 168, 192, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0,   0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 168, 192};
  EXPECT_EQ(memcmp(rec, want, sizeof rec), 0);
  int32_t other = 0;
  EXPECT_EQ(imi_param_get_int(&p, "other", &other), 0);
  EXPECT_EQ(other, 5);

  // A row's record appears only if at least one of its fields was sent; `other` alone is a valid
  // request.
  ASSERT_TRUE(web::buildParams(def, {{"other", "1"}}, p, error));
  EXPECT_EQ(imi_param_get(&p, "lan_cfg", rec, sizeof rec), -1) << "no field given: no record";
}

TEST(WebRecord, MacFieldsTakeEitherFormOrNothing) {
  web::NameTable t;
  std::string error;
  // on takes bytes 0 to 3, a 4 to 9 and b 10 to 15. MAC bytes keep the order of the text, unlike
  // addresses.
  ASSERT_TRUE(web::parseNameTable("imi_M core m:record[16](on:u32@0,a:mac@4,b:mac@10)\n", t, error)) << error;
  const auto& def = t.at("imi_M");
  const struct {
    std::multimap<std::string, std::string> given;
    // An empty field text counts as six zero bytes here, whereas a plain MAC parameter refuses it.
    // A wrong number of groups is refused in both.
    std::vector<unsigned char> record;  // empty: refused
  } cases[] = {
      {{{"on", "1"}, {"a", "02:ab:cd:00:00:0f"}, {"b", ""}},
       {1, 0, 0, 0, 2, 0xab, 0xcd, 0, 0, 0x0f, 0, 0, 0, 0, 0, 0}},
      {{{"b", "02-AB-CD-00-00-0F"}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xab, 0xcd, 0, 0, 0x0f}},
      {{{"a", "02:ab:cd:00:00"}}, {}},
      {{{"a", "02:ab:cd:00:00:0f:11"}}, {}},
  };
  for (const auto& c : cases) {
    imi_param_t p;
    const bool built = web::buildParams(def, c.given, p, error);
    ASSERT_EQ(built, !c.record.empty()) << error;
    // A refused request leaves no record to compare.
    if (!built) continue;
    std::vector<unsigned char> rec(16);
    ASSERT_EQ(imi_param_get(&p, "m", rec.data(), rec.size()), 0);
    EXPECT_EQ(rec, c.record);
  }
}

// An address needs four numbers up to 255 and nothing around them, not even a blank or a sign. A
// repeated field is refused even with equal values, and the record's own name is no request field:
// callers cannot send raw bytes.
TEST(WebRecord, BadFieldValuesAreRefused) {
  web::NameTable t;
  const auto& def = lanDef(t);
  const struct {
    std::multimap<std::string, std::string> given;
    const char* error;
  } cases[] = {
      {{{"ip", "192.168.0.256"}}, "field ip needs a dotted address"},
      {{{"ip", "192.168.0"}}, "field ip needs a dotted address"},
      {{{"ip", "1.2.3.4 "}}, "field ip needs a dotted address"},
      {{{"ip", "+1.2.3.4"}}, "field ip needs a dotted address"},
      {{{"connType", "-1"}}, "field connType needs a whole number from 0 to 4294967295"},
      {{{"mask", "1.2.3.4"}, {"mask", "1.2.3.4"}}, "parameter mask given more than once"},
      {{{"lan_cfg", "xxxx"}}, "unknown parameter lan_cfg for imi_Http_set_lan_date"},
  };
  for (const auto& c : cases) {
    imi_param_t p;
    std::string error;
    EXPECT_FALSE(web::buildParams(def, c.given, p, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(WebRecord, TextFieldsArePaddedAndBounded) {
  web::NameTable t;
  std::string error;
  ASSERT_TRUE(web::parseNameTable("imi_X core r:record[12](n:u32@0,domain:text[8]@4)\n", t, error)) << error;
  imi_param_t p;
  ASSERT_TRUE(web::buildParams(t.at("imi_X"), {{"domain", "a.b"}, {"n", "258"}}, p, error)) << error;
  unsigned char rec[12];
  ASSERT_EQ(imi_param_get(&p, "r", rec, sizeof rec), 0);
  // 258 is 1 * 256 + 2, so its bytes are 2, 1, 0, 0. The text starts at offset 4 and zeros fill
  // the rest of its 8 bytes.
  const unsigned char want[12] = {2, 1, 0, 0, 'a', '.', 'b', 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(rec, want, sizeof rec), 0);
  // Eight characters would fill text[8] and leave no room for the closing zero, so 7 is the limit.
  EXPECT_FALSE(web::buildParams(t.at("imi_X"), {{"domain", "12345678"}}, p, error));
  EXPECT_EQ(error, "field domain needs a text of at most 7 characters without NUL");
}

// A field must fit and must not share bytes: a u32 at 1 would end after byte 4 of a 4-byte record,
// and one at 2 would cover bytes 2 and 3 of the field at 0. Field names also share one space with
// the row's plain parameters, because a request sends them all side by side.
TEST(WebRecord, BadRowsAreNamed) {
  const struct {
    const char* row;
    const char* error;
  } cases[] = {
      {"imi_X core r:record[4](a:u32@1)\n", "line 1: parameter r: field a lies outside the record"},
      {"imi_X core r:record[8](a:u32@0,b:u32@2)\n", "line 1: parameter r: field b repeats or overlaps a"},
      {"imi_X core r:record[8](a:u32@0,a:u32@4)\n", "line 1: parameter r: field a repeats or overlaps a"},
      {"imi_X core r:record[8](a:float@0)\n", "line 1: parameter r: bad field \"a:float@0\" (NAME:u32|addr|text[N]@OFFSET)"},
      {"imi_X core r:record[8](a:text[0]@0)\n", "line 1: parameter r: bad field \"a:text[0]@0\" (NAME:u32|addr|text[N]@OFFSET)"},
      {"imi_X core r:record[8]()\n", "line 1: parameter r: a record needs fields"},
      {"imi_X core r:record[0](a:u32@0)\n", "line 1: parameter r: a record is record[SIZE](NAME:KIND@OFFSET,...) with SIZE 1-511"},
      {"imi_X core r:record(a:u32@0)\n", "line 1: parameter r: a record is record[SIZE](NAME:KIND@OFFSET,...) with SIZE 1-511"},
      {"imi_X core r:record[8](a:u32@0 b:int\n", "line 1: parameter r: a record is record[SIZE](NAME:KIND@OFFSET,...) with SIZE 1-511"},
      {"imi_X core a:int r:record[8](a:u32@0)\n", "line 1: field a given twice"},
      {"imi_X core r:record[8](a:u32@0) a:int\n", "line 1: parameter a given twice"},
  };
  for (const auto& c : cases) {
    web::NameTable t;
    std::string error;
    EXPECT_FALSE(web::parseNameTable(c.row, t, error)) << c.row;
    EXPECT_EQ(error, c.error) << c.row;
  }
}

}  // namespace
