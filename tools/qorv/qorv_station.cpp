// The factory test station: sends one request of the test protocol to a
// device on UDP port 1040 and prints the reply. Version 2 codes with the same
// DES mode and the account text of the product profile; the key is never printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/system/qorv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

const char* const kUsage =
    "usage: qorv [options] COMMAND [ARGUMENT]\n"
    "Sends one factory test request to a device (UDP port 1040) and prints the reply:\n"
    "  status=S type=T code=C sub=U length=L bytes=N   (header and datagram size)\n"
    "  payload=HEX                                      (the decoded payload, when any)\n"
    "  text=TEXT                                        (the payload up to its first NUL, printable)\n"
    "\n"
    "commands:\n"
    "  init              client init           cancel            end the test (deletes the saved configuration)\n"
    "  product-id        product id            get-mac           device MAC\n"
    "  set-mac MAC       set the device MAC (aa:bb:cc:dd:ee:ff)\n"
    "  get-id            device id             set-id TEXT       set the 40-character device id\n"
    "  get-region        region area           set-region TEXT   set the region area (at most 8 characters)\n"
    "  erase-cal         erase the calibration state (next start in calibration mode)\n"
    "  txbf-on, txbf-off transmit beamforming  ctf-on            CTF accelerator\n"
    "  pin               PIN (always refused)  sys WORD          system operation word (version 2)\n"
    "  heartbeat         version 2 heartbeat (no reply expected)\n"
    "  raw TYPE SUB [HEX] any type and sub-type with a payload given in hexadecimal\n"
    "\n"
    "options:\n"
    "  -a, --address ADDR    device address (192.168.0.254)\n"
    "  -P, --port N          port (1040)\n"
    "  -1, -2                protocol version (2)\n"
    "  --account TEXT        account text of the key (else --profile, else the device's profile);\n"
    "                        other local users can see a command line: prefer --profile\n"
    "  --profile FILE        product profile file to take qorv_account from\n"
    "  --sub-type N          sub-type byte of the request (default: the command's own)\n"
    "  --version-byte N      send this version byte in place of 1 or 2 (a plain 12-byte header)\n"
    "  --bad-digest          spoil the version-2 digest\n"
    "  --timeout SEC         wait for the reply at most SEC seconds (5)\n"
    "  -h, --help            this text\n"
    "exit status: 0 a reply came, 1 usage, 2 network error, 3 no reply\n"
    "\n"
    "examples (from the repository's root):\n"
    "  ./platform/sandbox/apdev lan run/ap1 -- build/devtools/qorv --profile build/profile.default -1 get-mac\n"
    "  ./platform/sandbox/apdev exec run/ap1 -- qorv -a 127.0.0.1 get-id   (inside: the device's own profile)\n";

// How one command is coded in either protocol version. A v1Type of 0 marks a command that version
// 1 lacks.
struct Command {
  uint8_t v1Type;
  uint8_t subType;  // version 2 sub-type; version 1 sub-type byte
  uint8_t v2Type;
  bool argument;
};

// Version 1 puts the command into the type byte, while version 2 mostly sends QORV_TYPE_SPECIAL
// and names the command in the sub-type. The table is built on the first call and shared by later
// ones.
const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"init", {QORV_CMD_CLIENT_INIT, QORV_CMD_CLIENT_INIT, QORV_TYPE_SPECIAL, false}},
      {"cancel", {QORV_TYPE_CANCEL, QORV_CMD_CANCEL, QORV_TYPE_SPECIAL, false}},
      {"product-id", {QORV_CMD_PRODUCT_ID, QORV_CMD_PRODUCT_ID, QORV_TYPE_SPECIAL, false}},
      {"get-mac", {QORV_CMD_GET_MAC, QORV_CMD_GET_MAC, QORV_TYPE_SPECIAL, false}},
      {"set-mac", {QORV_CMD_SET_MAC, QORV_CMD_SET_MAC, QORV_TYPE_SPECIAL, true}},
      {"get-id", {QORV_CMD_GET_DEVICE_ID, QORV_CMD_GET_DEVICE_ID, QORV_TYPE_SPECIAL, false}},
      {"set-id", {QORV_CMD_SET_DEVICE_ID, QORV_CMD_SET_DEVICE_ID, QORV_TYPE_SPECIAL, true}},
      {"get-region", {QORV_CMD_GET_REGION, QORV_CMD_GET_REGION, QORV_TYPE_SPECIAL, false}},
      {"set-region", {QORV_CMD_SET_REGION, QORV_CMD_SET_REGION, QORV_TYPE_SPECIAL, true}},
      {"erase-cal", {QORV_CMD_ERASE_CAL, QORV_CMD_ERASE_CAL, QORV_TYPE_SPECIAL, false}},
      {"txbf-on", {QORV_CMD_TXBF_ON, QORV_CMD_TXBF_ON, QORV_TYPE_SPECIAL, false}},
      {"txbf-off", {QORV_CMD_TXBF_OFF, QORV_CMD_TXBF_OFF, QORV_TYPE_SPECIAL, false}},
      {"ctf-on", {QORV_CMD_CTF_ON, QORV_CMD_CTF_ON, QORV_TYPE_SPECIAL, false}},
      {"pin", {QORV_CMD_PIN, QORV_CMD_PIN, QORV_TYPE_SPECIAL, false}},
      {"sys", {0, QORV_CMD_SYS_OPER, QORV_TYPE_SPECIAL, true}},
      {"heartbeat", {0, 0, QORV_TYPE_HEARTBEAT, false}},
  };
  return table;
}

// Returns the exit status for a usage error, so that main can report and leave in one statement.
int usageError(const std::string& why) {
  std::fprintf(stderr, "qorv: %s (qorv --help tells more)\n", why.c_str());
  return 1;
}

// Base 0 takes decimal, 0x and leading-zero octal: "31", "0x1f" and "037" all give 31. Empty text,
// trailing characters and values outside 0 to 255 are refused, and out is then left alone.
bool parseByte(const char* text, uint8_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (!*text || *end || v < 0 || v > 255) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

// Two digits make one byte: "0aff" gives 0a ff. An empty text is accepted and adds nothing. On a
// refusal, pairs already read stay in out, so the caller must drop it.
bool parseHex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    // strtol would skip a leading blank or sign, so " 5" and "+5" need the test of the first
    // character; a bad second one shows in end.
    if (*end || !isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// The value of qorv_account in a profile file; "" when it has none.
std::string accountFromFile(const std::string& path) {
  std::ifstream in(path);
  // The key has to start the line, and 13 is the length of "qorv_account=". The first such line
  // wins. A file that does not open yields no lines and so gives "" too.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("qorv_account=", 0) == 0) return line.substr(13);
  return "";
}

std::string hexOf(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The header line is read from the datagram as it arrived, while the payload may lie in another
// buffer, as it does for a decoded version 2 reply. The datagram must hold at least a version 1
// header. With payloadLen 0 only the header line is printed, and payload may then be null.
void printReply(const uint8_t* datagram, size_t bytes, const uint8_t* payload, size_t payloadLen) {
  const QorvHeader& h = *reinterpret_cast<const QorvHeader*>(datagram);
  std::printf("status=%u type=%u code=%u sub=%u length=%u bytes=%zu\n", h.status, h.type, h.code, h.subType,
              qorvGetLength(h), bytes);
  if (!payloadLen) return;
  std::printf("payload=%s\n", hexOf(payload, payloadLen).c_str());
  std::printf("text=%s\n",
              printable(std::string_view(reinterpret_cast<const char*>(payload), strnlen(reinterpret_cast<const char*>(payload), payloadLen))).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "192.168.0.254", account, profile;
  // haveAccount sets an empty --account apart from none at all: the empty text does not fall back
  // to the profile but is refused later.
  bool haveAccount = false, badDigest = false;
  // -1 means "not given" for versionByte and subOverride, since 0 is a byte a user may ask for.
  int port = QORV_PORT, version = 2, timeoutSec = 5, versionByte = -1, subOverride = -1;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Gives null at the end of the arguments, and each option turns that into its own message.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    uint8_t byte;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-1" || a == "-2") {
      version = a[1] - '0';
    } else if (a == "-a" || a == "--address") {
      if (!(v = next())) return usageError("missing address");
      address = v;
    } else if (a == "-P" || a == "--port") {
      // atoi gives 0 for text that is no number, so the range test refuses that too.
      if (!(v = next()) || (port = std::atoi(v)) <= 0 || port > 65535) return usageError("bad port");
    } else if (a == "--account") {
      if (!(v = next())) return usageError("missing account text");
      account = v;
      haveAccount = true;
    } else if (a == "--profile") {
      if (!(v = next())) return usageError("missing profile file");
      profile = v;
    } else if (a == "--sub-type") {
      if (!(v = next()) || !parseByte(v, byte)) return usageError("bad sub-type");
      subOverride = byte;
    } else if (a == "--version-byte") {
      if (!(v = next()) || !parseByte(v, byte)) return usageError("bad version byte");
      versionByte = byte;
    } else if (a == "--bad-digest") {
      badDigest = true;
    } else if (a == "--timeout") {
      if (!(v = next()) || (timeoutSec = std::atoi(v)) <= 0) return usageError("bad timeout");
    } else if (!a.empty() && a[0] == '-') {
      // Any word starting with '-' counts as an option, so a command's argument cannot start with
      // one.
      return usageError("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return usageError("no command");

  // Static buffers start zero-filled, so header fields not set below go out as 0.
  static uint8_t request[QORV_BUF_LEN], datagram[QORV_BUF_LEN], reply[QORV_BUF_LEN], plain[QORV_BUF_LEN];
  // h lies over the start of request: setting its fields writes the bytes to be sent.
  QorvHeader& h = *reinterpret_cast<QorvHeader*>(request);
  std::vector<uint8_t> payload;
  const std::string& name = words[0];
  if (name == "raw") {
    // The word count is tested first, so words[1] to words[3] are read only when they exist. The
    // parsed bytes go straight into the header.
    if (words.size() < 3 || words.size() > 4 || !parseByte(words[1].c_str(), h.type) ||
        !parseByte(words[2].c_str(), h.subType) || (words.size() == 4 && !parseHex(words[3], payload)))
      return usageError("raw needs TYPE SUB [HEX]");
  } else {
    const auto it = commands().find(name);
    if (it == commands().end()) return usageError("unknown command " + name);
    const Command& c = it->second;
    // The first test wants exactly one argument where the command takes one. With two extra words,
    // a command without an argument would pass it (false equals false), so the second test is
    // needed.
    if (c.argument != (words.size() == 2) || words.size() > 2) return usageError(name + ": wrong number of arguments");
    if (version == 1 && !c.v1Type) return usageError(name + " exists in version 2 only");
    h.type = version == 1 ? c.v1Type : c.v2Type;
    h.subType = c.subType;
    if (name == "set-mac") {
      uint8_t mac[6];
      if (str2ether(words[1].c_str(), mac) != 0) return usageError("bad MAC " + words[1]);
      payload.assign(mac, mac + 6);
    } else if (name == "set-id" || name == "set-region") {
      // Both areas are sent at full width with zeros behind the text: with the 8 characters the
      // usage names for a region, "DE276" goes out as 5 characters and 3 zeros. A longer text is
      // refused, not cut.
      const size_t width = name == "set-id" ? QORV_DEVICE_ID_LEN : QORV_REGION_LEN;
      if (words[1].size() > width) return usageError(name + ": at most " + std::to_string(width) + " characters");
      payload.assign(width, 0);
      std::memcpy(payload.data(), words[1].data(), words[1].size());
    } else if (name == "erase-cal") {
      // This command sends a fixed word of 16 characters, without a closing NUL, as its payload.
      const std::string word = "eraseWlanCalData";
      payload.assign(word.begin(), word.end());
    } else if (name == "sys") {
      payload.assign(words[1].begin(), words[1].end());
    }
  }
  // Comes after the table and raw have set the sub-type, so the option overrides either.
  if (subOverride >= 0) h.subType = static_cast<uint8_t>(subOverride);
  // The option changes only the byte sent; the type above was already chosen by -1 or -2.
  h.version = versionByte >= 0 ? static_cast<uint8_t>(versionByte) : static_cast<uint8_t>(version);
  h.code = 1;
  // Coding follows the byte in the header, not the version option: --version-byte 2 is coded even
  // with -1, and --version-byte 7 goes out plain with the short header.
  const bool coded = h.version == 2;
  const size_t headerLen = coded ? QORV_V2_HEADER_LEN : QORV_V1_HEADER_LEN;
  // Leaves 8 bytes, one DES block, free at the end of the buffer for the coded form.
  if (payload.size() > QORV_BUF_LEN - headerLen - 8) return usageError("payload too long");
  // The length field counts the payload alone, without the header.
  qorvSetLength(h, static_cast<uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), request + headerLen);

  uint8_t key[8] = {};
  if (coded) {
    // --account comes first, then the file of --profile, and the device's own profile only when
    // neither was given. A profile file without the entry gives an empty text, which stops the run
    // instead of falling back further.
    if (!haveAccount) account = profile.empty() ? getQorvAccount() : accountFromFile(profile);
    if (account.empty()) return usageError("no account text: give --account or --profile");
    qorvKeyOf(account.c_str(), key);
  }
  size_t sendLen = headerLen + payload.size();
  const uint8_t* out = request;
  if (coded) {
    const int n = qorv_enCode(request, datagram, key);
    if (n < 0) return usageError("cannot code the request");
    // Spoiled after the coding, so that the datagram goes out with the change in it. Inverting all
    // bits of one byte is sure to make it differ.
    if (badDigest) datagram[12] ^= 0xff;
    // The coded length is the one qorv_enCode returns and replaces the plain sum above.
    sendLen = static_cast<size_t>(n);
    out = datagram;
  }

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  // Takes a dotted IPv4 address only; host names are not looked up. A bad one ends the run before
  // anything is sent.
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return usageError("bad address " + address);
  // A failed socket call is reported here too: the test of fd comes first, so sendto is not called
  // and errno still tells why.
  if (fd < 0 || sendto(fd, out, sendLen, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != ssize_t(sendLen)) {
    std::perror("qorv: send");
    return 2;
  }
  pollfd p{fd, POLLIN, 0};
  // A timeout gives 0 and a failure -1, and both are reported as no reply. poll counts in
  // milliseconds, so the default of 5 becomes 5000.
  if (poll(&p, 1, timeoutSec * 1000) != 1) {
    std::printf("no reply\n");
    return 3;
  }
  // One recv takes one datagram, so a single reply is read and later ones are ignored.
  const ssize_t got = recv(fd, reply, sizeof reply, 0);
  close(fd);
  if (got < 0) {
    std::perror("qorv: receive");
    return 2;
  }
  const size_t bytes = static_cast<size_t>(got);
  // Too short for even the plain header, so no field can be read from it. The status is still 0,
  // because a reply came.
  if (bytes < QORV_V1_HEADER_LEN) {
    std::printf("short reply bytes=%zu\n", bytes);
    return 0;
  }
  // The first byte of the reply decides how it is read, whatever version the request had.
  if (reply[0] == 2) {
    if (bytes < QORV_V2_HEADER_LEN || qorv_deCode(reply, bytes, plain, key) != 0) {
      std::memcpy(plain, reply, QORV_V1_HEADER_LEN);
      std::printf("reply does not decode\n");
      // The header is still worth printing when the rest does not decode; the null payload of
      // length 0 limits the output to that line.
      printReply(reply, bytes, nullptr, 0);
      return 0;
    }
    // The payload's length comes from the decoded header, while the printed header line is that of
    // the received datagram.
    const QorvHeader& rh = *reinterpret_cast<const QorvHeader*>(plain);
    printReply(reply, bytes, plain + QORV_V2_HEADER_LEN, qorvGetLength(rh));
    return 0;
  }
  // The length field may claim more than arrived, so the smaller number counts: a 20-byte datagram
  // with a 12-byte header that claims 100 gives 8. The subtraction cannot wrap, since shorter
  // replies have left above.
  const size_t len = std::min<size_t>(qorvGetLength(*reinterpret_cast<const QorvHeader*>(reply)), bytes - QORV_V1_HEADER_LEN);
  printReply(reply, bytes, reply + QORV_V1_HEADER_LEN, len);
  return 0;
}
