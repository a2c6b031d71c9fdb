// Lines of a telnet-style connection: option negotiation is skipped, and a
// subnegotiation is dropped whole, up to a bound.
#pragma once

#include <cstddef>
#include <string>

#include "platform/imi/imi.h"

namespace cli {

// The longest line a session takes: what one IMI call carries.
inline constexpr size_t kMaxLine = IMI_JUMBO_STR_MAX;
// A client's subnegotiation (window size, terminal type) is a few dozen bytes;
// one without its end stops being skipped after this many, so the session
// does not stay deaf.
inline constexpr size_t kMaxSubnegotiation = 512;

class LineReader {
 public:
  enum class Got { Line, TooLong, End };

  explicit LineReader(int fd, size_t maxLine = kMaxLine) : fd_(fd), maxLine_(maxLine) {}
  // The next line without its CR LF. TooLong: a line over the limit was read
  // to its end and dropped. End: the connection ended (a last line without
  // LF still comes back first).
  Got next(std::string& line);

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  void push(std::string& line, char c);

  int fd_;
  size_t maxLine_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  State state_ = State::Data;
  size_t subBytes_ = 0;
  bool tooLong_ = false;
};

}  // namespace cli
