/*
 * Converts between a radioID and its port text in both directions; the parser accepts only numbers
 * whose index fits the radioID's low nibble.
 */
#include "common/radio_id.h"

#include <cstdio>
#include <cstring>

char* radioIdToPortText(uint32_t radioId, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return buf;
  snprintf(buf, size, "1/%d/%d", radioIdBand(radioId) == RADIO_BAND_2G ? 0 : 1,
           radioIdIndex(radioId) + 1);
  return buf;
}

int radioIdFromPortText(const char* text, uint8_t* radioId) {
  if (text == nullptr || radioId == nullptr) return -1;
  if (strncmp(text, "1/", 2) != 0 || (text[2] != '0' && text[2] != '1') || text[3] != '/') return -1;
  const char* p = text + 4;
  if (*p < '1' || *p > '9') return -1;  // no sign, blank or leading zero
  int n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Checked after each digit, so a long number cannot overflow n; 16 becomes index 15, the
    // largest a nibble holds.
    if (n > 16) return -1;
  }
  if (*p != '\0') return -1;
  *radioId = radioIdMake(text[2] == '0' ? RADIO_BAND_2G : RADIO_BAND_5G, static_cast<uint8_t>(n - 1));
  return 0;
}
