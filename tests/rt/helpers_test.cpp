/*
 * Checks the helpers that turn addresses, word lists, sizes and config-line words into text or
 * numbers and back. Accepted forms stand beside refused ones, and the sign of refusal depends on
 * the function: -1, 0 or nullptr. For config lines, hardNames supplies difficult texts that one
 * helper quotes and another decodes, so the escapes written and the escapes understood must change
 * together. No test relies on the result of another, and the shared name list is constant.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rt/helpers.h"

TEST(Ip, LegalTextsConvertBothWays) {
  struct Case {
    const char* text;
    uint32_t ip;
  } cases[] = {
      {"192.168.0.254", 0xc0a800fe}, {"0.0.0.0", 0}, {"255.255.255.255", 0xffffffff}, {"10.0.0.1", 0x0a000001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chkLegalIpAddr(c.text), 0) << c.text;
    EXPECT_EQ(IpStr2Int(c.text), c.ip) << c.text;
    char buf[16];
    EXPECT_STREQ(IpInt2Str(c.ip, buf), c.text);
  }
  EXPECT_EQ(IpStr2Int("010.001.000.009"), 0x0a010009u);  // leading zeros are decimal
}

TEST(Ip, MalformedTextsAreRefused) {
  // The length of a group counts as well as its value: 0004 is refused though it is only 4, while
  // the three digits of 010 pass in the test above. The last entry has a group too large for 32
  // bits, so a parser that lets the number wrap could take it for a legal one.
  const char* bad[] = {"",          "1.2.3",      "1.2.3.4.5", "256.1.1.1",   "1.2.3.4 ",  " 1.2.3.4",
                       "1..2.3",    "1.2.3.",     ".1.2.3",    "1.2.3.-4",    "+1.2.3.4",  "1.2.3.4x",
                       "0x1.2.3.4", "1.2.3.0004", "a.b.c.d",   "300.1.1.1",   "1,2,3,4",   "99999999999.1.1.1"};
  for (const char* t : bad) {
    EXPECT_EQ(chkLegalIpAddr(t), -1) << '"' << t << '"';
    EXPECT_EQ(IpStr2Int(t), 0u) << '"' << t << '"';
  }
  EXPECT_EQ(chkLegalIpAddr(nullptr), -1);
  EXPECT_EQ(IpStr2Int(nullptr), 0u);
}

TEST(Mac, TextFormsConvertBothWays) {
  const unsigned char mac[6] = {0x00, 0x1a, 0xBF, 0xc0, 0xFF, 0x09};
  // Six pairs of digits, five separators and the terminator: 12 + 5 + 1 = 18.
  char buf[18];
  EXPECT_STREQ(ether2str(mac, buf, 0), "00:1a:bf:c0:ff:09");
  EXPECT_STREQ(ether2str(mac, buf, 1), "00-1a-bf-c0-ff-09");
  EXPECT_STREQ(ether_etoa(mac, buf), "00:1a:bf:c0:ff:09");
  for (const char* t : {"00:1a:bf:c0:ff:09", "00-1A-BF-C0-FF-09"}) {
    unsigned char out[6] = {};
    EXPECT_EQ(str2ether(t, out), 0) << t;
    EXPECT_EQ(memcmp(out, mac, 6), 0) << t;
  }
  unsigned char out[6] = {};
  // The return values run opposite ways: ether_atoe gives 1 for success and 0 for failure,
  // str2ether gives 0 and -1. Swapping one for the other means turning the caller's check round.
  EXPECT_EQ(ether_atoe("0:1a:bf:c0:ff:9", out), 1);  // one digit a group, as the driver writes
  EXPECT_EQ(memcmp(out, mac, 6), 0);
  EXPECT_EQ(ether2str(nullptr, buf, 0), nullptr);
}

TEST(Mac, MalformedTextsAreRefusedAndLeaveTheOutputAlone) {
  struct Case {
    const char* text;
    // A false flag only skips the refusal check for that parser; it does not test that the text is
    // accepted.
    bool str2etherRefuses, atoeRefuses;
  } cases[] = {
      {"", true, true},
      {"00:11:22:33:44", true, true},
      {"00:11:22:33:44:55:66", true, true},
      {"00:11:22:33:44:5g", true, true},
      {"00:11:22:33:44:555", true, true},
      {"00:11:22-33:44:55", true, true},
      {"00:11:22:33:44:55 ", true, true},
      {" 00:11:22:33:44:55", true, true},
      {"00::11:22:33:44:55", true, true},
      {"001122334455", true, true},
      {"00.11.22.33.44.55", true, true},
      {"0:11:22:33:44:55", true, false},   // short groups: only the driver form takes them
      {"00-11-22-33-44-55", false, true},  // dashes: only str2ether takes them
  };
  const unsigned char orig[6] = {1, 2, 3, 4, 5, 6};
  for (const Case& c : cases) {
    unsigned char out[6] = {1, 2, 3, 4, 5, 6};
    if (c.str2etherRefuses) {
      EXPECT_EQ(str2ether(c.text, out), -1) << '"' << c.text << '"';
    }
    if (c.atoeRefuses) {
      EXPECT_EQ(ether_atoe(c.text, out), 0) << '"' << c.text << '"';
    }
    // A text such as 00:11:22:33:44:5g has five good groups before the bad one, so a parser that
    // stored bytes as it went would be caught here. Results may be written only after the whole
    // text has been checked.
    EXPECT_EQ(memcmp(out, orig, 6), 0) << "output changed for " << c.text;
  }
  unsigned char out[6];
  EXPECT_EQ(str2ether(nullptr, out), -1);
  EXPECT_EQ(ether_atoe(nullptr, out), 0);
}

TEST(WordList, AddAndRemoveWholeWordsWithoutDuplicates) {
  char list[32] = "eth1 wl0.1";
  EXPECT_EQ(add_to_list("wl0", list, sizeof list), 0);  // a prefix of a word is another word
  EXPECT_STREQ(list, "eth1 wl0.1 wl0");
  // A word that is already there counts as success and leaves the list as it is.
  EXPECT_EQ(add_to_list("wl0.1", list, sizeof list), 0);
  EXPECT_STREQ(list, "eth1 wl0.1 wl0");
  EXPECT_EQ(remove_from_list("wl0", list, sizeof list), 0);
  EXPECT_STREQ(list, "eth1 wl0.1");
  EXPECT_EQ(remove_from_list("absent", list, sizeof list), 0);
  EXPECT_STREQ(list, "eth1 wl0.1");
  // Taking out the first word must not leave its blank behind, and taking out the last one must
  // leave an empty string.
  EXPECT_EQ(remove_from_list("eth1", list, sizeof list), 0);
  EXPECT_EQ(remove_from_list("wl0.1", list, sizeof list), 0);
  EXPECT_STREQ(list, "");
  EXPECT_EQ(add_to_list("wpa2", list, sizeof list), 0);
  EXPECT_STREQ(list, "wpa2");

  char messy[32] = "  wpa  psk wpa wpa2 ";  // as a hand-written value may look
  // Both copies of the word go and the surplus blanks with them, while wpa2 stays because only
  // whole words match.
  EXPECT_EQ(remove_from_list("wpa", messy, sizeof messy), 0);
  EXPECT_STREQ(messy, "psk wpa2");
}

TEST(WordList, RefusesWhatDoesNotFitOrIsNoWord) {
  char list[10] = "abc";
  EXPECT_EQ(add_to_list("defgh", list, sizeof list), 0);  // "abc defgh" + NUL = 10
  EXPECT_EQ(add_to_list("x", list, sizeof list), -1);
  EXPECT_STREQ(list, "abc defgh");
  EXPECT_EQ(add_to_list("", list, sizeof list), -1);
  EXPECT_EQ(add_to_list("a b", list, sizeof list), -1);
  EXPECT_EQ(add_to_list(nullptr, list, sizeof list), -1);
  // Four characters fill the array with no terminator, so the helpers must stop looking at the
  // given size and refuse, not read on past the end.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(add_to_list("x", unterminated, sizeof unterminated), -1);
  EXPECT_EQ(remove_from_list("a", unterminated, sizeof unterminated), -1);
}

// The product is rounded up to a multiple of 4: 10 * 3 = 30 becomes 32, and 12 stays 12. Overflow
// can come from either step: 0x80000000 * 2 is too large already, while 0xfffffffd * 1 fits and
// only the rounding passes 32 bits. Both give 0, the same as a request for no elements.
TEST(MemSize, RoundsUpToFourAndRefusesOverflow) {
  EXPECT_EQ(getMemSize(5, 1), 8u);
  EXPECT_EQ(getMemSize(10, 3), 32u);
  EXPECT_EQ(getMemSize(6, 2), 12u);
  EXPECT_EQ(getMemSize(0, 9), 0u);
  EXPECT_EQ(getMemSize(0x80000000u, 2), 0u);
  EXPECT_EQ(getMemSize(0xfffffffdu, 1), 0u);
}

// Names and keys as users type them: each must come back byte for byte.
const std::vector<std::string>& hardNames() {
  // None of the names holds a NUL, which the tests that pass them on as C strings depend on. The
  // text with \x41 written out must stay a backslash and three characters and not turn into an A.
  static const std::vector<std::string> names = {
      "",
      "plain",
      "two words",
      " lead and trail ",
      "say \"hi\"",
      "\"",
      "\\",
      "back\\slash\\",
      "ends with backslash quote \\\"",
      "tab\there",
      "line\nbreak\r\n",
      "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87",
      "\x01\x7f\xff\x80",
      "#!not a comment",
      "\\x41 literal",
      std::string(200, '"'),
  };
  return names;
}

TEST(CliStr, QuotedTextRoundTripsHardNames) {
  for (const std::string& name : hardNames()) {
    // Worst case is four characters a byte, the length of a \x escape, plus two quotes and the
    // terminator: 200 bytes need at most 803.
    std::vector<char> q(name.size() * 4 + 3);
    int qlen = conv2CliStr(name.data(), static_cast<int>(name.size()), q.data(), static_cast<int>(q.size()));
    ASSERT_GE(qlen, 2) << name;
    std::string quoted(q.data(), qlen);
    EXPECT_EQ(quoted.front(), '"');
    EXPECT_EQ(quoted.back(), '"');
    EXPECT_EQ(quoted.find_first_of("\r\n"), std::string::npos) << "a line break would split the config line";

    std::vector<char> back(name.size() + 1);
    // Length -1 means the text ends at its NUL. The output has room for just the name and a
    // terminator, so the decoder must not ask for more.
    int blen = cliStrUnquote(quoted.c_str(), -1, back.data(), static_cast<int>(back.size()));
    ASSERT_EQ(blen, static_cast<int>(name.size())) << quoted;
    EXPECT_EQ(std::string(back.data(), blen), name);
  }
}

TEST(CliStr, TokenizerSplitsLinesOfQuotedWords) {
  // A config line as the running configuration writes it, CR LF included.
  std::string line = "ssid";
  for (const std::string& name : hardNames()) {
    std::vector<char> q(name.size() * 4 + 3);
    ASSERT_GE(conv2CliStr(name.c_str(), static_cast<int>(name.size()), q.data(), static_cast<int>(q.size())), 0);
    line += " ";
    line += q.data();
  }
  line += " vlan 12\r\n";
  std::vector<std::string> words;
  // The three extra words are ssid, vlan and 12. The empty name counts too, because it is written
  // as a pair of quotes; the line ending adds no word.
  ASSERT_EQ(cliTokenize(line, words), static_cast<int>(hardNames().size()) + 3);
  EXPECT_EQ(words.front(), "ssid");
  for (size_t i = 0; i < hardNames().size(); ++i) EXPECT_EQ(words[i + 1], hardNames()[i]) << i;
  EXPECT_EQ(words[words.size() - 2], "vlan");
  EXPECT_EQ(words.back(), "12");
}

TEST(CliStr, MalformedTextIsRefused) {
  // Covers missing quotes, a bare quote inside, a closing quote that is escaped, unknown or
  // incomplete escapes and text after the end. \x00 is refused too: the NUL it stands for would
  // cut the result short for C string users.
  const char* badQuoted[] = {"", "abc", "\"abc", "abc\"", "\"a\"b\"", "\"a\\\"", "\"\\q\"", "\"\\x4\"",
                             "\"\\x00\"", "\"\\xzz\"", "\"a\" "};
  for (const char* t : badQuoted) {
    char out[32];
    EXPECT_EQ(cliStrUnquote(t, -1, out, sizeof out), -1) << t;
  }
  const char* badLines[] = {"ssid \"open", "ssid \"a\"b", "ssid a\"b\"", "ssid \"\\q\"", "key \"x\\"};
  for (const char* t : badLines) {
    // The old content must be gone after a failure, so that a caller who misses the -1 does not
    // act on leftover or half-read words.
    std::vector<std::string> words = {"stale"};
    EXPECT_EQ(cliTokenize(t, words), -1) << t;
    EXPECT_TRUE(words.empty()) << t;
  }
  std::vector<std::string> words;
  EXPECT_EQ(cliTokenize(" \t\r\n", words), 0);
}

// An argument goes bare only when the tokenizer gives it back as it is.
TEST(CliStr, ArgumentTextIsBareOnlyWhenSafe) {
  const struct {
    std::string text;
    bool bare;
  } cases[] = {
      {"abc", true}, {"a@b.example", true}, {"caf\xc3\xa9", true}, {"", false},    {"a b", false},
      {"a\tb", false}, {"a\"b", false},     {"a\\b", false},        {"x\x7f", false}, {"\x01", false},
  };
  for (const auto& c : cases) {
    const std::string arg = cliArgText(c.text);
    if (c.bare) {
      EXPECT_EQ(arg, c.text);
    }
    std::vector<std::string> words;
    ASSERT_EQ(cliTokenize("cmd " + arg, words), 2) << arg;
    EXPECT_EQ(words[1], c.text) << arg;
    // An empty text comes back as two quotes, so front() has a character to read; were the
    // argument empty, the assertion on two words would have ended the test first.
    EXPECT_EQ(arg.front() == '"', !c.bare) << arg;
  }
  for (const std::string& name : hardNames()) {
    std::vector<std::string> words;
    ASSERT_EQ(cliTokenize("x " + cliArgText(name), words), 2) << name;
    EXPECT_EQ(words[1], name);
  }
}

TEST(CliStr, OutputTooSmallIsRefused) {
  char out[5];
  EXPECT_EQ(conv2CliStr("abc", -1, out, sizeof out), -1);  // needs 6 with the terminator
  // Two letters, two quotes and the terminator fill the 5 bytes exactly; the returned 4 leaves the
  // terminator out.
  EXPECT_EQ(conv2CliStr("ab", -1, out, sizeof out), 4);
  EXPECT_STREQ(out, "\"ab\"");
  char small[3];
  EXPECT_EQ(cliStrUnquote("\"abc\"", -1, small, sizeof small), -1);
}

TEST(WordList, SplitGivesTheWordsWithoutEmptyOnes) {
  using Words = std::vector<std::string_view>;
  // The words are views into the list text, so that text has to outlive the result; here both are
  // literals. Tabs do not separate words here, while cliTokenize treats them as blanks.
  const std::pair<std::string_view, Words> cases[] = {
      {"", {}},
      {"   ", {}},
      {"wl0.1", {"wl0.1"}},
      {" wl0.1 wl0.2", {"wl0.1", "wl0.2"}},  // a list built with a leading blank
      {"mbss4  mbss16 ", {"mbss4", "mbss16"}},
      {"a\tb c", {"a\tb", "c"}},  // blanks only: a tab is part of a word
  };
  for (const auto& [list, words] : cases) EXPECT_EQ(splitWords(list), words) << '"' << list << '"';
}
