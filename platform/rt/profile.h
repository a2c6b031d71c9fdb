// Product profile: the limits and factory values of this product, read from
// /mnt/morvane/etc/profile (key=value lines; env AP_PROFILE names another file).
// Keys the file lacks, and every key when there is no file, take built-in values,
// except the default login password, which only the file provides.
#pragma once

#include <cstdint>

int getRadioNum();
int getRadioNum2g();
int getRadioNum5g();
int getMssidNumPerRadio();
int getRadioMaxSta();
int getRadioSupport11ac();
int getRadioSupportTurboQAM();
int getPortNumber();
int getUserNum();
int getTrustedAPMaxNum();
const char* getDevModleName();

// Feature switches: 1 and the feature value (1 present, 0 absent) in *value;
// -1 when `value` is missing.
int getIncludeSsh(uint32_t* value);
int getIncludeVlanManage(uint32_t* value);
int getIncludeLog(uint32_t* value);
int getIncludeLogSrv(uint32_t* value);

const char* getDefaultLoginName();
// "" when the profile file sets none: no password is built into the program.
const char* getDefaultLoginPwd();
// Dotted quads.
const char* getSysDefaultIp();
const char* getSysDefaultMask();
const char* getSysDefaultGateway();
// Factory sender and recipient of the log mail (placeholders of the product).
const char* getLogMailFrom();
const char* getLogMailTo();
// Factory location, contact and description text (at most 99 characters) of
// the system description.
const char* getDevModleLocation();
const char* getSysContact();
const char* getStrSysDescription();
// The product's id as the factory test station reads it ("product_id", decimal or 0x hex).
uint32_t getProductId();
// The account text (at most 15 characters) from which the factory test
// protocol's key is built; "" when the profile file sets none.
const char* getQorvAccount();
// Factory read and write communities of the SNMP agent.
const char* getSnmpGetCommunity();
const char* getSnmpSetCommunity();
// Path of the PEM file holding the public key of the controllers that may
// adopt this access point.
const char* getControllerPubkey();

// Radio and SSID factory values.
int getRadioBcnPeriod();
int getRadioDtimPeriod();
int getRadioRtsThr();
int getRadioFragThr();
int getMssidBcast();
int getMssidVlan();
int getMssidPortal();
int getMssidIsolation();
// The key text of the four WEP key entries of a new SSID.
const char* getMssidWepKey();

// The profile's "cpu_count", else the CPUs this process may run on.
int getCpuCount();
// Pins the calling thread to `cpu`; 0 or -1.
int setCpuAffinity(int cpu);
// Switch-chip set-up of the platform; nothing to do on the simulated chip. 0.
int switchMzInit();
// Answer to the start-up manager: recorded in /tmp/log/startup.log inside the device. 0.
int appStartUpRsp(const char* appName);
// A daemon's start is done (settings in place, IMI served): marks
// /tmp/.apdev/started/<appName> inside the device, for the launcher that
// waits for it before it starts the next daemon. 0, or -1.
int appStartUpDone(const char* appName);

// 1: the telnet lines ask for an account from the factory on ("login local").
int getAcceptTelnetDirectly();
// Key of the reversible password form, 32 hex digits; "" when the file sets none.
const char* getAesPwdKey();

// Reads the profile file again (tests that change it).
void profileReload();

// Netlink protocol and destination port id of the portal kernel module's
// channel: 30 and 0 on the board.
int getPortalNlProtocol();
uint32_t getPortalNlPortId();
// The same of the DHCP-snooping hook: 23 and 0 (the kernel) on the board.
int getDhcpSnoopNlProtocol();
uint32_t getDhcpSnoopNlPortId();
// The protocol on which the portal kernel module reports to keltocs: 26 on the board.
int getKeltocsNlProtocol();

// The DHCP server's factory pool (dotted texts) and lease time in minutes.
const char* getDhcpIpStart();
const char* getDhcpIpEnd();
const char* getDhcpIpMask();
int getDhcpLeaseTime();
