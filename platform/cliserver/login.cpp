#include "platform/cliserver/login.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace cli {

namespace {

// The record core reads for a login (its "authstruct").
struct AuthRecord {
  char name[65];
  char password[33];
  uint8_t pad[2];
  int32_t type;  // 1 account, 0 line password
  int32_t line;  // 0 console, 1-15 vty
};
static_assert(sizeof(AuthRecord) == 108);
static_assert(offsetof(AuthRecord, type) == 100);

// Longest enable password core reads.
constexpr size_t kEnablePwdMax = 40;

void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

int callLine(LoginPeer& peer, const char* name, int line) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "lineNumber", line);
  return peer.call(name, &p);
}

bool authenticate(LoginPeer& peer, int type, int line, const std::string& name, const std::string& pwd) {
  AuthRecord a{};
  std::memcpy(a.name, name.data(), std::min(name.size(), sizeof a.name - 1));
  std::memcpy(a.password, pwd.data(), std::min(pwd.size(), sizeof a.password - 1));
  a.type = type;
  a.line = line;
  imi_param_t p;
  imi_param_clear(&p);
  const bool sent = imi_param_set_mem(&p, "authstruct", &a, sizeof a) == 0;
  OPENSSL_cleanse(&a, sizeof a);
  const bool ok = sent && peer.call("swLoginAuthentication", &p) == 0;
  OPENSSL_cleanse(&p, sizeof p);
  return ok;
}

// One try. false with `ended` set when the connection ended.
bool tryAccount(LoginPeer& peer, bool& ended) {
  std::string name, pwd;
  peer.print("\r\nUsername: ");
  if (!peer.readLine(name, true)) return !(ended = true);
  peer.print("Password: ");
  if (!peer.readLine(pwd, false)) return !(ended = true);
  const bool ok = !name.empty() && !pwd.empty() && authenticate(peer, 1, 0, name, pwd);
  wipe(pwd);
  return ok;
}

bool tryLinePassword(LoginPeer& peer, int line, bool& ended) {
  std::string pwd;
  peer.print("\r\nPassword: ");
  if (!peer.readLine(pwd, false)) return !(ended = true);
  const bool ok = authenticate(peer, 0, line, "", pwd);
  wipe(pwd);
  return ok;
}

void refused(LoginPeer& peer) {
  peer.pauseAfterFailure();
  peer.print("% Login invalid\r\n");
}

}  // namespace

Admission loginConsole(LoginPeer& peer) {
  for (;;) {
    const int mode = callLine(peer, "imi_swCliConsoleLinkModeGet", 0);
    bool ended = false, ok;
    Admission how;
    if (mode == 0) {
      // The console keeps its factory rule: no password set, none asked.
      if (callLine(peer, "imi_swCliConsoleIsPwdSet", 0) != 1) return Admission::Console;
      ok = tryLinePassword(peer, 0, ended);
      how = Admission::Console;
    } else {
      // "login local", or core does not answer yet: only an account lets in.
      ok = tryAccount(peer, ended);
      how = Admission::Account;
    }
    if (ended) return Admission::Refused;
    if (ok) return how;
    refused(peer);
  }
}

Admission loginVty(LoginPeer& peer, int vty) {
  for (int tries = 0; tries < kVtyLoginTries; ++tries) {
    // A line in mode "login" without a password asks for an account rather
    // than taking an empty password.
    const bool linePwd = callLine(peer, "imi_swCliTelnetLinkModeGet", vty) == 0 &&
                         callLine(peer, "imi_swCliTelnetIsPwdSet", vty) == 1;
    bool ended = false;
    const bool ok = linePwd ? tryLinePassword(peer, vty, ended) : tryAccount(peer, ended);
    if (ended) return Admission::Refused;
    if (ok) return linePwd ? Admission::LinePassword : Admission::Account;
    refused(peer);
  }
  peer.print("% Too many failures\r\n");
  return Admission::Refused;
}

bool enableAllowed(LoginPeer& peer, Admission how) {
  const int set = peer.call("imi_swCliGetEnablePwd", nullptr);
  if (set == 0) {
    // A line password alone does not also open the privileged mode.
    if (how == Admission::LinePassword) {
      peer.print("% No password set\r\n");
      return false;
    }
    return true;
  }
  if (set != 1) {
    peer.print("% The enable password cannot be checked now\r\n");
    return false;
  }
  std::string pwd;
  peer.print("Password: ");
  if (!peer.readLine(pwd, false)) return false;
  if (pwd.size() > kEnablePwdMax) pwd.resize(kEnablePwdMax);
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "password", pwd.c_str());
  wipe(pwd);
  const bool ok = peer.call("imi_swEnablePwdAuthentication", &p) == 0;
  OPENSSL_cleanse(&p, sizeof p);
  if (!ok) {
    peer.pauseAfterFailure();
    peer.print("% Bad passwords\r\n");
  }
  return ok;
}

}  // namespace cli
