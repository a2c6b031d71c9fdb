// The controller messages: the frame (a 4-byte big-endian length, then the
// JSON text), the envelope {"header", "body"} and every body the access point
// builds. Texts are always cJSON's formatted print.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>

#include "keltocs/zor_session.h"

enum ZorMsgType : int32_t {
  ZOR_MSG_DISC = 1,
  ZOR_MSG_DISC_RSP = 2,
  ZOR_MSG_ADOPTING_INFORM = 3,
  ZOR_MSG_AUTH_REQ = 16,
  ZOR_MSG_ADOPTING_KEY = 32,
  ZOR_MSG_PORTAL_REQ = 64,
  ZOR_MSG_PORTAL_USERS = 128,
  ZOR_MSG_INFORM = 256,
  ZOR_MSG_INFORM_RSP = 512,
  ZOR_MSG_CONFIG_REQ = 4096,
  ZOR_MSG_CONFIG_RSP = 8192,
  ZOR_MSG_FORGET_REQ = 16384,
  ZOR_MSG_UPGRADE = 32768,
  ZOR_MSG_UPGRADE_RSP = 65536,
  ZOR_MSG_FORGET_UTILITY_REQ = 131072,
};

constexpr const char* kZorVersion = "MORVANE ZOR ver 1.0.0";
// Undelivered "systemLog" and "authedUsers" elements kept for the next inform.
constexpr int kZorCarryMax = 1024;

// A root with "header" and then "body"; each out place may be null.
cJSON* ZOR_cJSON_create(cJSON** header, cJSON** body);
// `item` under `name` in the root's body; item, or null (item not taken).
cJSON* ZOR_cJSON_append_body(cJSON** root, const char* name, cJSON* item);
// The body member `name` replaced in its place; item, or null when the body or
// the member is missing (item not taken: the caller frees it).
cJSON* ZOR_cJSON_replace_body(cJSON** root, const char* name, cJSON* item);
cJSON* ZOR_cJSON_set_number(cJSON* item, double value);
cJSON* ZOR_cJSON_set_string(cJSON* item, const char* text);

int ZOR_build_disc_js(ZorSession* sess, int refresh);
cJSON* ZOR_build_adopting_inform_js(ZorSession* sess);
int ZOR_build_adopting_key_js(ZorSession* sess, const char* status, int type, const char* key);
int ZOR_build_adopting_config_js(ZorSession* sess, int errcode, int type);
cJSON* ZOR_build_mngr_set_rsp_js(ZorSession* sess, int errcode, uint32_t sequenceId);
cJSON* ZOR_build_mngr_upgrade_rsp_js(ZorSession* sess, int errcode);
// `waiting`: the payload of the portal module's waiting-client message (at least 57 bytes).
cJSON* ZOR_build_mngr_portal_req_js(ZorSession* sess, const uint8_t* waiting);
int ZOR_build_mngr_inform_js(ZorSession* sess, const char* status, int type, int refresh);

// The adopting inform printed; the caller frees it with cJSON_free.
char* _build_adopting_inform_js(ZorSession* sess);
// 0, -1 when nothing went out (the session may go on), or kZorFrameBroken.
int _managed_writeInformReq(ZorSession* sess, int waitWriteTmo);
// A managed frame that failed after its length word went out: the stream is
// out of step with the controller and the session must end.
constexpr int kZorFrameBroken = -2;
// `text` framed with its zero in the packet buffer and written through
// mngrBio: 0, -1 (nothing out) or kZorFrameBroken.
int zor_managed_write_frame(ZorSession* sess, const char* text, int waitWriteTmo);
void zor_print_hex(const void* data, size_t len);

// "sequenceId" of a request as the unsigned 32-bit value it is on the wire.
uint32_t zor_sequence_id(const cJSON* number);
// The frame of `text` in the packet buffer: the length word, the text and,
// with `nul`, its terminating zero counted and sent. The frame's size, or -1
// (buffer unchanged) when it does not fit.
int zor_frame_put(ZorPktBuf* buf, const char* text, bool nul);
// Elements kept for the next inform; for tests.
int zor_carry_count(const char* member);
void zor_carry_clear();
