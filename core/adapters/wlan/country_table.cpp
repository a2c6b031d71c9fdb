// The country table: region codes of the system and the driver's country settings.
#include <array>
#include <cstring>

#include "core/adapters/wlan/adwlan.h"

namespace {

// Lookups take the first match: rows that share a code (JP, KR, NL) keep this order.
constexpr std::array<CountryEntry, 135> kCountryTable = {{
    {"Albania", "AL", 8, "AL", 2},
    {"Algeria", "DZ", 12, "DZ", 1},
    {"Argentina", "AR", 32, "AR", 33},
    {"Armenia", "AM", 51, nullptr, 0},
    {"Australia", "AU", 36, "AU", 3},
    {"Austria", "AT", 40, "EU", 79},
    {"Azerbaijan", "AZ", 31, "AZ", 7},
    {"Aruba", "AW", 533, "AW", 7},
    {"Bahamas", "BS", 44, "BS", 2},
    {"Bahrain", "BH", 48, "BH", 4},
    {"Bangladesh", "BD", 50, "BD", 3},
    {"Barbados", "BB", 52, "BB", 4},
    {"Belarus", "BY", 112, "BY", 7},
    {"Belgium", "BE", 56, "EU", 79},
    {"Belize", "BZ", 84, nullptr, 0},
    {"Berumuda", "BM", 60, "BM", 28},
    {"Bolivia", "BO", 68, nullptr, 0},
    {"Bosnia and Herzegowina", "BA", 70, "BA", 2},
    {"Brazil", "BR", 76, "BR", 15},
    {"Brunei Darussalam", "BN", 96, "BN", 7},
    {"Bulgaria", "BG", 100, "EU", 79},
    {"Cambodia", "KH", 116, "KH", 3},
    {"Canada", "CA", 124, "CA", 50},
    {"Chile", "CL", 152, "CL", 6},
    {"China", "CN", 156, "CN", 55},
    {"Colombia", "CO", 170, "CO", 30},
    {"Costa Rica", "CR", 188, "CR", 31},
    {"Croatia", "HR", 191, "EU", 79},
    {"Cyprus", "CY", 196, "EU", 79},
    {"Czech", "CZ", 203, "EU", 79},
    {"Denmark", "DK", 208, "EU", 79},
    {"Dominican Republic", "DO", 214, "DO", 7},
    {"Ecuador", "EC", 218, "EC", 33},
    {"Egypt", "EG", 818, "EG", 9},
    {"El Salvador", "SV", 222, "SV", 28},
    {"Estonia", "EE", 233, "EU", 79},
    {"Faeroe Islands", "FO", 234, nullptr, 0},
    {"Finland", "FI", 246, "EU", 79},
    {"France", "FR", 250, "EU", 79},
    {"Georgia", "GE", 268, "GE", 0},
    {"Germany", "DE", 276, "EU", 79},
    {"Greece", "GR", 300, "EU", 79},
    {"Greenland", "GL", 304, nullptr, 0},
    {"Grenada", "GD", 308, "GD", 7},
    {"Guam", "GU", 316, "GU", 31},
    {"Guatemala", "GT", 320, "GT", 4},
    {"Haiti", "HT", 332, "HT", 3},
    {"Honduras", "HN", 340, "HN", 2},
    {"Hong Kong", "HK", 344, "HK", 6},
    {"Hungary", "HU", 348, "EU", 79},
    {"Iceland", "IS", 352, "IS", 8},
    {"India", "IN", 356, "IN", 16},
    {"Indonesia", "ID", 360, "ID", 11},
    {"Iran", "IR", 364, nullptr, 0},
    {"Iraq", "IQ", 368, nullptr, 0},
    {"Ireland", "IE", 372, "EU", 79},
    {"Israel", "IL", 376, "IL", 11},
    {"Italy", "IT", 380, "EU", 79},
    {"Japan", "JP", 392, "JP", 76},
    {"Japan1", "JP", 393, "JP", 76},
    {"Japan2", "JP", 394, "JP", 76},
    {"Japan3", "JP", 395, "JP", 76},
    {"Japan4", "JP", 396, "JP", 76},
    {"Japan5", "JP", 397, "JP", 76},
    {"Japan6", "JP", 4006, "JP", 76},
    {"Jordan", "JO", 400, "JO", 6},
    {"Kazakhstan", "KZ", 398, "KZ", 4},
    {"Kenya", "KE", 404, "KE", 1},
    {"Korea North", "KP", 408, "KP", 0},
    {"Korea Roc", "KR", 410, "KR", 62},
    {"Korea Roc3", "KR", 412, "KR", 62},
    {"Kuwait", "KW", 414, "KW", 5},
    {"Latvia", "LV", 428, "EU", 79},
    {"Lebanon", "LB", 422, "LB", 5},
    {"Liechtenstein", "LI", 438, "LI", 8},
    {"Lithuania", "LT", 440, "EU", 79},
    {"Luxembourg", "LU", 442, "EU", 79},
    {"Macau", "MO", 446, "MO", 3},
    {"Macedonia", "MK", 807, "MK", 2},
    {"Malaysia", "MY", 458, "MY", 11},
    {"Maldives", "MV", 462, "MV", 5},
    {"Malta", "MT", 470, "EU", 79},
    {"Mexico", "MX", 484, "MX", 41},
    {"Monaco", "MC", 492, "MC", 1},
    {"Montenegro", "ME", 499, "ME", 3},
    {"Morocco", "MA", 504, "MA", 7},
    {"Nepal", "NP", 524, "NP", 6},
    {"Netherlands", "NL", 528, "EU", 79},
    {"Netherlands-Antilles", "NL", 530, "EU", 79},
    {"New Zealand", "NZ", 554, "NZ", 8},
    {"Nicaragua", "NI", 558, "NI", 6},
    {"Norway", "NO", 578, "NO", 8},
    {"Oman", "OM", 512, "OM", 4},
    {"Pakistan", "PK", 586, "PK", 8},
    {"Panama", "PA", 591, "PA", 28},
    {"Papua New Guinea", "PG", 598, "PG", 3},
    {"Paraguay", "PY", 600, "PY", 6},
    {"Peru", "PE", 604, "PE", 32},
    {"Philippines", "PH", 608, "PH", 7},
    {"Poland", "PL", 616, "EU", 79},
    {"Portugal", "PT", 620, "EU", 79},
    {"Puerto Rico", "PR", 630, "PR", 33},
    {"Qatar", "QA", 634, nullptr, 0},
    {"Romania", "RO", 642, "EU", 79},
    {"Russia", "RU", 643, "RU", 4},
    {"Rwanda", "RW", 646, nullptr, 0},
    {"Saudi Arabia", "SA", 682, "SA", 10},
    {"Serbia", "RS", 688, "RS", 3},
    {"Singapore", "SG", 702, "SG", 10},
    {"Slovakia", "SK", 703, "EU", 79},
    {"Slovenia", "SI", 705, "EU", 79},
    {"South Africa", "ZA", 710, "ZA", 9},
    {"Spain", "ES", 724, "EU", 79},
    {"Sri Lanka", "LK", 144, "LK", 4},
    {"Sweden", "SE", 752, "EU", 79},
    {"Switzerland", "CH", 756, "CH", 8},
    {"Syria", "SY", 760, nullptr, 0},
    {"Taiwan", "TW", 158, "TW", 24},
    {"Tanzania", "TZ", 834, nullptr, 0},
    {"Thailand", "TH", 764, "TH", 7},
    {"Trinidad Y Tobago", "TT", 780, "TT", 4},
    {"Tunisia", "TN", 788, "TN", 1},
    {"Turkey", "TR", 792, "TR", 11},
    {"Uganda", "UG", 800, "UG", 4},
    {"Ukraine", "UA", 804, "UA", 12},
    {"Uae", "AE", 784, "AE", 9},
    {"United Kingdom", "GB", 826, "EU", 79},
    {"United States", "US", 841, "Q2", 79},
    {"Uruguay", "UY", 858, "UY", 4},
    {"Uzbekistan", "UZ", 860, nullptr, 0},
    {"Venezuela", "VE", 862, "VE", 6},
    {"Viet Nam", "VN", 704, "VN", 7},
    {"Yemen", "YE", 887, nullptr, 0},
    {"Zimbabwe", "ZW", 716, nullptr, 0},
    {nullptr, nullptr, 0, nullptr, 0},
}};

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and nothing is
// copied or freed. It covers the end row too, so a loop over it must test `code` or `name` for
// null before using them, as adWlanCountrySet does.
std::span<const CountryEntry> adWlanCountryTable() { return kCountryTable; }

// Finds the region code by a linear search that stops at the first match. A code shared by several
// rows therefore gives the number of the earliest one: "JP" gives 392, "KR" 410 and "NL" 528, and
// the later rows, such as 393 for "Japan1", can't be reached from a code.
int adWlanCountryCodeToNum(const char* code) {
  // The null test has to come before strlen. The exact length matters as well: the comparison
  // below looks at two characters only, so without this check "USA" would pass for "US".
  if (code == nullptr || strlen(code) != 2) return 0;
  // The end row's code is null and must not reach strncmp. The comparison is case-sensitive and
  // the table is in upper case, so "us" is not found.
  for (const CountryEntry& e : kCountryTable)
    if (e.code && strncmp(e.code, code, 2) == 0) return e.regionCode;
  // 0 can stand for "not found" because no country row has region code 0; only the end row does.
  return 0;
}

// Gives the two-letter code of the row, not the driver's: 276 gives "DE" although the driver
// setting of that row is "EU". Going from number to code and back can change the number, since 393
// gives "JP" and "JP" gives 392. The result points to a string constant that the caller must not
// free.
const char* adWlanCountryNumToCode(int regionCode) {
  for (const CountryEntry& e : kCountryTable)
    if (e.code && e.regionCode == regionCode) return e.code;
  // An unknown number ends here, and so does 0, as the end row that carries it has no code.
  // Callers have to check for null before using the text.
  return nullptr;
}

// Region codes are unique in the table, so the name is exact even where the two-letter code is
// shared: 410 gives "Korea Roc" and 412 "Korea Roc3", both with code "KR". The text is the table's
// own spelling, for example "Uae" for 784.
const char* adWlanCountryNumToName(int regionCode) {
  for (const CountryEntry& e : kCountryTable)
    if (e.name && e.regionCode == regionCode) return e.name;
  // As with the code lookup, null means that no country row has this number.
  return nullptr;
}
