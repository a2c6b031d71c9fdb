// The glue inside the SSH server library. Logins are decided by core's
// exported hooks and key texts; no password or key text is ever printed.
#include "sshglue/ipssh_glue.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sshkit/ipssh.h"

// Address of the latest SSH client, with the mutex that guards it. ipssh_start clears the record
// and creates the mutex, so it must run before ipssh_get_addrinfo or ipssh_set_addrinfo takes the
// lock.
SshAddrInfo gSshAddrInfo = {};

namespace {

constexpr const char* kFallbackDir = "/morvane/usrapp/data/";
std::string gFallbackDir = kFallbackDir;

// Pieces of a key text: a line, or 127 characters of a longer one.
constexpr int kPieceMax = 127;
// The memory text is read no further than its last byte but one, which
// core keeps NUL.
constexpr int kTextConsumedMax = static_cast<int>(SSH_KEY_TEXT_MAX) - 1;
constexpr int kV1LineMax = 1024;
constexpr int kV1MemoryPieces = 3;

// Joins the parts without adding a separator, so the directory must end in a slash. A path over
// 255 characters is cut to fit.
std::string fallbackFile(const char* base, const char* ext) {
  char path[256];
  std::snprintf(path, sizeof path, "%s%s%s", gFallbackDir.c_str(), base, ext);
  return path;
}

const char kBegin[] = "---- BEGIN SSH2 PUBLIC KEY ----";
const char kEnd[] = "---- END SSH2 PUBLIC KEY ----";

enum class Piece { Skip, Data, LastData, End };

// What one piece of an SSH-2 key text holds. `data` and `len` give its key data.
// A header line ends with its line: one continued with "\" or longer than a
// piece goes on in the next pieces, which are header too.
Piece classify(char* piece, bool& inHeader, const char*& data, size_t& len) {
  // Must be read before the newline is cut off below, as afterwards a whole line and a piece of a
  // longer one look the same.
  const bool wholeLine = std::strchr(piece, '\n') != nullptr;
  if (char* lf = std::strrchr(piece, '\n')) *lf = '\0';
  if (char* cr = std::strrchr(piece, '\r')) *cr = '\0';
  const size_t n = std::strlen(piece);
  const bool continues = !wholeLine || (n > 0 && piece[n - 1] == '\\');
  if (inHeader) {
    inHeader = continues;
    return Piece::Skip;
  }
  data = piece;
  len = n;
  // The type word is dropped and the rest of the piece is key data. Later pieces of the same long
  // line have no such prefix and reach the last return as plain data.
  if (std::strncmp(piece, "ssh-rsa ", 8) == 0 || std::strncmp(piece, "ssh-dss ", 8) == 0) {
    data = piece + 8;
    len = n - 8;
    return Piece::Data;
  }
  // The marker lines contain spaces, so they must be recognised before the space rule below, which
  // would take their leading dashes as key data.
  if (std::strcmp(piece, kBegin) == 0) return Piece::Skip;
  if (std::strcmp(piece, kEnd) == 0) return Piece::End;
  // The base64 alphabet has no colon, so a colon here marks a header line and not key data.
  if (std::strchr(piece, ':')) {
    inHeader = continues;
    return Piece::Skip;
  }
  // A space ends the key and starts the comment: "Q8== comment" gives four characters of data. If
  // the line was cut just before the space, this piece gives zero characters but still ends the
  // key.
  if (const char* sp = std::strchr(piece, ' ')) {
    len = static_cast<size_t>(sp - piece);
    return Piece::LastData;
  }
  return Piece::Data;
}

// The source of the SSH-2 text: core's memory text or the fallback file.
struct TextSource {
  const char* mem = nullptr;
  int used = 0;
  FILE* file = nullptr;
  // The next piece into `buf` (128 bytes); false at the end of the text.
  bool next(char* buf) {
    if (file) return ipcom_fgets(buf, kPieceMax + 1, file) != nullptr;
    // Each piece takes from the same allowance, so the pieces together stay within
    // kTextConsumedMax. With at most 127 characters copied, the NUL at buf[n] fits the 128 bytes.
    const int room = kTextConsumedMax - used;
    if (room <= 0) return false;
    const int n = ipssh_get_string_by_line(buf, room < kPieceMax ? room : kPieceMax, mem + used);
    // ipssh_get_string_by_line copies and counts the closing NUL, so a NUL as the last byte means
    // the text is over. A short last line without a newline is therefore not handed out.
    if (n <= 0 || buf[n - 1] == '\0') return false;  // the text ended before the key did
    used += n;
    buf[n] = '\0';
    return true;
  }
};

// Collects the base64 of all pieces in a memory BIO, decodes it in one read, and compares the
// resulting public key with the offered one. The key counts as complete only when an end marker or
// a space after the data was seen; a text that runs out earlier is refused.
int matchKeyText(TextSource& src, EVP_PKEY* offered) {
  BIO* b64 = BIO_new(BIO_f_base64());
  BIO* mem = BIO_new(BIO_s_mem());
  if (!b64 || !mem) {
    BIO_free(b64);
    BIO_free(mem);
    return IPSSH_REFUSED;
  }
  // The newlines were stripped and the pieces run together, so the decoder must take the base64 as
  // one unbroken line.
  BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
  BIO_set_mem_eof_return(mem, 0);  // the key data is all there when it is read
  BIO* chain = BIO_push(b64, mem);
  size_t total = 0;
  bool complete = false, inHeader = false;
  char piece[kPieceMax + 1];
  while (!complete && src.next(piece)) {
    const char* data = nullptr;
    size_t len = 0;
    const Piece kind = classify(piece, inHeader, data, len);
    if (kind == Piece::End) complete = true;
    if (kind != Piece::Data && kind != Piece::LastData) continue;
    if (len > 0 && BIO_write(mem, data, static_cast<int>(len)) != static_cast<int>(len)) break;
    total += len;
    complete = kind == Piece::LastData;
  }
  int rc = IPSSH_REFUSED;
  // Base64 turns four characters into three bytes, so the text length plus 16 leaves room for the
  // decoded key and its 4-byte length. For 372 characters, 388 bytes are asked for and at most 279
  // decoded.
  Ipcom_buffer* buf = complete ? ipcom_buffer_new(total + 16) : nullptr;
  if (buf) {
    uint8_t* out = ipcom_buffer_end_ptr(buf);
    const int n = BIO_read(chain, out + 4, static_cast<int>(ipcom_buffer_capacity(buf) - 4));
    if (n > 0) {
      // Puts the length in front of the key, most significant byte first: 279 bytes give 00 00 01
      // 17.
      out[0] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> 24);
      out[1] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> 16);
      out[2] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> 8);
      out[3] = static_cast<uint8_t>(n);
      // The bytes were written straight to the buffer's end, so the buffer has to be told their
      // number, prefix included, before the key is read from it.
      ipcom_buffer_decr_cap(buf, static_cast<size_t>(n) + 4);
      if (EVP_PKEY* key = ipssh_buffer_get_pub_key(buf)) {
        if (ipssh_evp_pkey_cmp(key, offered) == 1) rc = IPSSH_OK;
        EVP_PKEY_free(key);
      }
    }
    ipcom_buffer_free(buf);
  }
  // The two BIOs are chained by now, so this one call frees both.
  BIO_free_all(chain);
  return rc;
}

int matchPemFile(EVP_PKEY* offered) {
  const std::string path = fallbackFile("ssh2_key", ".pem");
  BIO* file = BIO_new(BIO_s_file());
  int rc = IPSSH_REFUSED;
  // BIO_CLOSE ties the file to the BIO, so BIO_free below also closes it.
  if (file && BIO_ctrl(file, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ, const_cast<char*>(path.c_str())) > 0 &&
      (gSshKeyFileFlag & SSH_KEY_NO_V2) == 0) {
    if (EVP_PKEY* key = PEM_read_bio_PUBKEY(file, nullptr, nullptr, nullptr)) {
      if (ipssh_evp_pkey_cmp(key, offered) == 1) rc = IPSSH_OK;
      EVP_PKEY_free(key);
    }
  }
  BIO_free(file);
  // A missing or unreadable file leaves entries in OpenSSL's error queue, which a later, unrelated
  // call on this thread could mistake for its own.
  ERR_clear_error();  // the thread's crypto error state
  return rc;
}

// "bits exponent modulus [comment]": the key when its modulus is `modulus`.
RSA* v1KeyOfLine(char* line, const BIGNUM* modulus) {
  char* save = nullptr;
  // strtok_r writes into the line, so it must be the caller's own copy. The bit count has to be
  // present but is not compared with anything.
  if (!strtok_r(line, " ", &save)) return nullptr;
  const char* e = strtok_r(nullptr, " ", &save);
  const char* n = strtok_r(nullptr, " ", &save);
  BIGNUM *bnE = nullptr, *bnN = nullptr;
  // The order matters: BN_cmp runs only once both numbers are parsed. BN_dec2bn stops at the first
  // character that is not a digit, so a newline after the modulus does no harm.
  if (!e || !n || BN_dec2bn(&bnE, e) == 0 || BN_dec2bn(&bnN, n) == 0 || BN_cmp(bnN, modulus) != 0) {
    BN_free(bnE);
    BN_free(bnN);
    return nullptr;
  }
  RSA* rsa = RSA_new();
  // On success the RSA object owns both numbers; on failure they still belong to this function and
  // are freed separately.
  if (!rsa || RSA_set0_key(rsa, bnN, bnE, nullptr) != 1) {
    RSA_free(rsa);
    BN_free(bnE);
    BN_free(bnN);
    return nullptr;
  }
  return rsa;
}

}  // namespace

extern "C" {

void ipssh_glue_set_fallback_dir(const char* dir) { gFallbackDir = dir ? dir : kFallbackDir; }

int ipssh_usrconf_init(const SshServerCfg* cfg) {
  if (!cfg) return IPSSH_BAD_ARG;
  const std::pair<const char*, int32_t> vars[] = {{"ipssh.idle_timeout", cfg->idleTimeout},
                                                  {"ipssh.max_clients", cfg->maxClients},
                                                  {"ipssh.port", cfg->port},
                                                  {"ipssh.v1", cfg->v1Enable},
                                                  {"ipssh.v2", cfg->v2Enable}};
  char text[16];
  for (const auto& [name, value] : vars) {
    std::snprintf(text, sizeof text, "%d", value);
    ipcom_sysvar_set(name, text, 1);
  }
  // Must follow the loop, which has just written the configured client limit: a disabled server
  // with a limit of 5 gets "5" and then "0".
  if (cfg->serverEnable == 0) ipcom_sysvar_set("ipssh.max_clients", "0", 1);
  return 0;
}

int ipssh_start() {
  std::memset(&gSshAddrInfo, 0, sizeof gSshAddrInfo);
  // The lock has to exist before the daemon process starts, because its shell callback records the
  // client's address under it.
  gSshAddrInfo.lock = semMCreate(8);
  Ipcom_proc_attr attr;
  ipcom_proc_attr_init(&attr);
  attr.priority = 4;
  attr.stacksize = 0x5555;
  attr.flags = 1;
  int pid = 0;
  return ipcom_proc_acreate("ipsshd", ipssh, &attr, &pid);
}

// Blocks, polling the daemon's state, until it is running or has failed; there is no time limit.
// Both outcomes return alike, so a caller that needs to tell them apart must ask for the state.
void ipssh_init_finished() {
  for (;;) {
    const int state = ipssh_daemon_state();
    if (state == IPSSH_STATE_RUNNING) return;
    if (state == IPSSH_STATE_FAILED) {
      std::printf("ipssh init failed!\n");
      return;
    }
    taskDelay(30);
  }
}

int ipssh_config_set(const SshServerCfg* cfg) {
  if (!cfg || ipssh_daemon_state() != IPSSH_STATE_RUNNING) return IPSSH_REFUSED;
  // The new values are stored first, so they are in place when the server is reconfigured.
  ipssh_usrconf_init(cfg);
  ipssh_stop_all_spawns();
  ipssh_reconfigure();
  return 0;
}

// The record is read and written as a pair under its lock.
int ipssh_get_addrinfo(char* buf) {
  if (!buf) return IPSSH_BAD_ARG;
  semTake(gSshAddrInfo.lock, -1);
  std::memcpy(buf, gSshAddrInfo.address, strnlen(gSshAddrInfo.address, sizeof gSshAddrInfo.address));
  semGive(gSshAddrInfo.lock);
  return 0;
}

int ipssh_set_addrinfo(int client_sock) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  static_assert(sizeof(sockaddr_in) == 16);
  if (ipcom_getpeername(client_sock, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return -1;
  char text[sizeof gSshAddrInfo.address] = {};
  // A peer that is not IPv4 leaves the text empty, and the empty text is stored as its address.
  if (peer.sin_family == AF_INET && !ipcom_inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) return -1;
  semTake(gSshAddrInfo.lock, -1);
  // Copies the whole zero-filled array, so a shorter address leaves no tail of a longer one before
  // it.
  std::memcpy(gSshAddrInfo.address, text, sizeof text);
  semGive(gSshAddrInfo.lock);
  return 0;
}

// Copies up to and including the first newline or NUL and returns the number of bytes. "ab" plus a
// newline gives 3; with a maximum of 2 it gives 2 and no terminator, so the caller adds its own.
int ipssh_get_string_by_line(char* target, int maximum, const char* source) {
  if (!target || !source || maximum <= 0) return IPSSH_BAD_ARG;
  int n = 0;
  while (n < maximum) {
    const char c = source[n];
    target[n++] = c;
    if (c == '\n' || c == '\0') break;
  }
  return n;
}

// Picks the source of the key text and leaves the user name alone; ipssh_validate_pubkey_cb checks
// that before calling here.
int ipssh_validate_pubkey_ssh2(const char*, EVP_PKEY* key, int*) {
  TextSource src;
  if (gSshKeyFileFlag & SSH_KEY_IN_MEMORY) {
    if (gSshKeyFileFlag & SSH_KEY_NO_V2) return IPSSH_REFUSED;
    src.mem = gSwSshKeyV2;
  } else {
    src.file = ipcom_fopen(fallbackFile("ssh2_key", ".pk2").c_str(), "r");
    if (!src.file) return IPSSH_REFUSED;
  }
  const int rc = matchKeyText(src, key);
  if (src.file) ipcom_fclose(src.file);
  return rc;
}

int ipssh_validate_userid_pw_cb(const char* user, const char* pw, int* uid) {
  // The uid is set before the login is decided, so it says which method was tried, not that it
  // succeeded.
  if (uid) *uid = IPSSH_UID_PASSWORD;
  return swSshLogin(user, pw);
}

int ipssh_validate_pubkey_cb(const char* user, EVP_PKEY* key, int* uid) {
  if (uid) *uid = IPSSH_UID_KEY_V2;
  if (swSshCheckUser(user) != 0) return IPSSH_REFUSED;
  if (ipssh_validate_pubkey_ssh2(user, key, uid) == IPSSH_OK) return IPSSH_OK;
  // The PEM file is tried whenever the first check refuses, for whatever reason.
  return matchPemFile(key);
}

RSA* ipssh_validate_rsa_pubkey_v1_cb(const char* user, const BIGNUM* modulus, int* uid) {
  if (uid) *uid = IPSSH_UID_KEY_V1;
  if (!modulus || swSshCheckUser(user) != 0) return nullptr;
  char line[kV1LineMax + 1];
  if (gSshKeyFileFlag & SSH_KEY_IN_MEMORY) {
    if (gSshKeyFileFlag & SSH_KEY_NO_V1) return nullptr;
    for (int i = 0; i < kV1MemoryPieces; ++i) {
      // Works on a copy, since parsing cuts the line up and core's text must stay whole for the
      // next login. The three lines start at offsets 0, 1024 and 2048.
      std::memcpy(line, gSwSshKeyV1 + i * kV1LineMax, kV1LineMax);
      line[kV1LineMax] = '\0';
      if (RSA* key = v1KeyOfLine(line, modulus)) return key;
    }
    return nullptr;
  }
  FILE* f = ipcom_fopen(fallbackFile("ssh1_key", ".pub").c_str(), "r");
  if (!f) return nullptr;
  RSA* found = nullptr;
  while (!found && ipcom_fgets(line, kV1LineMax, f)) found = v1KeyOfLine(line, modulus);
  ipcom_fclose(f);
  return found;
}

int ipssh_sock_shell_start_cb(int* fd, int client_sock) {
  if (!fd) return IPSSH_REFUSED;
  char* port = ipcom_sysvar_get("ipssh.loopback_shell");
  const int p = port ? std::atoi(port) : 0;
  std::free(port);
  // *fd is left untouched here, so the caller must set it beforehand to recognise that there is no
  // shell.
  if (p <= 0 || p > 65535) return 0;  // no shell
  *fd = ipcom_socket(AF_INET, SOCK_STREAM, 0);
  if (*fd < 0) return IPSSH_REFUSED;
  // Recorded before connecting, so the address is already there when the shell's side sees the
  // connection.
  ipssh_set_addrinfo(client_sock);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(p));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connection also returns 0; the caller learns of it from *fd being -1.
  if (ipcom_connect(*fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ipcom_socketclose(*fd);
    *fd = -1;
  }
  return 0;
}

}  // extern "C"
