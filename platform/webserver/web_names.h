// The web server's table of IMI names: which names it serves over HTTP, the
// process that serves each, and the typed parameters a request may carry.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imi/imi.h"

namespace web {

// File: the posted file of an upload (POST /upload/NAME); never given by a caller's field.
// Mac: a MAC text ("aa:bb:cc:dd:ee:ff" or with '-'), passed as its 6-byte memory value.
enum class ParamType { Int, Uint, Str, File, Mac };

struct ParamDef {
  std::string name;
  ParamType type = ParamType::Str;
};

struct NameDef {
  std::string name;
  int proc = 0;
  std::vector<ParamDef> params;
};

using NameTable = std::map<std::string, NameDef, std::less<>>;

// Parses the table text ("NAME PROCESS [PARAM:TYPE]..." a line, "#"
// comments). false with `error` ("line N: why") and `table` untouched.
bool parseNameTable(std::string_view text, NameTable& table, std::string& error);
bool loadNameTable(const std::string& path, NameTable& table, std::string& error);

// A request's parameters turned into an IMI block: only the parameters the
// table gives the name, each once, each of its type. false with `error`
// (a sentence for the caller).
bool buildParams(const NameDef& def, const std::multimap<std::string, std::string>& given, imi_param_t& out,
                 std::string& error);
// The name's file parameter, or null when it takes no file.
const ParamDef* fileParam(const NameDef& def);

}  // namespace web
