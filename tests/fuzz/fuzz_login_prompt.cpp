// Any bytes typed at the login prompts of the console, a vty line and enable,
// with core's answers taken from the input too: the dialogue ends when the
// input does, and lets nobody in whom core did not accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cliserver/login.h"

namespace {

class Peer : public cli::LoginPeer {
 public:
  Peer(const uint8_t* data, size_t size) : answers_(size ? data[0] : 0) {
    std::string line;
    for (size_t i = 1; i < size; ++i) {
      if (data[i] == '\n') {
        lines_.push_back(line);
        line.clear();
      } else {
        line.push_back(static_cast<char>(data[i]));
      }
    }
    lines_.push_back(line);
  }
  void print(std::string_view) override {}
  bool readLine(std::string& line, bool) override {
    if (next_ >= lines_.size()) return false;
    line = lines_[next_++];
    return true;
  }
  int call(const char* name, imi_param_t*) override {
    const int bit = (answers_ >> (calls_++ % 8)) & 1;
    if (std::string(name) == "swLoginAuthentication") {
      accepted_ |= bit == 0;
      return bit == 0 ? 0 : -1;
    }
    return bit;
  }
  void pauseAfterFailure() override {}
  bool accepted() const { return accepted_; }

 private:
  unsigned answers_;
  unsigned calls_ = 0;
  std::vector<std::string> lines_;
  size_t next_ = 0;
  bool accepted_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    Peer p(data, size);
    const auto how = cli::loginVty(p, 3);
    if ((how == cli::Admission::Account || how == cli::Admission::LinePassword) && !p.accepted()) abort();
    cli::enableAllowed(p, how);
  }
  {
    Peer p(data, size);
    const auto how = cli::loginConsole(p);
    if (how == cli::Admission::Account && !p.accepted()) abort();
  }
  return 0;
}
