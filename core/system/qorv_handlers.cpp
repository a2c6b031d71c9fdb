// The commands of the factory test protocol: device MAC, device id, region,
// product id, calibration erase, beamforming and CTF, session words. Every
// request is checked for the bytes it needs; nothing runs through a shell.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/config_result.h"
#include "core/adapters/flash/partition.h"
#include "core/system/qorv_priv.h"
#include "core/system/sys_manage.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"
#include "common/logid.h"
#include "platform/rt/syslog.h"

namespace {

// Implements the commands that both protocol versions dispatch to. Each handler takes a request
// whose payload length was already bounded by the caller, does its work through nvram, flash
// partitions or the wl program, and reports through qorvAnswer, which fills in status and payload
// length. Version 2 finds its handler with qorvFindSpecialCmd, while version 1 has its own table
// pointing to the same functions. Handlers that return data write it behind the reply header first
// and then state its size, which the dispatcher uses to size the datagram.
constexpr LogId kLogMacWritten = 0x50510002;
constexpr LogId kLogMacFailed = 0x20511007;
constexpr std::string_view kEraseWord = "eraseWlanCalData";
constexpr size_t kSysOperWordMax = 25;  // bytes, the terminator's place included

// Runs a program with its arguments, output to core's own log; true on exit status 0.
bool run(std::initializer_list<const char*> words) {
  std::array<char*, 8> argv{};
  // One slot must stay null to end the argument list, so at most seven words fit; eight are
  // refused. The longest call here, a wl setting, uses five.
  if (words.size() >= argv.size()) return false;
  size_t i = 0;
  for (const char* w : words) argv[i++] = const_cast<char*>(w);
  return _eval(argv.data(), nullptr, 0, nullptr) == 0;
}

// The assignment is a single argument, so spaces in a value would not split it. Nothing is
// committed here; a caller that needs the value to survive a restart runs the commit itself.
bool nvramSet(const std::string& keyValue) { return run({"nvram", "set", keyValue.c_str()}); }

// The payload bytes of a request, or nullptr when it carried fewer than `need`.
const uint8_t* payloadOf(const QorvRequest& req, size_t need) {
  return req.payloadLen >= need ? qorvPayload(req.pkt) : nullptr;
}

std::string macText(const uint8_t mac[6]) {
  // Six pairs of digits, five colons and the terminator make exactly 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

void txbfAnswer(int on, uint8_t* reply) {
  const bool ok = swSetTxbf(on) == 0;
  if (ok) std::printf("QORV: set txbf %s success!\n", on ? "on" : "off");
  qorvAnswer(reply, ok ? QORV_STATUS_DONE : QORV_STATUS_FAILED, 0);
}

// In the Part's order; the search stops at the first match.
constexpr std::array<QorvSpecialCmd, 19> kSpecialCmds = {{
    {QORV_CMD_CLIENT_INIT, qorv_sysInit},
    {QORV_CMD_SYS_OPER, parseCmdSysOperFunc},
    {QORV_CMD_PRODUCT_ID, testGetProductId},
    {QORV_CMD_SET_MAC, testConfigMacAddr},
    {QORV_CMD_GET_MAC_2, testGetMacAddr},
    {QORV_CMD_PIN, testConfigPin},
    {QORV_CMD_CANCEL, qorv_cancelTest},
    {QORV_CMD_ERASE_CAL_2, qorv_eraseWlanCal},
    {QORV_CMD_ERASE_CAL, qorv_eraseWlanCal},
    {QORV_CMD_SET_DEVICE_ID, testConfigDeviceID},
    {QORV_CMD_GET_DEVICE_ID, testGetDeviceID},
    {QORV_CMD_GET_MAC, testGetMacAddr},
    {QORV_CMD_SET_DEVICE_ID_2, testConfigDeviceID},
    {QORV_CMD_GET_DEVICE_ID_2, testGetDeviceID},
    {QORV_CMD_SET_REGION, qorv_set_region},
    {QORV_CMD_GET_REGION, qorv_get_region},
    {QORV_CMD_TXBF_ON, qorv_setTxbfOn},
    {QORV_CMD_TXBF_OFF, qorv_setTxbfOff},
    {QORV_CMD_CTF_ON, qorv_enableCtf},
}};

}  // namespace

// Returns nullptr for an unlisted sub-type, which specialCmdOpt turns into the no-handler status.
// Some handlers are listed under two numbers, such as 17 and 99 for the calibration erase.
const QorvSpecialCmd* qorvFindSpecialCmd(uint32_t subType) {
  for (const QorvSpecialCmd& row : kSpecialCmds)
    if (row.subType == subType) return &row;
  return nullptr;
}

// Touches only code, status and length, so the version, type and sub-type copied from the request
// remain. In version 2, qorv_enCode later rounds the length up to a multiple of 8, so 4 goes out
// as 8.
void qorvAnswer(uint8_t* reply, uint8_t status, uint32_t length) {
  QorvHeader& h = qorvHeaderOf(reply);
  h.code = 2;
  h.status = status;
  qorvSetLength(h, length);
}

void qorv_sysInit(const QorvRequest&, uint8_t* reply) {
  QorvHeader& h = qorvHeaderOf(reply);
  // Once a cancel has ended the test mode, only the status changes; code and length stay as the
  // request had them.
  if (!qorvTestMode()) {
    h.status = QORV_STATUS_FAILED;
    return;
  }
  qorvAnswer(reply, QORV_STATUS_DONE, 0);
  if (h.version == 2) {
    h.subType = QORV_CMD_CLIENT_INIT;
  } else {
    // A version-1 client sees the answer as type 4 with code 1, so these must be set after
    // qorvAnswer, which writes code 2.
    h.type = QORV_TYPE_HEARTBEAT;
    h.code = 1;
  }
}

void qorv_cancelTest(const QorvRequest&, uint8_t* reply) {
  qorvEndTestMode();
  qorvAnswer(reply, QORV_STATUS_DONE, 0);
}

void parseCmdSysOperFunc(const QorvRequest& req, uint8_t* reply) {
  // The view is bounded by payloadLen, as the word need not be terminated. Version-2 senders pad
  // to 8 bytes, so "save" arrives with four zeros that must go before the exact comparison.
  std::string_view word(reinterpret_cast<const char*>(qorvPayload(req.pkt)), req.payloadLen);
  while (!word.empty() && word.back() == '\0') word.remove_suffix(1);
  const char* mock = nullptr;
  if (word.size() < kSysOperWordMax) {
    if (word == "init" || word == "reset") mock = "swResetUsrconf";
    if (word == "save") mock = "usrconf_save";
    if (word == "reboot") mock = "swReboot";
  }
  // An accepted word is only printed; no reset, save or reboot is carried out here.
  if (mock) std::printf("*************qorv mock %s*****************\n", mock);
  qorvAnswer(reply, mock ? QORV_STATUS_DONE : QORV_STATUS_FAILED, 0);
}

void testGetProductId(const QorvRequest&, uint8_t* reply) {
  const uint32_t id = getProductId();
  uint8_t* out = qorvPayload(reply);
  // Most significant byte first, like the header's length field: 0x12345678 is sent as 12 34 56
  // 78.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(id >> (24 - 8 * i));
  qorvAnswer(reply, QORV_STATUS_DONE, 4);
}

void testConfigMacAddr(const QorvRequest& req, uint8_t* reply) {
  // Needs six raw bytes, not text. Further bytes are ignored, so a version-2 payload padded to 8
  // is accepted.
  const uint8_t* mac = payloadOf(req, 6);
  if (!mac) return qorvAnswer(reply, QORV_STATUS_FAILED, 0);
  const std::string text = macText(mac);
  const bool ok = configResultIsSuccess(swSysSetDefaultMac(mac));
  syslogAdd(ok ? kLogMacWritten : kLogMacFailed, text.c_str());
  qorvAnswer(reply, ok ? QORV_STATUS_DONE : QORV_STATUS_FAILED, 0);
}

void testGetMacAddr(const QorvRequest&, uint8_t* reply) {
  uint8_t* out = qorvPayload(reply);
  const bool ok = configResultIsSuccess(swSysGetDefaultMac(out));
  // Fills the six address bytes up to 8, one cipher block, so version 2 adds no padding. The
  // length is 8 on failure too, and the status tells the cases apart.
  out[6] = out[7] = 0;
  qorvAnswer(reply, ok ? QORV_STATUS_DONE : QORV_STATUS_FAILED, 8);
}

void testConfigPin(const QorvRequest&, uint8_t* reply) {
  std::printf("[%s] FIXME: pinCode not used\n", __func__);
  // Answers failed for every request and changes nothing.
  qorvAnswer(reply, QORV_STATUS_FAILED, 0);
}

void qorv_eraseWlanCal(const QorvRequest& req, uint8_t* reply) {
  // Cut at the first zero or at payloadLen, whichever comes first, so padding is dropped and the
  // read stays within the request.
  const std::string_view payload(reinterpret_cast<const char*>(qorvPayload(req.pkt)),
                                 strnlen(reinterpret_cast<const char*>(qorvPayload(req.pkt)), req.payloadLen));
  std::printf("pRcvDataBuff = %s, QORV_ERASE_WLAN_CAL_DATA = %s\n", printable(payload.substr(0, 64)).c_str(),
              std::string(kEraseWord).c_str());
  // Compares the first 16 characters only, so text following the word is accepted. A shorter
  // payload gives a shorter substr and fails.
  if (payload.substr(0, kEraseWord.size()) != kEraseWord) {
    std::printf("qorv has started %ld second.\n", qorvSecondsSinceStart());
    return qorvAnswer(reply, QORV_STATUS_FAILED, 0);
  }
  // Committed, so that the next start of core enters calibration mode.
  const bool ok = nvramSet("rftestflag=0") && run({"nvram", "commit"});
  if (ok) {
    std::printf("*************qorv mock swEraseRadioData*****************\n");
    std::printf("QORV: Erase WLAN CAL_DATA Success.\n");
  }
  qorvAnswer(reply, ok ? QORV_STATUS_DONE : QORV_STATUS_FAILED, 0);
}

void testConfigDeviceID(const QorvRequest& req, uint8_t* reply) {
  // A shorter id is refused whole, so a partial one is never written. The 40 bytes are stored as
  // received, without a check of their characters.
  const uint8_t* id = payloadOf(req, QORV_DEVICE_ID_LEN);
  if (!id) return qorvAnswer(reply, QORV_STATUS_FAILED, 0);
  std::printf("testConfigDeviceID: The recived DeviceID = %s\n",
              printable(std::string_view(reinterpret_cast<const char*>(id), QORV_DEVICE_ID_LEN)).c_str());
  const bool ok = nm_api_writePtnToNvram("device-id", id, QORV_DEVICE_ID_LEN) == 0;
  std::printf(ok ? "QORV: testConfigDeviceID write DeviceID success\n" : "QORV: testConfigDeviceID write DeviceID failed\n");
  qorvAnswer(reply, ok ? QORV_STATUS_DONE : QORV_STATUS_FAILED, 0);
}

void testGetDeviceID(const QorvRequest&, uint8_t* reply) {
  uint8_t* out = qorvPayload(reply);
  // A short read counts as failure, and the reply then has length 0 even if some bytes reached the
  // buffer.
  if (nm_api_readPtnFromNvram("device-id", out, QORV_DEVICE_ID_LEN) != int(QORV_DEVICE_ID_LEN))
    return qorvAnswer(reply, QORV_STATUS_FAILED, 0);
  // Only the first character is tested. If it is not a hex digit, the reply holds forty '0'
  // characters with status done, and the stored partition is left alone.
  if (!std::isxdigit(out[0])) {
    std::printf("testConfigDeviceID: DeviceID INVALID !\n");
    std::memset(out, '0', QORV_DEVICE_ID_LEN);
  }
  // The terminator is counted, giving 41 bytes: a 53-byte datagram in version 1, and a payload
  // padded to 48 in version 2.
  out[QORV_DEVICE_ID_LEN] = 0;
  qorvAnswer(reply, QORV_STATUS_DONE, QORV_DEVICE_ID_LEN + 1);
}

int writeFlashRegion(const uint8_t* region, int len) {
  return nm_api_writePtnToNvram("region", region, len) == 0 ? 0 : -1;
}

int readFlashRegion(uint8_t* region, int len) {
  // Success needs all `len` bytes; a shorter read gives -1.
  return nm_api_readPtnFromNvram("region", region, len) == len ? 0 : -1;
}

void qorv_set_region(const QorvRequest& req, uint8_t* reply) {
  const uint8_t* region = payloadOf(req, QORV_REGION_LEN);
  // The null test comes first, so a payload under 8 bytes never reaches the flash write.
  const bool ok = region && writeFlashRegion(region, QORV_REGION_LEN) == 0;
  qorvAnswer(reply, ok ? QORV_STATUS_DONE : QORV_STATUS_FAILED, 0);
}

void qorv_get_region(const QorvRequest&, uint8_t* reply) {
  uint8_t* out = qorvPayload(reply);
  if (readFlashRegion(out, QORV_REGION_LEN) != 0) return qorvAnswer(reply, QORV_STATUS_FAILED, 0);
  // A stored "US" followed by zeros is reported as 2 bytes, and a region filling all 8 without a
  // terminator as 8.
  qorvAnswer(reply, QORV_STATUS_DONE, strnlen(reinterpret_cast<const char*>(out), QORV_REGION_LEN));
}

// Sets nine nvram values, then takes each interface down, applies four wl settings and brings it
// up again. Returns -1 if any step failed, though the steps that worked stay in effect.
int swSetTxbf(int on) {
  const std::string v = on ? "1" : "0";
  bool ok = true;
  for (const char* prefix : {"wl_", "wl0_", "wl1_"})
    for (const char* key : {"txbf_imp", "txbf_bfe_cap", "txbf_bfr_cap"})
      ok = nvramSet(std::string(prefix) + key + "=" + v) && ok;
  // Switching on sets the capabilities before txbf itself, off the reverse.
  const std::array<const char*, 4> order = on ? std::array<const char*, 4>{"txbf_imp", "txbf_bfe_cap", "txbf_bfr_cap", "txbf"}
                                              : std::array<const char*, 4>{"txbf", "txbf_imp", "txbf_bfe_cap", "txbf_bfr_cap"};
  for (const char* ifname : {"eth1", "eth2"}) {
    ok = run({"wl", "-i", ifname, "down"}) && ok;
    for (const char* cmd : order) ok = run({"wl", "-i", ifname, cmd, v.c_str()}) && ok;
    ok = run({"wl", "-i", ifname, "up"}) && ok;
  }
  std::printf("===>>> swSetTxbf over!\n");
  return ok ? 0 : -1;
}

void qorv_setTxbfOn(const QorvRequest&, uint8_t* reply) { txbfAnswer(1, reply); }
void qorv_setTxbfOff(const QorvRequest&, uint8_t* reply) { txbfAnswer(0, reply); }

void qorv_enableCtf(const QorvRequest&, uint8_t* reply) {
  // There is no matching command here to switch it off again.
  const bool ok = run({"wl", "ctf_enable", "1"});
  if (ok) std::printf("CTF enabled\n");
  qorvAnswer(reply, ok ? QORV_STATUS_DONE : QORV_STATUS_FAILED, 0);
}
