// ctlsim ctl: the controller's side of discovery, adoption and the managed
// session, in one thread. Messages from the access point go through a table
// by type, control lines through a table by their first word; the transcript
// has one JSON line per frame and event.
#include "tools/ctlsim/ctl_session.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "tools/ctlsim/ctl_wire.h"

namespace {

using namespace ctlwire;

// Discovery runs over UDP; the managed and adoption ports are TCP listeners.
constexpr int kDiscPort = 29810, kMngrPort = 29811, kAdoptPort = 29812;
constexpr int kIoSeconds = 30;  // a hang guard on every blocking read

// Lets unique_ptr free a whole cJSON tree. Give it roots alone: items looked up inside a tree are
// borrowed and die with it. A failed parse is a null pointer, for which the deleter isn't run.
struct JsonDel {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDel>;

// High nibble first, so 0x5a gives "5a". Upper case serves the password digest, lower case the
// session key in the transcript.
std::string hex(const Bytes& b, bool upper = false) {
  static const char* lo = "0123456789abcdef";
  static const char* up = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s += (upper ? up : lo)[c >> 4];
    s += (upper ? up : lo)[c & 15];
  }
  return s;
}

// The buffer starts at the largest digest size and is cut to what was written: 16 bytes for MD5,
// 20 for SHA-1.
Bytes digest(const EVP_MD* md, const Bytes& in) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EVP_Digest(in.data(), in.size(), out.data(), &n, md, nullptr);
  out.resize(n);
  return out;
}

// Base64 as the access point's decoder takes it: lines of 64, each ended by "\n".
std::string b64lines(const Bytes& in) {
  // Four characters for each started group of three bytes, plus one for the zero that
  // EVP_EncodeBlock writes. 20 bytes need 28 + 1; the resize below then drops the zero, since the
  // returned length leaves it out.
  std::string flat(4 * ((in.size() + 2) / 3) + 1, '\0');
  flat.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()), in.data(),
                                                  static_cast<int>(in.size()))));
  std::string out;
  // 128 bytes encode to 172 characters, which become lines of 64, 64 and 44. Empty input gives an
  // empty string with no line end.
  for (size_t at = 0; at < flat.size(); at += 64) out += flat.substr(at, 64) + "\n";
  return out;
}

// The inverse of b64lines. Line breaks go first because EVP_DecodeBlock wants one unbroken run
// whose length is a multiple of four; text it rejects gives an empty result.
Bytes b64decode(const std::string& text) {
  std::string flat;
  for (char c : text)
    if (c != '\n' && c != '\r') flat += c;
  Bytes out(flat.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(flat.data()),
                                static_cast<int>(flat.size()));
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n));
  // EVP_DecodeBlock counts padding as zero bytes, so one byte is dropped for each trailing "=".
  // "QQ==" decodes to three bytes and ends as the single byte "A".
  for (size_t i = flat.size(); i > 0 && flat[i - 1] == '='; --i) out.pop_back();
  return out;
}

// One private-key operation: sign (with or without a digest named) or decrypt.
Bytes pkeyOp(EVP_PKEY* key, const Bytes& in, bool decrypt, const EVP_MD* md) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  // The key size bounds the output of either operation. `len` goes in as the room available and
  // comes back as the length used, which for a decryption is shorter.
  Bytes out(EVP_PKEY_get_size(key));
  size_t len = out.size();
  // With a digest named, the input must be that digest's value and is wrapped with its identifier
  // before padding. Without one the bytes are padded as they are, so they must be at least 11
  // bytes shorter than the key. Decrypting callers pass no digest.
  bool ok = ctx && (decrypt ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_sign_init(ctx)) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            (!md || EVP_PKEY_CTX_set_signature_md(ctx, md) == 1);
  if (ok)
    ok = (decrypt ? EVP_PKEY_decrypt(ctx, out.data(), &len, in.data(), in.size())
                  : EVP_PKEY_sign(ctx, out.data(), &len, in.data(), in.size())) == 1;
  EVP_PKEY_CTX_free(ctx);
  // Any failed step ends as an empty result, so callers tell failure by size.
  if (!ok) return {};
  out.resize(len);
  return out;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `ok` reports whether the file opened, which the returned text can't show: an empty file and a
// missing one both give "".
std::string readAll(const std::string& path, bool* ok) {
  FILE* f = fopen(path.c_str(), "rb");
  std::string s;
  *ok = f != nullptr;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// The limit holds for each socket call, not for a whole exchange. It matters because everything
// runs in one thread, where a silent peer would otherwise hold up the poll loop for good.
void setTimeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sleeps in the session's one thread, so no other connection or control line is served meanwhile.
void pauseMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Empty strings carry meaning: no `log` writes to stdout, no `control` reads standard input, no
// `config` sends no configuration, and no `spoil` sends a well-formed request. An empty `key` is
// refused by ctlRun.
struct Options {
  std::string listen = "0.0.0.0", ip = "192.168.0.100", log, key, user = "admin", password, config, control;
  bool rawPassword = false, silent = false, disc = true;
  std::string spoil;  // sign, hash, short, b64, len0, split, none
  int lateMs = 0, configDelayMs = 0, rcvbuf = 0;
};

// Owns the sockets, the private key and the cipher. adopt() obtains the session key and sets up
// `rc4_`; the managed connection then uses that same cipher, so adoption has to succeed before
// managed frames can be read or sent.
class Controller {
 public:
  explicit Controller(Options o) : o_(std::move(o)) {}
  int run();

 private:
  using MsgHandler = std::function<void(const cJSON* doc)>;
  using CmdHandler = std::function<bool(const std::string& arg)>;

  // `fields` is pasted in raw and must already be JSON members without a leading comma, such as
  // "port":29812 with its name quoted. The flush lets a test that follows the log see each line at
  // once.
  void event(const std::string& name, const std::string& fields = "") {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    fprintf(log_, "{\"time\":%lld.%06ld,\"event\":\"%s\"%s%s}\n", static_cast<long long>(ts.tv_sec),
            ts.tv_nsec / 1000, name.c_str(), fields.empty() ? "" : ",", fields.c_str());
    fflush(log_);
  }
  // `len` counts the raw bytes of the message, before jsonText prepares them for the transcript.
  void frame(const char* conn, const char* dir, const Bytes& text) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    fprintf(log_, "{\"time\":%lld.%06ld,\"conn\":\"%s\",\"dir\":\"%s\",\"len\":%zu,\"text\":\"%s\"}\n",
            static_cast<long long>(ts.tv_sec), ts.tv_nsec / 1000, conn, dir, text.size(), jsonText(text).c_str());
    fflush(log_);
  }
  int listenOn(int type, int port);
  std::string peerOf(int fd);
  void answerDisc();
  void adopt();
  Bytes adoptRequest();
  void acceptManaged();
  void readManaged();
  bool sendManaged(int type, const std::string& body);
  void controlInput();
  void command(const std::string& line);
  void closeManaged(const std::string& why);

  Options o_;
  FILE* log_ = stdout;
  EVP_PKEY* priv_ = nullptr;
  // -1 means not open. poll skips negative descriptors, so these values can go into its table
  // unchecked.
  int discFd_ = -1, adoptLs_ = -1, mngrLs_ = -1, ctlFd_ = -1, mngrFd_ = -1;
  Bytes key_;
  // Shared by the configuration frame, managed frames in both directions and the `length` command.
  // A later adoption sets it up afresh.
  Rc4 rc4_;
  // `stalled_` stops reading from the managed connection until a new one replaces it.
  bool stalled_ = false, quit_ = false;
  // Control text received so far without its line end.
  std::string ctlBuf_;
  std::map<int, MsgHandler> onMessage_;
  std::map<std::string, CmdHandler> onCommand_;
};

// Returns the bound socket or -1. The result of socket() is tested first in the condition below,
// so the calls before it may run on -1: they merely fail.
int Controller::listenOn(int type, int port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets a new run bind while connections of an earlier one still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Inherited by the accepted connections: lets a test fill the window.
  if (o_.rcvbuf > 0 && type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &o_.rcvbuf, sizeof o_.rcvbuf);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || inet_pton(AF_INET, o_.listen.c_str(), &sa.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (type == SOCK_STREAM && listen(fd, 4) != 0)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

std::string Controller::peerOf(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  char a[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &sa.sin_addr, a, sizeof a);
  return "\"peer\":\"" + std::string(a) + "\",\"port\":" + std::to_string(ntohs(sa.sin_port));
}

void Controller::answerDisc() {
  // Larger than any UDP payload, so a datagram is not cut short.
  Bytes buf(65536);
  sockaddr_in from{};
  socklen_t fromLen = sizeof from;
  const ssize_t n = recvfrom(discFd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  // Also catches recvfrom's -1, which would put the end of the range below before its start. The
  // first four bytes are skipped as the length prefix, in the form the reply uses.
  if (n < 4) return;
  const Bytes text(buf.begin() + 4, buf.begin() + n);
  frame("disc", "in", text);
  Json doc(cJSON_ParseWithLength(reinterpret_cast<const char*>(text.data()), text.size()));
  const char* mac = cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetObjectItem(doc.get(), "header"), "mac"));
  // cJSON lookups pass null through, so bad JSON, a missing header and a missing "mac" all end
  // here unanswered.
  if (!mac) return;
  const std::string reply = "{\"header\":{\"version\":\"ctlsim\",\"type\":2},\"body\":{\"ip\":\"" + o_.ip +
                            "\",\"mac\":\"" + mac + "\"}}";
  const auto len = static_cast<uint32_t>(reply.size());
  // Big-endian length: 300 is sent as 00 00 01 2c.
  Bytes out = {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
               static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
  out.insert(out.end(), reply.begin(), reply.end());
  sendto(discFd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  frame("disc", "out", bytesOf(reply));
}

// The adopt request's text, spoilt as asked.
Bytes Controller::adoptRequest() {
  // The request is a chain: user and password are signed into `auth`, `auth` is hashed, and the
  // hash is signed. Each kind of spoiling enters at a chosen link so that the others still agree.
  std::string pw = o_.password;
  if (!o_.rawPassword) pw = hex(digest(EVP_md5(), bytesOf(pw)), true);
  // User and password each end in a zero byte. "admin" with a hashed password makes 5 + 1 + 32 + 1
  // = 39 bytes.
  Bytes cred = bytesOf(o_.user);
  cred.push_back(0);
  cred.insert(cred.end(), pw.begin(), pw.end());
  cred.push_back(0);
  // No digest is named, so whoever holds the public key can recover these bytes from the signature
  // and read them.
  Bytes auth = pkeyOp(priv_, cred, false, nullptr);
  OPENSSL_cleanse(cred.data(), cred.size());
  Bytes hash = digest(EVP_sha1(), auth);
  // Replaced before signing: the signature still fits the hash, and just the match between hash
  // and `auth` is broken.
  if (o_.spoil == "hash") hash = digest(EVP_sha1(), bytesOf("not the auth bytes"));
  // The hash is taken again over the shortened bytes, so hash and signature agree and the length
  // of `auth` is what remains wrong.
  if (o_.spoil == "short") {
    auth.pop_back();
    hash = digest(EVP_sha1(), auth);
  }
  Bytes sign = pkeyOp(priv_, hash, false, EVP_sha1());
  // Done last, so `auth` and hash stay right. XOR with a nonzero value is certain to change the
  // byte.
  if (o_.spoil == "sign" && !sign.empty()) sign[10] ^= 0x5a;
  Json doc(cJSON_CreateObject());
  cJSON* header = cJSON_AddObjectToObject(doc.get(), "header");
  cJSON_AddNumberToObject(header, "type", 16);
  cJSON* body = cJSON_AddObjectToObject(doc.get(), "body");
  cJSON_AddStringToObject(body, "auth", o_.spoil == "b64" ? "@@not base64@@\n" : b64lines(auth).c_str());
  cJSON_AddStringToObject(body, "hash", b64lines(hash).c_str());
  cJSON_AddStringToObject(body, "sign", b64lines(sign).c_str());
  char* text = cJSON_PrintUnformatted(doc.get());
  Bytes out = bytesOf(text);
  cJSON_free(text);
  return out;
}

// Runs one adoption from start to end, blocking the poll loop: a clear frame comes in, the request
// goes out, the reply brings the session key, and the configuration follows enciphered.
void Controller::adopt() {
  const int fd = accept4(adoptLs_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  setTimeout(fd, kIoSeconds);
  event("accept", "\"conn\":\"adopt\"," + peerOf(fd));
  Channel clear{fd, nullptr};
  Bytes text;
  std::string err;
  if (!clear.recvFrame(text, err)) {
    event("closed", "\"conn\":\"adopt\",\"what\":\"" + err + "\"");
    close(fd);
    return;
  }
  frame("adopt", "in", text);
  // "none" sends no request and goes straight to waiting for the access point to close.
  if (o_.spoil != "none") {
    pauseMs(o_.lateMs);
    const Bytes req = adoptRequest();
    const auto n = static_cast<uint32_t>(o_.spoil == "len0" ? 0 : req.size());
    const Bytes len = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                       static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    bool sent = sendAll(fd, len);
    // Puts a gap between length and text, so that the access point can't count on getting both in
    // one read.
    if (o_.spoil == "split") pauseMs(300);
    if (o_.spoil != "len0") sent = sent && sendAll(fd, req);
    frame("adopt", "out", req);
    if (sent && clear.recvFrame(text, err)) {
      frame("adopt", "in", text);
      Json doc(cJSON_ParseWithLength(reinterpret_cast<const char*>(text.data()), text.size()));
      const cJSON* error = cJSON_GetObjectItem(cJSON_GetObjectItem(doc.get(), "header"), "error");
      const char* key = cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetObjectItem(doc.get(), "body"), "key"));
      // A refusal, or a reply without a key, leaves `key_` and `rc4_` as they were.
      if (cJSON_IsNumber(error) && error->valueint == 0 && key) {
        key_ = pkeyOp(priv_, b64decode(key), true, nullptr);
        // Recorded so that a test can look for it where it must not be.
        event("session-key", "\"key\":\"" + hex(key_) + "\",\"len\":" + std::to_string(key_.size()));
        // The order counts: the cipher is set up before `config` is looked at, so a run without
        // --config still has a working managed session. A failed decryption gives an empty key and
        // stops at the size test.
        if (key_.size() == 16 && rc4_.init(key_) && !o_.config.empty()) {
          bool ok = false;
          const std::string body = readAll(o_.config, &ok);
          pauseMs(o_.configDelayMs);
          // The file's text is pasted in as the body, so it must hold one complete JSON value.
          const Bytes cfg = bytesOf("{\"header\":{\"type\":4096},\"body\":" + body + "}");
          Channel enc{fd, &rc4_};
          if (ok && enc.sendFrame(cfg)) frame("adopt", "out", cfg);
          else event("error", "\"what\":\"configuration not sent\"");
        }
      }
    }
  }
  // The access point closes when it is done with the connection.
  unsigned char sink[4096];
  ssize_t r;
  while ((r = recv(fd, sink, sizeof sink, 0)) > 0) {
  }
  // Zero from recv is an orderly close by the peer; any negative result is recorded as "timeout".
  event("closed", "\"conn\":\"adopt\",\"what\":\"" + std::string(r == 0 ? "peer" : "timeout") + "\"");
  close(fd);
}

// The first frame on a managed connection comes in clear; the ones after it go through `rc4_` in
// readManaged().
void Controller::acceptManaged() {
  const int fd = accept4(mngrLs_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  setTimeout(fd, kIoSeconds);
  event("accept", "\"conn\":\"mngr\"," + peerOf(fd));
  Channel clear{fd, nullptr};
  Bytes text;
  std::string err;
  if (!clear.recvFrame(text, err)) {
    event("closed", "\"conn\":\"mngr\",\"what\":\"" + err + "\"");
    close(fd);
    return;
  }
  frame("mngr", "in", text);
  // The old connection goes once the new one has delivered its first frame, so a connection that
  // fails before that leaves the session alone.
  if (mngrFd_ >= 0) closeManaged("replaced");
  mngrFd_ = fd;
  stalled_ = false;
}

// Call it with a connection open. Setting -1 takes the slot out of poll and makes sendManaged()
// return false.
void Controller::closeManaged(const std::string& why) {
  event("closed", "\"conn\":\"mngr\",\"what\":\"" + why + "\"");
  close(mngrFd_);
  mngrFd_ = -1;
}

// Takes one frame per call; if more is waiting, poll reports the socket again.
void Controller::readManaged() {
  Channel enc{mngrFd_, &rc4_};
  Bytes text;
  std::string err;
  if (!enc.recvFrame(text, err)) return closeManaged(err);
  while (!text.empty() && text.back() == 0) text.pop_back();  // the access point counts its zero
  frame("mngr", "in", text);
  Json doc(cJSON_ParseWithLength(reinterpret_cast<const char*>(text.data()), text.size()));
  const cJSON* type = cJSON_GetObjectItem(cJSON_GetObjectItem(doc.get(), "header"), "type");
  // Unparsable text, a type that isn't a number and a type with no handler are all logged above
  // and then ignored. Handlers borrow the document for the length of the call.
  const auto it = cJSON_IsNumber(type) ? onMessage_.find(type->valueint) : onMessage_.end();
  if (it != onMessage_.end()) it->second(doc.get());
}

// `body` must be JSON text, as it is pasted in unquoted. A failed send returns false but leaves
// the connection open, and a frame is logged after it has gone out.
bool Controller::sendManaged(int type, const std::string& body) {
  if (mngrFd_ < 0) return false;
  const Bytes text = bytesOf("{\"header\":{\"type\":" + std::to_string(type) + "},\"body\":" + body + "}");
  Channel enc{mngrFd_, &rc4_};
  if (!enc.sendFrame(text)) return false;
  frame("mngr", "out", text);
  return true;
}

void Controller::command(const std::string& line) {
  const size_t sp = line.find(' ');
  // "send 512 {}" splits into "send" and "512 {}". With no space the whole line is the word and
  // the argument is empty.
  const std::string word = line.substr(0, sp), arg = sp == std::string::npos ? "" : line.substr(sp + 1);
  const auto it = onCommand_.find(word);
  const bool ok = it != onCommand_.end() && it->second(arg);
  // cJSON adds the quotes and escapes those inside, so a command carrying JSON keeps the
  // transcript line valid.
  Json l(cJSON_CreateString(line.c_str()));
  char* quoted = cJSON_PrintUnformatted(l.get());
  event("command", std::string("\"line\":") + quoted + ",\"ok\":" + (ok ? "true" : "false"));
  cJSON_free(quoted);
}

void Controller::controlInput() {
  char buf[65536];
  const ssize_t n = read(ctlFd_, buf, sizeof buf);
  if (n == 0 && o_.control.empty()) {  // standard input ended
    // Ended input stays readable, so poll would return at once forever; -1 takes it out. The
    // session itself goes on.
    ctlFd_ = -1;
    return;
  }
  if (n <= 0) return;
  ctlBuf_.append(buf, static_cast<size_t>(n));
  size_t nl;
  // One read may bring several lines or part of one. Full lines run in order, and a remainder
  // waits for the next read.
  while ((nl = ctlBuf_.find('\n')) != std::string::npos) {
    const std::string line = ctlBuf_.substr(0, nl);
    ctlBuf_.erase(0, nl + 1);
    if (!line.empty()) command(line);
  }
}

int Controller::run() {
  FILE* kf = fopen(o_.key.c_str(), "r");
  priv_ = kf ? PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr) : nullptr;
  if (kf) fclose(kf);
  if (!priv_) return fail("cannot read the private key (--key FILE)");
  if (!o_.log.empty() && !(log_ = fopen(o_.log.c_str(), "a"))) return fail("cannot open the log");
  if (o_.disc && (discFd_ = listenOn(SOCK_DGRAM, kDiscPort)) < 0) return fail("cannot bind the discovery port");
  if ((adoptLs_ = listenOn(SOCK_STREAM, kAdoptPort)) < 0 || (mngrLs_ = listenOn(SOCK_STREAM, kMngrPort)) < 0)
    return fail("cannot listen on the adoption or managed port");
  if (o_.control.empty()) {
    ctlFd_ = 0;
  } else {
    // mkfifo fails on an existing path, so a FIFO left by an earlier run has to go first.
    unlink(o_.control.c_str());
    // Read and write: the FIFO never reports an end when a writer leaves.
    if (mkfifo(o_.control.c_str(), 0600) != 0 || (ctlFd_ = open(o_.control.c_str(), O_RDWR | O_CLOEXEC)) < 0)
      return fail("cannot make the control FIFO");
  }
  // Each inform is answered with an empty 512 message. Under `silent` it is still read and logged,
  // but gets no answer.
  onMessage_[256] = [this](const cJSON*) {
    if (!o_.silent) sendManaged(512, "{}");
  };
  onCommand_["set"] = [this](const std::string& a) { return sendManaged(4096, a); };
  onCommand_["send"] = [this](const std::string& a) {
    const size_t sp = a.find(' ');
    return sp != std::string::npos && sendManaged(atoi(a.substr(0, sp).c_str()), a.substr(sp + 1));
  };
  onCommand_["forget"] = [this](const std::string&) { return sendManaged(16384, "{}"); };
  onCommand_["forget-utility"] = [this](const std::string&) { return sendManaged(131072, "{}"); };
  // The comma makes the command succeed whichever value is set: "silent off" resumes the answers,
  // any other argument stops them.
  onCommand_["silent"] = [this](const std::string& a) { return o_.silent = a != "off", true; };
  // With nobody reading, data from the access point piles up until its sends block; a small
  // --rcvbuf brings that on sooner.
  onCommand_["stall"] = [this](const std::string&) { return stalled_ = true; };
  onCommand_["length"] = [this](const std::string& a) {
    // A bare length word: the text never follows.
    const auto n = static_cast<uint32_t>(strtoul(a.c_str(), nullptr, 10));
    // 70000 becomes 00 01 11 70, which is then passed through the session's cipher before it is
    // sent.
    Bytes len = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                 static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    return mngrFd_ >= 0 && rc4_.unit(len) && sendAll(mngrFd_, len);
  };
  onCommand_["quit"] = [this](const std::string&) { return quit_ = true; };
  // Written once the ports are bound and the control input is open, so a test can wait for this
  // line before it connects.
  event("listening", "\"port\":" + std::to_string(kAdoptPort) + ",\"pid\":" + std::to_string(getpid()));
  while (!quit_) {
    // Rebuilt on each turn because the handlers open, replace and close descriptors.
    pollfd fds[5] = {{discFd_, POLLIN, 0},
                     {adoptLs_, POLLIN, 0},
                     {mngrLs_, POLLIN, 0},
                     {ctlFd_, POLLIN, 0},
                     {stalled_ ? -1 : mngrFd_, POLLIN, 0}};
    if (poll(fds, 5, -1) < 0) {
      if (errno == EINTR) continue;
      return fail("poll failed");
    }
    // Any event counts, errors and hang-ups included; the handler's own read or accept then meets
    // the failure.
    if (fds[0].revents) answerDisc();
    if (fds[1].revents) adopt();
    if (fds[2].revents) acceptManaged();
    // Comes before control input, so a frame already waiting is handled before a `stall` or `quit`
    // from the same turn.
    if (fds[4].revents && mngrFd_ >= 0 && !stalled_) readManaged();
    if (fds[3].revents) controlInput();
  }
  event("end");
  EVP_PKEY_free(priv_);
  return 0;
}

}  // namespace

int ctlRun(int argc, char** argv) {
  Options o;
  // Starts at 2, past the program name and the subcommand.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that lacks its value matches no branch and ends as "unknown ctl option".
    const bool more = i + 1 < argc;
    if (a == "--listen" && more) o.listen = argv[++i];
    else if (a == "--ip" && more) o.ip = argv[++i];
    else if (a == "--log" && more) o.log = argv[++i];
    else if (a == "--key" && more) o.key = argv[++i];
    else if (a == "--user" && more) o.user = argv[++i];
    else if (a == "--password" && more) o.password = argv[++i];
    else if (a == "--raw-password" && more) o.password = argv[++i], o.rawPassword = true;
    else if (a == "--config" && more) o.config = argv[++i];
    else if (a == "--control" && more) o.control = argv[++i];
    else if (a == "--silent") o.silent = true;
    else if (a == "--no-disc") o.disc = false;
    else if (a == "--spoil" && more) o.spoil = argv[++i];
    else if (a == "--late-ms" && more) o.lateMs = atoi(argv[++i]);
    else if (a == "--config-delay-ms" && more) o.configDelayMs = atoi(argv[++i]);
    else if (a == "--rcvbuf" && more) o.rcvbuf = atoi(argv[++i]);
    else return fail("unknown ctl option");
  }
  // Checked up front, because adoptRequest() ignores a word it doesn't know and a misspelt one
  // would send a well-formed request.
  static const char* const kSpoils[] = {"", "sign", "hash", "short", "b64", "len0", "split", "none"};
  if (std::find(std::begin(kSpoils), std::end(kSpoils), o.spoil) == std::end(kSpoils)) return fail("unknown --spoil");
  if (o.key.empty()) return fail("give --key FILE (the controller's private key)");
  return Controller(std::move(o)).run();
}
