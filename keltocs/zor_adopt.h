// Adoption: the controller proves itself and names a local login, gets a
// session key, pushes its configuration; then the managed connection is
// opened from the same local port.
#pragma once

#include <cstddef>

#include "keltocs/zor_json.h"
#include "keltocs/zor_session.h"

// RSA modulus, SHA-1 digest and signature sizes of the adopt request.
constexpr int kZorAuthLen = 128;
constexpr int kZorHashLen = 20;
constexpr int kZorSignLen = 128;

ZorState do_adopting_state(ZorSession* sess);
// Reads the clear adopt request on adoptFd (the whole frame within 5 s) and
// checks it: `*res` 1 accepted, 0 refused. The adopt key message to send, or
// none (a failed read, or no session key could be made).
ZorJsonText _readParseAdoptReq(ZorSession* sess, int* res);
// 1 when the request is genuine and core accepts the login, else 0. Fields
// of other lengths than 128, 20 and 128 are refused.
int _check_user_pw(ZorSession* sess, const unsigned char* auth, int authLen, const unsigned char* hash, int hashLen,
                   const unsigned char* sign, int signLen);
// A fresh session key into `key` and its encryption for the controller into
// `enc` (128 bytes); 128, or 0.
int _generate_enc_key(ZorSession* sess, unsigned char* key, unsigned char* enc);
// Reads the configuration through adoptBio and applies it; a text on
// success (never sent), none on failure.
ZorJsonText _readParseAdoptConfig(ZorSession* sess);
// The socket's local port in network order, or -1.
int _getLocalPortBySock(int fd);
