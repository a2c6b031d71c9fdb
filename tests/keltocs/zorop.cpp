// zorop: runs one operation of keltocs's registry against the processes of
// the device and shows what came back.
//
//   zorop get|set OP|BODYKEY [JSON]
//
// Prints "result: N" and "item: " with the reply item unformatted ("none"
// when the handler left the output place empty). Exit status 0 when the
// operation ran (whatever N), 2 for a bad command line.
#include <cjson/cJSON.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_reg.h"
#include "platform/rt/helpers.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zorop get|set OP|BODYKEY [JSON]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  rtUnbufferedStdio();
  if (argc < 3 || argc > 4) return usage();
  const std::string_view verb(argv[1]);
  if (verb != "get" && verb != "set") return usage();
  const std::string_view opText(argv[2]);
  int op = -1;
  const auto [end, ec] = std::from_chars(opText.data(), opText.data() + opText.size(), op);
  if (ec != std::errc() || end != opText.data() + opText.size()) op = ZOR_reg_name2regId(argv[2]);
  if (op < 0) {
    std::fprintf(stderr, "zorop: %s is no operation or body key\n", argv[2]);
    return 2;
  }
  ZorJson item;
  if (argc == 4 && !(item = ZorJson(cJSON_Parse(argv[3])))) {
    std::fprintf(stderr, "zorop: the item is not JSON\n");
    return 2;
  }
  imi_client_init(zor_imi_print);
  ZOR_reg_op_clear();
  if (ZOR_reg_init() != 0) std::fprintf(stderr, "zorop: a registration failed\n");
  cJSON* out = nullptr;
  const int r = ZOR_op_handler(op, verb == "get" ? kZorOpGet : kZorOpSet, item.get(), &out);
  ZorJson owned(out);
  ZorJsonText text(out ? cJSON_PrintUnformatted(out) : nullptr);
  std::printf("result: %d\nitem: %s\n", r, text ? text.get() : "none");
  return 0;
}
