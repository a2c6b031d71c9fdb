// The managed session: informs, the controller's set requests applied and
// answered, inform responses, forget and upgrade orders, portal users.
#pragma once

#include <cstdint>

#include "keltocs/zor_session.h"

// What reading one controller message came to.
struct ZorSetRspFlag {
  int32_t needSetRsp;  // 1: a set response goes out
  uint32_t seqId;      // the request's "sequenceId", 0 until read
  int32_t result;      // 0, -1, or kZorMngrEnd
};

// The controller ends management: the session resets without an error line.
constexpr int kZorMngrEnd = -1000;
// Every read and write of a managed frame waits at most this long.
constexpr int kZorMngrIoSeconds = 10;

ZorState do_managed_state(ZorSession* sess);
// Reads one message, acts on it and fills the flag; 0, -1 or kZorMngrEnd.
int _readParseMngrData(ZorSession* sess, ZorSetRspFlag* flag, int waitReadTmo);
// A set response when the flag asks for one: 0 (also when none was due), -1
// when nothing went out, kZorFrameBroken when the frame broke off.
int _managed_writeSetRsp(ZorSession* sess, const ZorSetRspFlag* flag, int waitWriteTmo);
