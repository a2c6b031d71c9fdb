// Events of the notify bus and their payload records.
#pragma once

#include <cstdint>

enum : int {
  NOTIFY_SYS_RESET = 37,
  NOTIFY_WEB_SERVER_CHANGE = 38,
  NOTIFY_WLAN_REGION_CHANGE = 39,
  NOTIFY_WLAN_RADIO_CHANGE = 40,
  NOTIFY_WLAN_SSID = 41,
  NOTIFY_WLAN_SSID_PORTAL = 42,
  NOTIFY_WLAN_SSID_ACCESS_CTRL = 43,
  NOTIFY_ACCESS_CTRL_CHANGE = 44,
  NOTIFY_WLAN_SCHEDULE = 45,
  NOTIFY_MNG_IP_CHANGE = 46,  // payload: u32 address, host order
  NOTIFY_DHCPC_DONE = 47,     // payload: u32 address, host order
};

// Event 38.
struct WebServerCtlCfg {
  int32_t httpsEnable;
  uint16_t httpsPort;
  uint16_t httpPort;
  int32_t sessionTimeout;  // idle minutes of a web login
  int32_t newportIsHttps;  // set by the web server: which port its reply reports
};
static_assert(sizeof(WebServerCtlCfg) == 16);

// Event 40.
enum : uint32_t {
  BAND_SUPPORTED = 0,
  BAND_UNSUPPORTED = 1,
};
struct RadioChangeEvent {
  uint32_t type;
  uint8_t radioID;
};
static_assert(sizeof(RadioChangeEvent) == 8);

// Events 41, 42 and 43; zero-filled before use, names keep 32 characters.
enum : uint32_t {
  NOTIFY_WLAN_SSID_ADD = 0,
  NOTIFY_WLAN_SSID_CHANGE = 1,
  NOTIFY_WLAN_SSID_DELETE = 2,
  NOTIFY_WLAN_SSID_PORTAL_ENABLE = 3,
  NOTIFY_WLAN_SSID_PORTAL_DISABLE = 4,
  NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE = 6,
  NOTIFY_WLAN_SSID_ACCESS_CTRL_DISABLE = 7,
};
struct WlanSsidEvent {
  uint32_t type;
  uint8_t radioID;
  char essid[33];
  char oldEssid[33];
  char bssif[16];
  char accessCtrlName[33];
};
static_assert(sizeof(WlanSsidEvent) == 120);

// Event 44.
enum : uint32_t {
  ACCESS_CTRL_NOTIFY_DELETED = 1,
  ACCESS_CTRL_NOTIFY_RENAMED = 2,
};
struct AccessCtrlNotify {
  uint32_t op;
  char name[33];
  char newName[33];
};
static_assert(sizeof(AccessCtrlNotify) == 72);

// Event 45.
enum : uint32_t {
  SCHEDULE_SSID_OFF = 0,
  SCHEDULE_SSID_ON = 1,
  SCHEDULE_ALL_OFF = 2,
  SCHEDULE_ALL_ON = 3,
};
struct ScheduleNotifyMsg {
  uint32_t type;
  union {
    struct {
      char ssid[33];
      uint8_t radioIndex;
    } ssid_msg;                // types 0 and 1
    uint8_t mac[6];            // types 2 and 3: the device MAC
  } info;
};
static_assert(sizeof(ScheduleNotifyMsg) == 40);
