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
// Jumbo: a text of up to IMI_JUMBO_STR_MAX characters, passed as a long string.
// Mac: a MAC text ("aa:bb:cc:dd:ee:ff" or with '-'), passed as its 6-byte memory value.
// Record: a raw record of fixed size sent as one memory value, built from form
// fields of its own (see RecordField).
enum class ParamType { Int, Uint, Str, Jumbo, File, Mac, Record };

// One field of a record parameter, written as NAME:KIND@OFFSET in the table:
// u32 (a whole number, 4 bytes little-endian), u16 (0-65535, 2 bytes), addr (a dotted address, 4 bytes
// little-endian in host order: first octet in the top byte), mac (6 bytes from
// "aa:bb:cc:dd:ee:ff" or "aa-bb-...", empty for zeros) or text[N] (at
// most N-1 characters, NUL-padded to N bytes). A field not given stays zero.
struct RecordField {
  enum class Kind { U32, U16, Addr, Mac, Text };
  std::string name;
  Kind kind = Kind::U32;
  size_t size = 4;
  size_t offset = 0;
};

struct ParamDef {
  std::string name;
  ParamType type = ParamType::Str;
  // Record only: NAME:record[SIZE](FIELD,FIELD,...), fields inside SIZE, apart.
  size_t recordSize = 0;
  std::vector<RecordField> fields;
};

// Who may call a name: anyone (open), any logged-in account (user), or an
// admin account only (admin, the class of a row that names none).
enum class WebClass { Open, User, Admin };

struct NameDef {
  std::string name;
  int proc = 0;
  std::vector<ParamDef> params;
  WebClass cls = WebClass::Admin;
};

// Names of the login and the session that the web server calls itself and
// never serves at /imi/; a table listing one is refused.
bool isPrivateName(std::string_view name);

using NameTable = std::map<std::string, NameDef, std::less<>>;

// Parses the table text ("NAME PROCESS [@CLASS] [PARAM:TYPE]..." a line,
// "#" comments; CLASS open, user or admin). false with `error` ("line N: why") and `table` untouched.
bool parseNameTable(std::string_view text, NameTable& table, std::string& error);
bool loadNameTable(const std::string& path, NameTable& table, std::string& error);

// A record parameter's token after "NAME:" ("record[32](ip:addr@0,...)");
// false with `error`.
bool parseRecordType(std::string_view type, ParamDef& pd, std::string& error);
// The record built from the given fields (only those of `pd`); false with
// `error` for a value that does not fit its field.
bool buildRecord(const ParamDef& pd, const std::multimap<std::string, std::string>& given, std::string& record,
                 std::string& error);

// A request's parameters turned into an IMI block: only the parameters the
// table gives the name, each once, each of its type. false with `error`
// (a sentence for the caller).
bool buildParams(const NameDef& def, const std::multimap<std::string, std::string>& given, imi_param_t& out,
                 std::string& error);
// Whether the name takes a parameter (or record field) called `param`.
bool takesParam(const NameDef& def, std::string_view param);
// The name's file parameter, or null when it takes no file.
const ParamDef* fileParam(const NameDef& def);

}  // namespace web
