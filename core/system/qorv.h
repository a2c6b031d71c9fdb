// The factory test protocol on UDP port 1040: a test station reads and sets
// the device MAC, device id and region, erases the calibration state and
// switches beamforming. Version 1 is plain; version 2 carries an MD5 digest
// and a DES-coded payload and belongs to one peer at a time.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t QORV_PORT = 1040;
constexpr size_t QORV_BUF_LEN = 81920;
constexpr size_t QORV_V1_HEADER_LEN = 12;
constexpr size_t QORV_V2_HEADER_LEN = 28;
constexpr size_t QORV_V2_PAYLOAD_MAX = QORV_BUF_LEN - QORV_V2_HEADER_LEN;
constexpr int QORV_SESSION_IDLE_SECONDS = 60;
constexpr size_t QORV_DEVICE_ID_LEN = 40;
constexpr size_t QORV_REGION_LEN = 8;
constexpr size_t QORV_ACCOUNT_MAX = 15;

// On the wire; the payload follows at 12 (version 1) or 28 (version 2).
struct QorvHeader {
  uint8_t version;
  uint8_t type;
  uint8_t code;
  uint8_t status;
  uint8_t length[4];  // payload bytes, big-endian
  uint8_t reserved[2];
  uint8_t subType;
  uint8_t reserved2;
  uint8_t digest[16];  // version 2 only
};
static_assert(sizeof(QorvHeader) == QORV_V2_HEADER_LEN);

enum : uint8_t {
  QORV_STATUS_DONE = 0,
  QORV_STATUS_FAILED = 2,
  QORV_STATUS_NO_HANDLER = 3,
  QORV_STATUS_BAD_VERSION = 7,
  QORV_STATUS_BUSY = 8,
  QORV_STATUS_NOT_DECODED = 9,
};

// Types of the header (version 1 dispatches on them; version 2 uses 3 and 4).
enum : uint8_t {
  QORV_TYPE_SET = 1,
  QORV_TYPE_GET = 2,
  QORV_TYPE_SPECIAL = 3,
  QORV_TYPE_HEARTBEAT = 4,
  QORV_TYPE_CANCEL = 7,
};

// Sub-types of the special-command table (and version-1 types of the same number).
enum : uint8_t {
  QORV_CMD_SYS_OPER = 3,
  QORV_CMD_SET_MAC = 6,
  QORV_CMD_CANCEL = 7,
  QORV_CMD_PRODUCT_ID = 10,
  QORV_CMD_CLIENT_INIT = 12,
  QORV_CMD_PIN = 13,
  QORV_CMD_ERASE_CAL = 17,
  QORV_CMD_SET_REGION = 31,
  QORV_CMD_GET_REGION = 32,
  QORV_CMD_GET_DEVICE_ID = 53,
  QORV_CMD_SET_DEVICE_ID = 54,
  QORV_CMD_GET_MAC = 55,
  QORV_CMD_GET_MAC_2 = 64,
  QORV_CMD_ERASE_CAL_2 = 99,
  QORV_CMD_SET_DEVICE_ID_2 = 100,
  QORV_CMD_GET_DEVICE_ID_2 = 101,
  QORV_CMD_TXBF_ON = 120,
  QORV_CMD_TXBF_OFF = 121,
  QORV_CMD_CTF_ON = 122,
};

inline uint32_t qorvGetLength(const QorvHeader& h) {
  return uint32_t(h.length[0]) << 24 | uint32_t(h.length[1]) << 16 | uint32_t(h.length[2]) << 8 | h.length[3];
}
inline void qorvSetLength(QorvHeader& h, uint32_t n) {
  for (int i = 0; i < 4; ++i) h.length[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
}

// Starts the protocol (both start-up modes): socket, buffers, thread "qorv".
int swQorvdInit();

// Builds the reply to one received datagram in `sendBuf` and gives its length
// (0: no reply). Both buffers hold QORV_BUF_LEN bytes; `rcvBuf` holds the
// `rcvLen` received bytes and zeros behind them, and serves as scratch.
// `peer` is the sender's IPv4 address as dotted text.
int QorvPktInterfaceFunction(uint8_t* rcvBuf, int rcvLen, const char* peer, uint8_t* sendBuf);

// The 8-byte DES key of an account text: the first half of MD5(text text).
void qorvKeyOf(const char* account, uint8_t key[8]);
// Decodes a version-2 datagram of `len` bytes into `out` (QORV_BUF_LEN bytes):
// header with the digest zeroed, plain payload, a 0 behind it. 0, or -1 when
// it does not decode (length beyond the datagram or the buffer, digest).
int qorv_deCode(const uint8_t* in, size_t len, uint8_t* out, const uint8_t key[8]);
// Codes a version-2 reply (header and payload of its length field) into `out`
// (QORV_BUF_LEN bytes): payload padded with zeros to a multiple of 8 (the
// length field says so), digest over header and padded payload, payload
// encrypted. Gives the datagram length. `reply` is padded in place.
int qorv_enCode(uint8_t* reply, uint8_t* out, const uint8_t key[8]);

// Test hooks: seconds added to the uptime the protocol reads (the session's
// idle rule); the uptime held at `seconds` (-1: the system's again), so that
// a loaded machine's passing seconds do not count; and the session back to
// free with the test mode on.
void qorv_test_advanceUptime(int seconds);
void qorv_test_pinUptime(long seconds);
void qorv_test_reset();
