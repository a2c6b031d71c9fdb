// The configuration file a replay benchmark feeds the boot replay: a header,
// the lines (each ending "\r\n"), "end" and the terminating NUL, as a save writes it.
#pragma once

#include <cstdio>
#include <string>

#include "core/framework/config_file.h"

inline void benchWriteConfig(const std::string& root, const std::string& body) {
  std::string text = "!AP\r\n#\r\n" + body + "end\r\n";
  text.push_back('\0');
  FILE* f = std::fopen((root + UC_CONFIG_FILE).c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}
