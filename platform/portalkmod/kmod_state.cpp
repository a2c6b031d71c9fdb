// Frame checks and the module's state. Every read is bounded by the frame's
// own length, so any datagram gives a log line and never a crash.
#include "platform/portalkmod/kmod_state.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/rt/helpers.h"

namespace {

// Payload bytes each type takes.
struct TypeLen {
  uint16_t type;
  size_t len;
};
// These are exact sizes, and applyPayload relies on them: it reads at fixed offsets without
// checking again. Type 8, for example, reads its last word at 28 and so needs all 32 bytes. A new
// type needs a row here and a case there.
constexpr TypeLen kTypeLens[] = {{1, 4},  {2, 2},   {3, 4},   {4, 56},  {5, 56},  {6, 28},  {7, 28},
                                 {8, 32}, {9, 32},  {10, 4},  {11, 4},  {12, 4},  {13, 4},  {15, 6},
                                 {31, 304}, {32, 304}, {33, 304}, {36, 92}, {37, 92}};
// Each list has room for 16 pairs of 8 bytes: subnets fill 44 to 171, exceptions 176 to 303.
constexpr uint32_t kAclMaxItems = 16;

std::optional<size_t> payloadLenOf(uint16_t type) {
  for (const TypeLen& t : kTypeLens)
    if (t.type == type) return t.len;
  return std::nullopt;
}

// Little-endian reads at an offset of the payload (the device's byte order).
uint32_t u32At(const uint8_t* p, size_t off) {
  // Built byte by byte, so neither the alignment of p nor the host's byte order matters.
  return uint32_t{p[off]} | uint32_t{p[off + 1]} << 8 | uint32_t{p[off + 2]} << 16 | uint32_t{p[off + 3]} << 24;
}
uint16_t u16At(const uint8_t* p, size_t off) { return static_cast<uint16_t>(p[off] | p[off + 1] << 8); }
// A network-order word as the bytes arrived: the first byte is the top octet.
std::string dotted(const uint8_t* p, size_t off) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", p[off], p[off + 1], p[off + 2], p[off + 3]);
  return buf;
}
// A word stored as it was received (network order in memory) back to its text.
std::string dottedWord(uint32_t asStored) {
  // Copying the word out gives its bytes in memory order, which undoes the memcpy that stored an
  // address, whatever the host's byte order.
  uint8_t b[4];
  std::memcpy(b, &asStored, 4);
  return dotted(b, 0);
}
// Ends at the first NUL or at width, so a field filled to its last byte needs no terminator.
std::string textAt(const uint8_t* p, size_t off, size_t width) {
  return std::string(reinterpret_cast<const char*>(p + off), strnlen(reinterpret_cast<const char*>(p + off), width));
}
PkmMac macAt(const uint8_t* p, size_t off) {
  PkmMac m;
  std::memcpy(m.data(), p + off, 6);
  return m;
}
std::string macText(const PkmMac& m) {
  char buf[18];
  return ether_etoa(m.data(), buf);
}
std::string quoted(const std::string& s) { return "\"" + printable(s) + "\""; }

std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

// Payload layout: name at 0, mode at 36, subnet count at 40 and pairs from 44, exception count at
// 172 and pairs from 176. A delete uses the name alone, though its payload has the same 304 bytes.
std::string applyAcl(PkmState& s, uint16_t type, const uint8_t* p) {
  const std::string name = textAt(p, 0, 33);
  if (type == 32) {
    const bool had = s.aclEntries.erase(name) != 0;
    return "acl-del name=" + quoted(name) + (had ? "" : " (absent)");
  }
  const uint32_t nSub = u32At(p, 40), nExc = u32At(p, 172);
  // Both counts are checked before the state is touched, so a refused payload changes nothing. A
  // count of 17 would run the subnet reads into the exception count at 172.
  if (nSub > kAclMaxItems || nExc > kAclMaxItems) return {};
  PkmAclEntry e;
  e.mode = static_cast<int32_t>(u32At(p, 36));
  // On a little-endian host u32At yields the same word as a memcpy, which is the form dottedWord
  // expects when pairsJson prints these pairs.
  for (uint32_t i = 0; i < nSub; ++i) e.subnets.emplace_back(u32At(p, 44 + 8 * i), u32At(p, 48 + 8 * i));
  for (uint32_t i = 0; i < nExc; ++i) e.excepts.emplace_back(u32At(p, 176 + 8 * i), u32At(p, 180 + 8 * i));
  // Add and modify both replace the whole entry, and a modify of an unknown name creates it; just
  // the log word differs.
  s.aclEntries[name] = e;
  return std::string(type == 31 ? "acl-add" : "acl-modify") + " name=" + quoted(name) +
         " mode=" + std::to_string(e.mode) + " subnets=" + std::to_string(nSub) + " excepts=" + std::to_string(nExc);
}

// The payload's meaning, applied; empty when the payload is refused.
std::string applyPayload(PkmState& s, uint16_t type, const uint8_t* p) {
  // Each type in kTypeLens has a case here, so for a frame that passed the length check an empty
  // result comes from applyAcl's item counts.
  switch (type) {
    case 1:
    case 3: {
      uint32_t v;
      // Kept as the bytes arrived, not through u32At, so that dottedWord can print it later.
      std::memcpy(&v, p, 4);
      (type == 1 ? s.portalIp : s.devIp) = v;
      return std::string(type == 1 ? "portal-ip=" : "dev-ip=") + dotted(p, 0);
    }
    case 2:
      s.httpPort = u16At(p, 0);
      return "http-port=" + std::to_string(*s.httpPort);
    case 4:
    case 5: {
      // A rule is keyed by both texts, so one ssid may have a rule per interface. They end at byte
      // 49; the band is at 52 and bytes 49 to 51 are skipped.
      const auto key = std::make_pair(textAt(p, 0, 33), textAt(p, 33, 16));
      const uint32_t band = u32At(p, 52);
      std::string what = "ssid=" + quoted(key.first) + " if=" + quoted(key.second) + " band=" + std::to_string(band);
      if (type == 4) {
        s.ssidRules[key] = band;
        return "add-rule " + what;
      }
      // Deleting something that is not there is logged as absent but still counts as an accepted
      // frame. The band is logged and plays no part in the match.
      return "del-rule " + what + (s.ssidRules.erase(key) ? "" : " (absent)");
    }
    case 6:
    case 7: {
      // The key is the address with the interface, so one client can be listed under several
      // interfaces. Bytes 22 and 23 lie between the name and the state and are not read.
      const auto key = std::make_pair(macAt(p, 0), textAt(p, 6, 16));
      const uint32_t state = u32At(p, 24);
      std::string what =
          "mac=" + macText(key.first) + " if=" + quoted(key.second) + " state=" + std::to_string(state);
      if (type == 6) {
        s.clients[key] = state;
        return "add-user " + what;
      }
      return "del-user " + what + (s.clients.erase(key) ? "" : " (absent)");
    }
    case 8: {
      // Addresses and masks keep their arrival byte order for dottedWord, while id and port are
      // little-endian numbers. An id already in use has its rule replaced.
      PkmFreeRule r{};
      const uint32_t id = u32At(p, 0);
      std::memcpy(&r.srcIp, p + 4, 4);
      std::memcpy(&r.srcMask, p + 8, 4);
      std::memcpy(&r.dstIp, p + 12, 4);
      std::memcpy(&r.dstMask, p + 16, 4);
      r.mac = macAt(p, 20);
      r.dstPort = u32At(p, 28);
      s.freeRules[id] = r;
      return "add-free id=" + std::to_string(id) + " src=" + dotted(p, 4) + "/" + dotted(p, 8) + " dst=" +
             dotted(p, 12) + "/" + dotted(p, 16) + " mac=" + macText(r.mac) + " port=" + std::to_string(r.dstPort);
    }
    case 9: {
      const uint32_t id = u32At(p, 0);
      return "del-free id=" + std::to_string(id) + (s.freeRules.erase(id) ? "" : " (absent)");
    }
    case 10:
    case 11:
    case 12:
    case 13: {
      const auto v = static_cast<int32_t>(u32At(p, 0));
      if (type == 10) s.keltocsPid = v;
      if (type == 11) s.managedMode = v;
      if (type == 13) s.controllerPort = v;
      if (type == 12) {
        // The one address among these four types: it is stored as raw bytes, where the other three
        // are stored as numbers.
        int32_t raw;
        std::memcpy(&raw, p, 4);
        s.controllerIp = raw;
        return "controller-ip=" + dotted(p, 0);
      }
      // Indexed by type - 10, so type 13 takes slot 3. Slot 2 just holds the place of type 12,
      // which has returned above.
      static const char* const names[] = {"keltocs-pid=", "managed=", "", "controller-port="};
      return names[type - 10] + std::to_string(v);
    }
    case 15:
      s.devMac = macAt(p, 0);
      return "dev-mac=" + macText(*s.devMac);
    case 31:
    case 32:
    case 33:
      return applyAcl(s, type, p);
    case 36:
    case 37: {
      // The texts take 33 and 23 bytes, which puts the entry name at 56; its 36 bytes end the
      // payload at 92. The entry name is not looked up in aclEntries, so a binding may come before
      // its entry.
      const auto key = std::make_pair(textAt(p, 0, 33), textAt(p, 33, 23));
      std::string what = "ssid=" + quoted(key.first) + " if=" + quoted(key.second);
      if (type == 36) {
        const std::string entry = textAt(p, 56, 36);
        s.bindings[key] = entry;
        return "acl-bind " + what + " entry=" + quoted(entry);
      }
      return "acl-unbind " + what + (s.bindings.erase(key) ? "" : " (absent)");
    }
  }
  return {};
}

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// A JSON null tells a value that was not set from an address of 0.0.0.0.
void addIp(cJSON* obj, const char* name, const std::optional<uint32_t>& v) {
  if (v) cJSON_AddStringToObject(obj, name, dottedWord(*v).c_str());
  else cJSON_AddNullToObject(obj, name);
}
void addInt(cJSON* obj, const char* name, const std::optional<int32_t>& v) {
  if (v) cJSON_AddNumberToObject(obj, name, *v);
  else cJSON_AddNullToObject(obj, name);
}
// The array is returned unattached: the caller must add it to a tree, which then frees it.
cJSON* pairsJson(const std::vector<std::pair<uint32_t, uint32_t>>& items) {
  cJSON* arr = cJSON_CreateArray();
  for (const auto& [net, mask] : items)
    cJSON_AddItemToArray(arr, cJSON_CreateString((dottedWord(net) + "/" + dottedWord(mask)).c_str()));
  return arr;
}

}  // namespace

// size is the length of the datagram and kept the number of its bytes present in data. The checks
// run from the outside in, and the state's settings change only after the last of them; frames
// counts refused frames too.
std::string pkmApplyFrame(PkmState& s, const uint8_t* data, size_t kept, size_t size) {
  ++s.frames;
  // The hex dump is made before any check, so it must stop at the shorter length: with 2000 bytes
  // sent and 1024 kept, 1024 are shown.
  const size_t shown = std::min(kept, size);
  const std::string bytes = " bytes=" + hex(data, shown);
  auto refuse = [&](const std::string& why) {
    ++s.refused;
    return "refused len=" + std::to_string(size) + bytes + " " + why;
  };
  // This test and the next must come before the header reads below, which would otherwise run past
  // the bytes held.
  if (size < kPkmHeaderLen) return refuse("short frame");
  if (size > kept) return refuse("over-long frame");
  const uint32_t lenField = u32At(data, 0);
  const uint16_t type = u16At(data, 4);
  // The length field counts the whole frame, header included.
  if (lenField != size)
    return refuse("length field " + std::to_string(lenField) + " but datagram of " + std::to_string(size));
  const std::optional<size_t> want = payloadLenOf(type);
  if (!want) return refuse("unknown type " + std::to_string(type));
  // An exact match, not a minimum: trailing bytes are refused as well.
  if (size - kPkmHeaderLen != *want)
    return refuse("type " + std::to_string(type) + " takes " + std::to_string(*want) + " payload bytes, got " +
                  std::to_string(size - kPkmHeaderLen));
  const std::string what = applyPayload(s, type, data + kPkmHeaderLen);
  // An empty text is applyPayload's one sign of refusal, so a payload check added there for
  // another reason would also be logged with this message.
  if (what.empty()) return refuse("type " + std::to_string(type) + ": item count above 16");
  return "type=" + std::to_string(type) + " len=" + std::to_string(size) + bytes + " " + what;
}

std::string pkmStateJson(const PkmState& s) {
  // root owns the whole tree. The arrays and objects below are plain pointers into it once added,
  // and go when root does.
  Json root(cJSON_CreateObject(), cJSON_Delete);
  cJSON* r = root.get();
  if (s.httpPort) cJSON_AddNumberToObject(r, "httpPort", *s.httpPort);
  else cJSON_AddNullToObject(r, "httpPort");
  addIp(r, "portalIp", s.portalIp);
  addIp(r, "devIp", s.devIp);
  if (s.devMac) cJSON_AddStringToObject(r, "devMac", macText(*s.devMac).c_str());
  else cJSON_AddNullToObject(r, "devMac");
  cJSON* rules = cJSON_AddArrayToObject(r, "ssidRules");
  for (const auto& [key, band] : s.ssidRules) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "ssid", key.first.c_str());
    cJSON_AddStringToObject(o, "ifName", key.second.c_str());
    cJSON_AddNumberToObject(o, "band", band);
    // From here the array owns o, so nothing frees it in this function; the loops below do the
    // same.
    cJSON_AddItemToArray(rules, o);
  }
  cJSON* clients = cJSON_AddArrayToObject(r, "clients");
  for (const auto& [key, state] : s.clients) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "mac", macText(key.first).c_str());
    cJSON_AddStringToObject(o, "ifName", key.second.c_str());
    cJSON_AddNumberToObject(o, "state", state);
    cJSON_AddItemToArray(clients, o);
  }
  cJSON* free = cJSON_AddArrayToObject(r, "freeRules");
  for (const auto& [id, f] : s.freeRules) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "id", id);
    cJSON_AddStringToObject(o, "src", (dottedWord(f.srcIp) + "/" + dottedWord(f.srcMask)).c_str());
    cJSON_AddStringToObject(o, "dst", (dottedWord(f.dstIp) + "/" + dottedWord(f.dstMask)).c_str());
    cJSON_AddStringToObject(o, "mac", macText(f.mac).c_str());
    cJSON_AddNumberToObject(o, "dstPort", f.dstPort);
    cJSON_AddItemToArray(free, o);
  }
  cJSON* acl = cJSON_AddArrayToObject(r, "aclEntries");
  for (const auto& [name, e] : s.aclEntries) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "name", name.c_str());
    cJSON_AddNumberToObject(o, "mode", e.mode);
    cJSON_AddItemToObject(o, "subnets", pairsJson(e.subnets));
    cJSON_AddItemToObject(o, "excepts", pairsJson(e.excepts));
    cJSON_AddItemToArray(acl, o);
  }
  cJSON* binds = cJSON_AddArrayToObject(r, "bindings");
  for (const auto& [key, entry] : s.bindings) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "ssid", key.first.c_str());
    cJSON_AddStringToObject(o, "ifName", key.second.c_str());
    cJSON_AddStringToObject(o, "entry", entry.c_str());
    cJSON_AddItemToArray(binds, o);
  }
  addInt(r, "keltocsPid", s.keltocsPid);
  addInt(r, "managedMode", s.managedMode);
  // The cast from signed keeps the bits, so the address bytes come out as they were stored.
  if (s.controllerIp) cJSON_AddStringToObject(r, "controllerIp", dottedWord(static_cast<uint32_t>(*s.controllerIp)).c_str());
  else cJSON_AddNullToObject(r, "controllerIp");
  addInt(r, "controllerPort", s.controllerPort);
  // cJSON holds numbers as doubles, so the counters are exact up to 2^53.
  cJSON_AddNumberToObject(r, "frames", static_cast<double>(s.frames));
  cJSON_AddNumberToObject(r, "refused", static_cast<double>(s.refused));
  // Printing returns null when it runs out of memory, and the caller then gets an empty object.
  // The text belongs to cJSON's allocator, hence cJSON_free.
  char* text = cJSON_Print(r);
  std::string out = text ? text : "{}";
  cJSON_free(text);
  return out + "\n";
}

std::string pkmWaitFrame(const PkmMac& mac, const std::string& ifName, const std::string& ssid, uint8_t radio) {
  // The limits leave a NUL after each text: 16 bytes from 22 end before 38 and the ssid starts at
  // 39; 32 bytes from 39 end before 71 and the radio is at 72. Longer input gives an empty string,
  // not a cut name.
  if (ifName.size() > 16 || ssid.size() > 32) return {};
  // Zero-filled first, so bytes that are not written below, such as 6 to 15 and the ends of short
  // names, go out as zeros.
  std::string f(kPkmWaitLen, '\0');
  // The length is that of the whole frame, as in the frames pkmApplyFrame takes. Both fields are
  // copied in host byte order.
  const uint32_t len = kPkmWaitLen;
  const uint16_t type = kPkmWaitType;
  std::memcpy(f.data(), &len, 4);
  std::memcpy(f.data() + 4, &type, 2);
  std::memcpy(f.data() + 16, mac.data(), 6);
  std::memcpy(f.data() + 22, ifName.data(), ifName.size());
  std::memcpy(f.data() + 39, ssid.data(), ssid.size());
  f[72] = static_cast<char>(radio);
  return f;
}
