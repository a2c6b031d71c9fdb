// Account records in each stored password form, for host tests of the
// login decisions (CLI, web, SSH).
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>

#include "core/access/user.h"
#include "platform/rt/aes_pwd.h"

namespace useracct {

// Builds user records whose password field holds upper-case MD5 hex text, AES output or the plain
// text, depending on the chosen form. The record starts zeroed, so the cipher and aes marks stay 0
// unless that form sets them. The digest form is made by hashing the clear password here, so
// callers pass clear text in each case.
inline std::string md5Hex(const std::string& text, bool upper = true) {
  unsigned char d[16];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  std::string out;
  // Two hex digits plus the NUL snprintf writes.
  char b[3];
  for (unsigned char c : d) {
    std::snprintf(b, sizeof b, upper ? "%02X" : "%02x", c);
    out += b;
  }
  return out;
}

enum class Form { Plain, Digest, Aes };
inline UserAccount account(const std::string& name, const std::string& pwd, Form form = Form::Digest,
                           int32_t level = USER_LEVEL_ADMIN, int32_t status = USER_ENABLED) {
  UserAccount a{};
  std::snprintf(a.name, sizeof a.name, "%s", name.c_str());
  a.level = level;
  a.status = status;
  if (form == Form::Digest) {
    a.cipher = 1;
    std::snprintf(reinterpret_cast<char*>(a.password), sizeof a.password, "%s", md5Hex(pwd).c_str());
  } else if (form == Form::Aes) {
    // AES output is not text, so its length is kept in aesLen.
    uint32_t n = 0;
    EXPECT_EQ(swAesEncrypt(pwd.c_str(), pwd.size(), a.password, sizeof a.password, &n), 0);
    a.aes = 1;
    a.aesLen = static_cast<int32_t>(n);
  } else {
    std::snprintf(reinterpret_cast<char*>(a.password), sizeof a.password, "%s", pwd.c_str());
  }
  return a;
}

}  // namespace useracct
