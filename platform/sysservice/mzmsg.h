// Requests to the device's system service: LEDs, GPIO pin assignment, reboot.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t SYSMSG_CLASS = 9;  // message class of the system service
constexpr uint32_t SYSMSG_PAYLOAD_LEN = 132;
constexpr size_t SYSMSG_HEAD_LEN = 16;  // the header as the board lays it out
constexpr size_t SYSMSG_WIRE_LEN = SYSMSG_HEAD_LEN + SYSMSG_PAYLOAD_LEN;
// Created by the service once it takes messages.
inline constexpr const char* SYSMSG_READY_FILE = "/tmp/gpio_ready.lock";

enum : uint32_t {
  SYSMSG_CMD_LED = 0,
  SYSMSG_CMD_REBOOT = 1,
  SYSMSG_CMD_GPIO = 2,
};

enum : uint32_t {
  SYSMSG_LED_OFF = 0,
  SYSMSG_LED_ON = 1,
  SYSMSG_LED_BLINK = 2,
};

struct SysMsgLed {
  uint32_t state;
  char name[4];  // "gre", "yel" or "red" with its NUL
  uint32_t param;
};

// -1 for a pin not given.
struct SysMsgGpio {
  int32_t ledRed;
  int32_t ledGreen;
  int32_t ledYellow;
  int32_t keyReset;
  int32_t keyReboot;
};

// Bytes a command does not use are 0.
struct SysMsgPayload {
  uint32_t cmd;
  union {
    SysMsgLed led;
    SysMsgGpio gpio;
    unsigned char raw[SYSMSG_PAYLOAD_LEN - 4];
  } u;
};
static_assert(sizeof(SysMsgPayload) == SYSMSG_PAYLOAD_LEN);
static_assert(offsetof(SysMsgPayload, u.led.state) == 4 && offsetof(SysMsgPayload, u.led.name) == 8 &&
              offsetof(SysMsgPayload, u.led.param) == 12);
static_assert(offsetof(SysMsgPayload, u.gpio.ledRed) == 4 && offsetof(SysMsgPayload, u.gpio.keyReboot) == 20);

// The header a caller fills: byte 1 the class, byte 4 one, the payload's
// address and length. On the 32-bit board this is the 16-byte header itself;
// here the address is a full pointer, so the 16 bytes that travel are built
// from the fields (sysmsgEncode) and never copied from this record.
struct SysMsgHeader {
  uint8_t zero0;
  uint8_t msgClass;  // SYSMSG_CLASS
  uint16_t zero2;
  uint8_t one;       // 1
  uint8_t zero5[3];
  const SysMsgPayload* payload;
  uint32_t payloadLen;  // SYSMSG_PAYLOAD_LEN
};

// A header for `payload`, as every request carries it.
SysMsgHeader sysmsgHeader(const SysMsgPayload* payload);

// Hands the request to the system service and waits for its answer: 0 when
// the message was taken, -1 when it was refused, malformed, or no service
// answers (a line on stderr says which).
int mzmsg_send(const SysMsgHeader* msg);
