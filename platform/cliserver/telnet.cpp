#include "platform/cliserver/telnet.h"

#include <unistd.h>

#include <cerrno>

namespace cli {

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

}  // namespace

// One byte over the limit is kept, for the CR before LF.
void LineReader::push(std::string& line, char c) {
  if (line.size() <= maxLine_) {
    line.push_back(c);
  } else {
    tooLong_ = true;
  }
}

LineReader::Got LineReader::next(std::string& line) {
  line.clear();
  tooLong_ = false;
  for (;;) {
    while (pos_ < len_) {
      const unsigned char c = static_cast<unsigned char>(buf_[pos_++]);
      switch (state_) {
        case State::Sub:
        case State::SubIac:
          // IAC SB ... IAC SE is dropped whole; IAC IAC inside is a data byte.
          if (++subBytes_ > kMaxSubnegotiation) {
            state_ = State::Data;
            --pos_;  // the byte past the bound is data again
          } else if (state_ == State::SubIac) {
            state_ = c == kSe ? State::Data : State::Sub;
          } else if (c == kIac) {
            state_ = State::SubIac;
          }
          continue;
        case State::Option:  // the option byte of WILL, WONT, DO or DONT
          state_ = State::Data;
          continue;
        case State::Iac:
          if (c >= kWill && c <= kDont) {
            state_ = State::Option;
          } else if (c == kSb) {
            state_ = State::Sub;
            subBytes_ = 0;
          } else {
            state_ = State::Data;
            if (c == kIac) push(line, static_cast<char>(c));
          }
          continue;
        case State::Data:
          break;
      }
      if (c == kIac) {
        state_ = State::Iac;
      } else if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return tooLong_ || line.size() > maxLine_ ? Got::TooLong : Got::Line;
      } else if (c != '\0') {
        push(line, static_cast<char>(c));
      }
    }
    const ssize_t r = read(fd_, buf_, sizeof buf_);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (tooLong_ || line.size() > maxLine_) return Got::TooLong;
      return line.empty() ? Got::End : Got::Line;
    }
    pos_ = 0;
    len_ = static_cast<size_t>(r);
  }
}

}  // namespace cli
