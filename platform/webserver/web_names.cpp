/*
 * Turns a text table of callable names into NameDef entries, and a request's key and value pairs
 * into typed parameters for one of them. parseNameTable works line by line and hands record types
 * to parseRecordType; loadNameTable feeds it a file. For a call, buildParams first packs record
 * fields into byte blocks through buildRecord, then sets the plain parameters. buildRecord relies
 * on the size and overlap checks made when the table was parsed, so a record definition must pass
 * those first.
 */
#include "platform/webserver/web_names.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/rt/helpers.h"

namespace web {

namespace {

struct ProcName {
  std::string_view name;
  int proc;
};
constexpr ProcName kProcs[] = {
    {"core", IMI_PROC_CORE}, {"cliserver", IMI_PROC_CLI}, {"webserver", IMI_PROC_WEB},
    {"mzsyslogd", IMI_PROC_SYSLOG}, {"keltocs", IMI_PROC_KELTOCS},
};

bool validName(std::string_view s) {
  if (s.empty() || s.size() > IMI_PARAM_NAME_MAX) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Form keys may also hold '-' ("trunk-enable").
bool validParamName(std::string_view s) {
  // Checked on a copy with '-' replaced, so validName's length limit applies too; the caller's
  // name keeps its '-'.
  std::string t(s);
  std::replace(t.begin(), t.end(), '-', '_');
  return validName(t);
}

// True only when the whole text is one number that fits T. from_chars takes no leading '+', so one
// is dropped first: +12 gives 12, while 12a leaves a character over and fails. An unsigned T
// refuses a minus.
template <typename T>
bool parseDecimal(std::string_view s, T& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

const RecordField* findField(const ParamDef& pd, std::string_view name) {
  for (const auto& f : pd.fields)
    if (f.name == name) return &f;
  return nullptr;
}

// The record parameter of `def` that has a field `name`.
const ParamDef* recordOf(const NameDef& def, std::string_view name) {
  // parseNameTable lets a field name occur in one record of a name only, so the first hit is the
  // only one.
  for (const auto& p : def.params)
    if (p.type == ParamType::Record && findField(p, name)) return &p;
  return nullptr;
}

// "addr", "u32", "u16", "mac" or "text[N]" (N 1-4096).
bool parseKind(std::string_view kind, RecordField& f) {
  if (kind == "u32") return f.kind = RecordField::Kind::U32, f.size = 4, true;
  if (kind == "u16") return f.kind = RecordField::Kind::U16, f.size = 2, true;
  if (kind == "addr") return f.kind = RecordField::Kind::Addr, f.size = 4, true;
  if (kind == "mac") return f.kind = RecordField::Kind::Mac, f.size = 6, true;
  // The shortest form, text[1], has seven characters. For text[16] the substr below takes 8 - 6 =
  // 2 characters from index 5, the 16.
  if (kind.size() < 7 || kind.substr(0, 5) != "text[" || kind.back() != ']') return false;
  size_t n = 0;
  if (!parseDecimal(kind.substr(5, kind.size() - 6), n) || n == 0 || n > 4096) return false;
  f.kind = RecordField::Kind::Text;
  f.size = n;
  return true;
}

void putLe32(std::string& rec, size_t at, uint32_t v) {
  // Low byte first, whatever the machine's own order: 0xC0A80001 is stored as 01 00 A8 C0.
  for (int i = 0; i < 4; ++i) rec[at + i] = static_cast<char>((v >> (8 * i)) & 0xffu);
}

// A dotted quad of four numbers 0-255 in host order.
bool parseDotted(std::string_view s, uint32_t& out) {
  uint32_t v = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = part < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos || dot == 0 || dot > 3) return false;
    unsigned octet = 0;
    // parseDecimal would accept a leading '+', so digits are checked here first.
    for (char c : s.substr(0, dot))
      if (c < '0' || c > '9') return false;
    if (!parseDecimal(s.substr(0, dot), octet) || octet > 255) return false;
    v = (v << 8) | octet;
    s.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  out = v;
  return s.empty();
}

}  // namespace

// Writes to pd only after the whole type has passed, so a failure leaves it as it was. The caller
// sets pd.name.
bool parseRecordType(std::string_view type, ParamDef& pd, std::string& error) {
  // record[SIZE](f,f,...)
  const size_t open = type.find('('), close = type.rfind(')');
  size_t size = 0;
  // In record[8](...) the '(' is at index 9, the lowest possible, and open - 8 = 1 digit is read
  // from index 7.
  if (type.substr(0, 7) != "record[" || open == std::string_view::npos || open < 9 || type[open - 1] != ']' ||
      close != type.size() - 1 || !parseDecimal(type.substr(7, open - 8), size) || size == 0 ||
      size > IMI_STR_MAX) {
    error = "a record is record[SIZE](NAME:KIND@OFFSET,...) with SIZE 1-" + std::to_string(IMI_STR_MAX);
    return false;
  }
  std::vector<RecordField> fields;
  std::string_view list = type.substr(open + 1, close - open - 1);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const size_t colon = item.find(':'), at = item.find('@');
    RecordField f;
    if (colon == std::string_view::npos || at == std::string_view::npos || at < colon ||
        !validParamName(item.substr(0, colon)) || !parseKind(item.substr(colon + 1, at - colon - 1), f) ||
        !parseDecimal(item.substr(at + 1), f.offset)) {
      error = "bad field \"" + std::string(item) + "\" (NAME:u32|addr|text[N]@OFFSET)";
      return false;
    }
    f.name = std::string(item.substr(0, colon));
    // Testing the offset first keeps size - f.offset from wrapping round. In a record of 8 bytes a
    // u32 can start at 4 at the latest.
    if (f.offset > size || f.size > size - f.offset) {
      error = "field " + f.name + " lies outside the record";
      return false;
    }
    for (const auto& o : fields) {
      // Ranges are half open, so fields may touch: bytes 0-3 and a field at 4 pass, while a u16 at
      // 3 overlaps the first.
      if (o.name == f.name || (f.offset < o.offset + o.size && o.offset < f.offset + f.size)) {
        error = "field " + f.name + " repeats or overlaps " + o.name;
        return false;
      }
    }
    fields.push_back(std::move(f));
  }
  if (fields.empty()) {
    error = "a record needs fields";
    return false;
  }
  pd.type = ParamType::Record;
  pd.recordSize = size;
  pd.fields = std::move(fields);
  return true;
}

// Writes each given field at its offset in a zeroed block of recordSize bytes, so a field that is
// not given reads as zero. Offsets are not checked here; parseRecordType has kept each field
// inside the block. After a failure rec is only partly built and must not be used. For a repeated
// key one value is taken, and buildParams refuses the request afterwards.
bool buildRecord(const ParamDef& pd, const std::multimap<std::string, std::string>& given, std::string& rec,
                 std::string& error) {
  rec.assign(pd.recordSize, '\0');
  for (const auto& f : pd.fields) {
    const auto it = given.find(f.name);
    if (it == given.end()) continue;
    const std::string& v = it->second;
    uint32_t n = 0;
    switch (f.kind) {
      case RecordField::Kind::U32:
        if (!parseDecimal(v, n)) return error = "field " + f.name + " needs a whole number from 0 to 4294967295", false;
        putLe32(rec, f.offset, n);
        break;
      case RecordField::Kind::U16:
        // The number is parsed as 32 bits, so anything above 65535 needs its own test. 258 is
        // stored as 02 01.
        if (!parseDecimal(v, n) || n > 0xffff)
          return error = "field " + f.name + " needs a whole number from 0 to 65535", false;
        rec[f.offset] = static_cast<char>(n & 0xffu);
        rec[f.offset + 1] = static_cast<char>(n >> 8);
        break;
      case RecordField::Kind::Addr:
        if (!parseDotted(v, n)) return error = "field " + f.name + " needs a dotted address", false;
        putLe32(rec, f.offset, n);
        break;
      case RecordField::Kind::Mac: {
        unsigned char mac[6] = {};
        if (!v.empty() && str2ether(v.c_str(), mac) != 0)
          return error = "field " + f.name + " needs a MAC address (or nothing)", false;
        rec.replace(f.offset, 6, reinterpret_cast<const char*>(mac), 6);
        break;
      }
      case RecordField::Kind::Text:
        // The text must be shorter than its field, so that a zero byte always ends it: text[16]
        // takes 15 characters.
        if (v.size() >= f.size || v.find('\0') != std::string::npos)
          return error = "field " + f.name + " needs a text of at most " + std::to_string(f.size - 1) +
                         " characters without NUL", false;
        rec.replace(f.offset, v.size(), v);
        break;
    }
  }
  return true;
}

// Compares parameter names only: a record matches by its own name, not by its fields.
bool takesParam(const NameDef& def, std::string_view param) {
  for (const auto& p : def.params)
    if (p.name == param) return true;
  return false;
}

bool isPrivateName(std::string_view name) {
  static constexpr std::string_view kPrivate[] = {
      "imi_http_LoginCheck",      "imi_http_setLoginError",     "imi_http_SessionStateGet",
      "imi_http_SessionAdd",      "imi_http_SessionDel",        "imi_http_SessionStateLogin",
      "imi_http_SessionStateLogOut", "swLoginAuthentication"};
  for (const std::string_view p : kPrivate)
    if (p == name) return true;
  return false;
}

// A line holds a name, a process, an optional class and then the parameters, as in "setPort core
// @user port:uint". Entries are gathered in a work table that replaces the caller's at the end, so
// one bad line rejects the whole text and leaves the old table untouched.
bool parseNameTable(std::string_view text, NameTable& table, std::string& error) {
  NameTable work;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string name, proc, param;
    // Empty lines and pure comments are skipped but still counted, so the number in an error
    // matches the text.
    if (!(words >> name)) continue;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (!validName(name)) return fail("bad name \"" + name + "\"");
    if (isPrivateName(name)) return fail(name + " is the web server's own and never served");
    if (!(words >> proc)) return fail(name + " has no process");
    // A line without a class word stays Admin, the strictest class, so forgetting the word never
    // opens a name up.
    NameDef def{name, 0, {}, WebClass::Admin};
    for (const auto& p : kProcs)
      if (p.name == proc) def.proc = p.proc;
    // 0 stands for no match, so a process listed in kProcs cannot have the id 0.
    if (def.proc == 0) return fail("unknown process \"" + proc + "\"");
    // Cleared by the first word after the process, which also refuses a second class word.
    bool first = true;
    while (words >> param) {
      if (param[0] == '@') {
        if (!first) return fail(name + ": the class comes right after the process");
        first = false;
        if (param == "@open") def.cls = WebClass::Open;
        else if (param == "@user") def.cls = WebClass::User;
        else if (param == "@admin") def.cls = WebClass::Admin;
        else return fail("unknown class \"" + param + "\" (@open, @user or @admin)");
        continue;
      }
      first = false;
      const size_t colon = param.find(':');
      ParamDef pd;
      pd.name = param.substr(0, colon);
      const std::string type = colon == std::string::npos ? "" : param.substr(colon + 1);
      if (!validParamName(pd.name)) return fail("bad parameter \"" + param + "\"");
      if (type == "int") pd.type = ParamType::Int;
      else if (type == "uint") pd.type = ParamType::Uint;
      else if (type == "str") pd.type = ParamType::Str;
      else if (type == "jumbo") pd.type = ParamType::Jumbo;
      else if (type == "file") pd.type = ParamType::File;
      else if (type == "mac") pd.type = ParamType::Mac;
      else if (type.rfind("record", 0) == 0) {
        std::string why;
        if (!parseRecordType(type, pd, why)) return fail("parameter " + pd.name + ": " + why);
      } else return fail("parameter " + pd.name + " needs a type: int, uint, str, jumbo, file, mac or record");
      // pd is not in def yet, so this finds an earlier file parameter only.
      if (pd.type == ParamType::File && fileParam(def)) return fail(name + " takes one file at most");
      // A request is one flat list of keys, so parameter names and the fields of other records
      // share one set of names; otherwise a key could mean two things.
      for (const auto& other : def.params) {
        if (other.name == pd.name) return fail("parameter " + pd.name + " given twice");
        for (const auto& f : other.fields)
          if (f.name == pd.name) return fail("parameter " + pd.name + " given twice");
        for (const auto& f : pd.fields)
          if (f.name == other.name || findField(other, f.name)) return fail("field " + f.name + " given twice");
      }
      def.params.push_back(std::move(pd));
    }
    if (!work.emplace(name, std::move(def)).second) return fail(name + " is listed twice");
  }
  table = std::move(work);
  return true;
}

// An error reads "PATH: line N: reason" when parsing fails, and table keeps its old content on any
// failure.
bool loadNameTable(const std::string& path, NameTable& table, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  if (!parseNameTable(s.str(), table, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Works in two passes: records are assembled from their fields first, then each given key is
// checked and the plain parameters are set. A parameter that is not given is no error and stays
// unset; an unknown or repeated key is one. out is cleared at the start and may be partly filled
// after a failure, so use it only when this returns true.
bool buildParams(const NameDef& def, const std::multimap<std::string, std::string>& given, imi_param_t& out,
                 std::string& error) {
  imi_param_clear(&out);
  for (const auto& p : def.params) {
    if (p.type != ParamType::Record) continue;
    bool any = false;
    for (const auto& f : p.fields) any = any || given.count(f.name) != 0;
    // One given field is enough to build the record, with the others zero; without any, the record
    // is not set at all.
    if (!any) continue;
    std::string rec;
    if (!buildRecord(p, given, rec, error)) return false;
    if (imi_param_set_mem(&out, p.name.c_str(), rec.data(), rec.size()) != 0) {
      error = "parameters too long all together";
      return false;
    }
  }
  for (const auto& entry : given) {
    // Plain references: lambdas below capture them (clang 14 cannot capture bindings).
    const std::string& name = entry.first;
    const std::string& value = entry.second;
    const ParamDef* pd = nullptr;
    for (const auto& p : def.params)
      if (p.name == name) pd = &p;
    if (!pd && recordOf(def, name)) {
      if (given.count(name) > 1) {
        error = "parameter " + name + " given more than once";
        return false;
      }
      continue;  // built into its record above
    }
    // A record is given through its fields, so its own name as a key counts as unknown.
    if (!pd || pd->type == ParamType::Record) {
      error = "unknown parameter " + name.substr(0, 64) + " for " + def.name;
      return false;
    }
    if (given.count(name) > 1) {
      error = "parameter " + name + " given more than once";
      return false;
    }
    // Whole numbers of the parameter's type, in its range, or an error.
    const auto setNumber = [&](auto v, auto set) {
      using T = decltype(v);
      // T follows the value passed in, which lets Int and Uint share this code: -1 fits int32_t
      // but fails for uint32_t.
      if (!parseDecimal(value, v)) {
        error = "parameter " + name + " needs a whole number from " + std::to_string(std::numeric_limits<T>::min()) +
                " to " + std::to_string(std::numeric_limits<T>::max());
        // -2 tells the code after the switch that error is already set; other nonzero results get
        // the general message there.
        return -2;
      }
      return set(&out, name.c_str(), v);
    };
    int rc = -1;
    switch (pd->type) {
      case ParamType::Int:
        rc = setNumber(int32_t{}, imi_param_set_int);
        break;
      case ParamType::Uint:
        rc = setNumber(uint32_t{}, imi_param_set_uint);
        break;
      case ParamType::Str:
        // The value is passed on as a C string, which would end at the first NUL, so such a text
        // is refused rather than cut.
        if (value.find('\0') != std::string::npos || value.size() > IMI_STR_MAX) {
          error = "parameter " + name + " needs a text of at most " + std::to_string(IMI_STR_MAX) +
                  " characters without NUL";
          return false;
        }
        rc = imi_param_set_str(&out, name.c_str(), value.c_str());
        break;
      case ParamType::Jumbo:
        // Refused whole, never cut: a longer text would lose its last records.
        if (value.find('\0') != std::string::npos || value.size() > IMI_JUMBO_STR_MAX) {
          error = "parameter " + name + " needs a text of at most " + std::to_string(IMI_JUMBO_STR_MAX) +
                  " characters without NUL";
          return false;
        }
        rc = imi_param_set_jumbo_str(&out, name.c_str(), value.c_str());
        break;
      case ParamType::Mac: {
        // Handlers read a MAC as its 6 bytes.
        unsigned char mac[6];
        // Six pairs of digits and five separators make 17 characters. An empty value fails here,
        // unlike in a record's MAC field.
        if (value.size() != 17 || str2ether(value.c_str(), mac) != 0) {
          error = "parameter " + name + " needs a MAC address such as 00:11:22:33:44:55";
          return false;
        }
        rc = imi_param_set_mem(&out, name.c_str(), mac, sizeof mac);
        break;
      }
      case ParamType::File:
        error = "parameter " + name + " is the posted file (POST /upload/" + def.name + ")";
        return false;
      case ParamType::Record:
        // Not reached: a Record parameter was refused before the switch.
        return false;
    }
    if (rc == -2) return false;
    if (rc != 0) {
      error = "parameters too long all together";
      return false;
    }
  }
  return true;
}

// parseNameTable allows one file parameter for a name, so the first is the only one. The pointer
// leads into def.params and lasts only as long as that vector is unchanged.
const ParamDef* fileParam(const NameDef& def) {
  for (const auto& p : def.params)
    if (p.type == ParamType::File) return &p;
  return nullptr;
}

}  // namespace web
