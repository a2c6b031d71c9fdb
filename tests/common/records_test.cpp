/*
 * Checks the packed numbers that the program passes around: log ids, configuration results, radio
 * ids and VAP ids. The tests build each number from its parts and compare it with a literal, then
 * take it apart again, so that a shifted field or a wrong mask fails in at least one direction.
 * Out-of-range parts and malformed texts are tried as well, along with template lookups by id. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/config_result.h"
#include "common/log_templates.h"
#include "common/logid.h"
#include "common/radio_id.h"

TEST(LogId, FieldsRoundTripAndKeepTheUninterpretedBits) {
  struct Case {
    LogId id;
    uint32_t sev, module, number;
  } cases[] = {
      {0x20300003, LOG_SEV_CRIT, 0x03, 0x003},
      {0x60701004, LOG_SEV_INFO, 0x07, 0x004},
      {0x50b10003, LOG_SEV_NOTICE, 0x0b, 0x003},
      {0x7a001fff, LOG_SEV_DEBUG, 0xa0, 0xfff},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logIdSeverity(c.id), c.sev) << std::hex << c.id;
    EXPECT_EQ(logIdModule(c.id), c.module) << std::hex << c.id;
    EXPECT_EQ(logIdNumber(c.id), c.number) << std::hex << c.id;
    // Bits 12 to 19 belong to none of the three fields and are handed over separately. 0x60701004
    // splits into severity 6, module 0x07, the extra bits 0x01 and number 0x004, and only all four
    // together give the id back.
    EXPECT_EQ(logIdMake(c.sev, c.module, c.number, (c.id >> 12) & 0xff), c.id) << std::hex << c.id;
  }
  // Out-of-range parts never spill into the neighbouring field.
  EXPECT_EQ(logIdMake(0x17, 0x1ff, 0x1fff), logIdMake(7, 0xff, 0xfff));
}

TEST(LogTemplates, LookUpByIdAndRefuseUnknownOrEnd) {
  ASSERT_NE(logTemplateFind(0x20300003), nullptr);
  EXPECT_STREQ(logTemplateFind(0x20300003), "Failed to find partition %s .");
  EXPECT_STREQ(logTemplateFind(0x20701007), "Failed to save the system cofig file.");
  EXPECT_STREQ(logTemplateFind(0x60701004), "Saved system config file OK.");
  EXPECT_EQ(logTemplateFind(0x20300004), nullptr);
  // LOG_ID_END does stand in the table, as the row that ends it, yet the lookup must treat it as
  // unknown.
  EXPECT_EQ(logTemplateFind(LOG_ID_END), nullptr);
  // Every template is terminated inside its row.
  for (const LogTemplateRow* r = logRelatedTbl_en; r->id != LOG_ID_END; ++r)
    EXPECT_LT(strnlen(r->text, LOG_TEMPLATE_LEN), LOG_TEMPLATE_LEN);
}

TEST(ConfigResultCode, SuccessIsTheLowByteAndFailureNeverLooksLikeIt) {
  ConfigResultCode ok = configResultSuccess(CFG_LAYER_APPLY, 0x13, 0x19);
  // From the top: layer digit 2, module 0x13, function 0x019, and a low byte of 0 that means
  // success. The failure below sets the top bit as well, turning 2 into 0xa, and carries its error
  // 0x26 in the low byte.
  EXPECT_EQ(ok, 0x21301900u);
  EXPECT_TRUE(configResultIsSuccess(ok));
  EXPECT_EQ(configResultFailure(CFG_LAYER_APPLY, 0x13, 0x11, 0x26), 0xa1301126u);
  EXPECT_EQ(configResultFailure(CFG_LAYER_STORE, 0x2e, 1, 1), 0xb2e00101u);
  // A failure given error 0 would read as success to callers that test the low byte.
  ConfigResultCode f = configResultFailure(CFG_LAYER_CLI, 0x09, 3, 0);
  EXPECT_FALSE(configResultIsSuccess(f));
  // The layer is read back with the failure bit still in it, so it must not be compared with a
  // plain layer value.
  EXPECT_EQ(configResultLayer(f), 0xcu);
  EXPECT_EQ(configResultModule(f), 0x09u);
  EXPECT_EQ(configResultFuncId(f), 3u);
}

TEST(RadioId, NumbersAndIdsConvertBothWays) {
  // Radio numbers count the 2.4 GHz radios first, then the 5 GHz ones. With num2g 2, number 1 is
  // 0x20 + 1 = 0x21 and number 2 is 0x50 + (2 - 2) = 0x50. The port text names the band as 0 or 1
  // and counts from one, so 0x51 reads 1/1/2.
  struct Case {
    int num2g, radioNum;
    int radioId;
    const char* port;
  } cases[] = {
      {1, 0, 0x20, "1/0/1"}, {1, 1, 0x50, "1/1/1"},  // the default product
      {2, 1, 0x21, "1/0/2"}, {2, 2, 0x50, "1/1/1"},  // two 2.4 GHz radios
      {0, 0, 0x50, "1/1/1"}, {0, 1, 0x51, "1/1/2"},  // 5 GHz only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(radioNumToRadioId(c.radioNum, c.num2g), c.radioId);
    EXPECT_EQ(radioIdToRadioNum(c.radioId, c.num2g), c.radioNum);
    char buf[16];
    EXPECT_STREQ(radioIdToPortText(c.radioId, buf, sizeof buf), c.port);
    uint8_t back = 0;
    ASSERT_EQ(radioIdFromPortText(c.port, &back), 0);
    EXPECT_EQ(back, c.radioId);
  }
  EXPECT_EQ(radioIdToRadioNum(0x30, 1), -1);
  EXPECT_EQ(radioIdToRadioNum(0x00, 1), -1);
  EXPECT_EQ(radioNumToRadioId(-1, 1), -1);
  EXPECT_FALSE(radioIdValid(0x40));
  // The low digit goes up to 0xf, which is port 16. Port 17 would carry into the band digit, and
  // the next test expects it to be refused.
  EXPECT_TRUE(radioIdValid(0x5f));
}

TEST(RadioId, PortTextRefusesAnythingButTheExactForm) {
  const char* bad[] = {"", "1/0", "1/0/", "1/2/1", "2/0/1", "1/0/0", "1/0/01", "1/0/17",
                       "1/0/1 ", " 1/0/1", "1/0/+1", "1/0/-1", "1/0/1x", "1/0/99999999999"};
  for (const char* t : bad) {
    // 0x77 is no result that a parsed port text can give, so any write on failure shows.
    uint8_t id = 0x77;
    EXPECT_EQ(radioIdFromPortText(t, &id), -1) << '"' << t << '"';
    EXPECT_EQ(id, 0x77) << "changed on failure: " << t;
  }
  EXPECT_EQ(radioIdFromPortText(nullptr, nullptr), -1);
}

TEST(VapId, CarriesRadioIdAndVapNumber) {
  // The radio id fills the high byte and the VAP number the low one. VAP 255 with radio 0x21 gives
  // 0x21ff, the largest number that leaves the radio id intact.
  uint16_t v = vapIdMake(0x50, 3);
  EXPECT_EQ(v, 0x5003);
  EXPECT_EQ(vapIdRadioId(v), 0x50);
  EXPECT_EQ(vapIdVap(v), 3);
  EXPECT_EQ(radioIdBand(vapIdRadioId(vapIdMake(0x21, 255))), RADIO_BAND_2G);
}
