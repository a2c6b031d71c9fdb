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
  std::string t(s);
  std::replace(t.begin(), t.end(), '-', '_');
  return validName(t);
}

template <typename T>
bool parseDecimal(std::string_view s, T& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

bool parseNameTable(std::string_view text, NameTable& table, std::string& error) {
  NameTable work;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string name, proc, param;
    if (!(words >> name)) continue;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (!validName(name)) return fail("bad name \"" + name + "\"");
    if (!(words >> proc)) return fail(name + " has no process");
    NameDef def{name, 0, {}};
    for (const auto& p : kProcs)
      if (p.name == proc) def.proc = p.proc;
    if (def.proc == 0) return fail("unknown process \"" + proc + "\"");
    while (words >> param) {
      const size_t colon = param.find(':');
      ParamDef pd;
      pd.name = param.substr(0, colon);
      const std::string type = colon == std::string::npos ? "" : param.substr(colon + 1);
      if (!validParamName(pd.name)) return fail("bad parameter \"" + param + "\"");
      if (type == "int") pd.type = ParamType::Int;
      else if (type == "uint") pd.type = ParamType::Uint;
      else if (type == "str") pd.type = ParamType::Str;
      else if (type == "file") pd.type = ParamType::File;
      else if (type == "mac") pd.type = ParamType::Mac;
      else return fail("parameter " + pd.name + " needs a type: int, uint, str or file");
      if (pd.type == ParamType::File && fileParam(def)) return fail(name + " takes one file at most");
      for (const auto& other : def.params)
        if (other.name == pd.name) return fail("parameter " + pd.name + " given twice");
      def.params.push_back(std::move(pd));
    }
    if (!work.emplace(name, std::move(def)).second) return fail(name + " is listed twice");
  }
  table = std::move(work);
  return true;
}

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

bool buildParams(const NameDef& def, const std::multimap<std::string, std::string>& given, imi_param_t& out,
                 std::string& error) {
  imi_param_clear(&out);
  for (const auto& entry : given) {
    // Plain references: lambdas below capture them (clang 14 cannot capture bindings).
    const std::string& name = entry.first;
    const std::string& value = entry.second;
    const ParamDef* pd = nullptr;
    for (const auto& p : def.params)
      if (p.name == name) pd = &p;
    if (!pd) {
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
      if (!parseDecimal(value, v)) {
        error = "parameter " + name + " needs a whole number from " + std::to_string(std::numeric_limits<T>::min()) +
                " to " + std::to_string(std::numeric_limits<T>::max());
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
        if (value.find('\0') != std::string::npos || value.size() > IMI_STR_MAX) {
          error = "parameter " + name + " needs a text of at most " + std::to_string(IMI_STR_MAX) +
                  " characters without NUL";
          return false;
        }
        rc = imi_param_set_str(&out, name.c_str(), value.c_str());
        break;
      case ParamType::Mac: {
        // Handlers read a MAC as its 6 bytes.
        unsigned char mac[6];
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
    }
    if (rc == -2) return false;
    if (rc != 0) {
      error = "parameters too long all together";
      return false;
    }
  }
  return true;
}

const ParamDef* fileParam(const NameDef& def) {
  for (const auto& p : def.params)
    if (p.type == ParamType::File) return &p;
  return nullptr;
}

}  // namespace web
