// Inside the factory test protocol: the request a handler sees, the
// special-command table, the session calls of the handlers, debug and console lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/system/qorv.h"

// A decoded request: header and payload as the device received them.
struct QorvRequest {
  const uint8_t* pkt;
  size_t payloadLen;  // payload bytes the datagram really carried
};

inline size_t qorvHeaderLen(uint8_t version) { return version == 2 ? QORV_V2_HEADER_LEN : QORV_V1_HEADER_LEN; }
inline const uint8_t* qorvPayload(const uint8_t* pkt) { return pkt + qorvHeaderLen(pkt[0]); }
inline uint8_t* qorvPayload(uint8_t* pkt) { return pkt + qorvHeaderLen(pkt[0]); }
inline QorvHeader& qorvHeaderOf(uint8_t* pkt) { return *reinterpret_cast<QorvHeader*>(pkt); }

// Every handler gets the request and the reply, which already holds a copy of
// the request header, and sets the reply's code, status and payload length.
using QorvCmdHandler = void (*)(const QorvRequest& req, uint8_t* reply);

struct QorvSpecialCmd {
  uint32_t subType;
  QorvCmdHandler handler;
};
// The row of a sub-type, searched in the Part's order; nullptr when none.
const QorvSpecialCmd* qorvFindSpecialCmd(uint32_t subType);

void qorv_sysInit(const QorvRequest& req, uint8_t* reply);
void qorv_cancelTest(const QorvRequest& req, uint8_t* reply);
void parseCmdSysOperFunc(const QorvRequest& req, uint8_t* reply);
void testGetProductId(const QorvRequest& req, uint8_t* reply);
void testConfigMacAddr(const QorvRequest& req, uint8_t* reply);
void testGetMacAddr(const QorvRequest& req, uint8_t* reply);
void testConfigPin(const QorvRequest& req, uint8_t* reply);
void qorv_eraseWlanCal(const QorvRequest& req, uint8_t* reply);
void testConfigDeviceID(const QorvRequest& req, uint8_t* reply);
void testGetDeviceID(const QorvRequest& req, uint8_t* reply);
void qorv_set_region(const QorvRequest& req, uint8_t* reply);
void qorv_get_region(const QorvRequest& req, uint8_t* reply);
void qorv_setTxbfOn(const QorvRequest& req, uint8_t* reply);
void qorv_setTxbfOff(const QorvRequest& req, uint8_t* reply);
void qorv_enableCtf(const QorvRequest& req, uint8_t* reply);

// Transmit beamforming on (1) or off (0) through nvram and `wl`; 0, or -1
// when a command failed (every step is still tried).
int swSetTxbf(int on);
int writeFlashRegion(const uint8_t* region, int len);
int readFlashRegion(uint8_t* region, int len);

// Session state the handlers touch (qorv.cpp).
int qorvTestMode();
// A cancel: test mode off, session free.
void qorvEndTestMode();
// Seconds since the protocol's thread started.
long qorvSecondsSinceStart();

// Sets code 2, the status and the payload length of a reply.
void qorvAnswer(uint8_t* reply, uint8_t status, uint32_t length);

// "<qorv>[debug]func(): line  -> text" while the module's debug switch is on.
void qorvDebug(const char* func, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
#define QORV_DEBUG(...) qorvDebug(__func__, __LINE__, __VA_ARGS__)
// The payload in hexadecimal, with the debug switch on.
void qorvDumpPayload(const uint8_t* payload, size_t len);
// One line on the device's console (stdout outside the device).
void qorvConsole(const char* line);
