// The "password 7" text reader takes any bytes: what it accepts is exactly
// the text its own writer makes of the bytes it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rt/aes_pwd.h"
#include "platform/rt/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    setenv("AP_PROFILE", AP_PROFILE_DEFAULT, 1);
    profileReload();
    return true;
  }();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint8_t bytes[AES_PWD_CIPHER_MAX];
  uint32_t n = 0;
  const int valid = AesStrValid(text.c_str());
  const int read = ConvertAesStrToHex(text.c_str(), bytes, sizeof bytes, &n);
  if ((valid == 1) != (read == 0)) abort();
  if (read != 0) return 0;
  char back[AES_PWD_HEX_MAX + 1];
  // The reader reads a C text: up to the first NUL byte.
  if (ConvertAesHexToStr(bytes, n, back, sizeof back) != 0 || std::string(text.c_str()) != back) abort();
  return 0;
}
