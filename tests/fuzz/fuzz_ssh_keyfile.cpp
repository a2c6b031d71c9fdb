// Core's SSH key files and SSH names from arbitrary bytes. A key file of any
// bytes and length (the lengths at the buffer's edge are made often) loads
// into a buffer that always ends in NUL, with a flag word that matches; the
// SSH names, with parameters of any value, leave settings inside their ranges.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/access/ssh.h"
#include "core/access/ssh_priv.h"

namespace {

int ok() { return 0; }
int okCfg(const SshServerCfg*) { return 0; }
void nothing() {}
const SshLibCalls kQuiet{ok, ok, ok, okCfg, ok, nothing, okCfg};

constexpr const char* kNames[] = {"ssh-enable",  "ssh-port",           "ssh-timeout", "ssh-max-client",
                                  "ssh-version", "ssh-version-enable", "config_type"};
constexpr imi_handler_t kHandlers[] = {imi_cli_sshEnable,   imi_cli_sshVersion, imi_cli_sshTimeout,
                                       imi_cli_sshMaxClient, imi_cli_sshPort,    imi_cli_showSsh,
                                       imi_cli_ssh_config_get, imi_http_sshSet,  imi_http_sshGet};
// The file lengths at the buffer's edge.
constexpr size_t kEdges[] = {0, 4095, 4096, 5000};

std::string gDir;
struct RemoveDir {
  ~RemoveDir() {
    if (!gDir.empty()) std::filesystem::remove_all(gDir);
  }
} gRemoveDir;

void writeFile(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void checkKeys() {
  if (gSwSshKeyV1[SSH_KEY_TEXT_MAX - 1] != 0 || gSwSshKeyV2[SSH_KEY_TEXT_MAX - 1] != 0) abort();
  const bool none = (gSshKeyFileFlag & 3) == 3;
  if (none == ((gSshKeyFileFlag & SSH_KEY_IN_MEMORY) != 0)) abort();
  for (int32_t type : {SSH_KEY_V1, SSH_KEY_V2}) {
    const char* text = nullptr;
    int32_t len = -1;
    if (configResultIsSuccess(swSshKeyGet(&text, &len, type)) && (len < 0 || len >= 4096)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    char tmpl[] = "/tmp/fuzz_ssh_keyfile.XXXXXX";
    gDir = std::string(mkdtemp(tmpl)) + "/";
    sshSetKeyDir(gDir.c_str());
    sshSetLibCalls(&kQuiet);
    return ucSshInit() == 0;
  }();
  if (!ready || size < 1) return 0;
  const uint8_t sel = data[0];
  ++data;
  --size;
  if ((sel & 1) == 0) {
    // Key files: bit 1 the type's file, bits 2-3 a length at the edge (else the input's own).
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (sel & 0x10) bytes.resize(kEdges[(sel >> 2) & 3], 'k');
    const std::string path = sshKeyFilePath(sel & 2 ? SSH_KEY_V2 : SSH_KEY_V1);
    if (sel & 0x20) std::remove(path.c_str());
    else writeFile(path, bytes);
    swSshKeyFilesLoad();
    checkKeys();
    return 0;
  }
  // Names: entries of a selector byte (name, bit 7 a text) and a value.
  imi_param_t p;
  imi_param_clear(&p);
  size_t i = 0;
  while (i < size) {
    const uint8_t s = data[i++];
    const char* name = kNames[(s & 0x7f) % (sizeof kNames / sizeof *kNames)];
    if (s & 0x80) {
      const size_t len = i < size ? std::min<size_t>(data[i++], size - i) : 0;
      imi_param_set_str(&p, name, std::string(reinterpret_cast<const char*>(data + i), len).c_str());
      i += len;
    } else {
      uint32_t v = 0;
      const size_t n = std::min<size_t>(4, size - i);
      std::memcpy(&v, data + i, n);
      i += n;
      imi_param_set_uint(&p, name, v);
    }
  }
  kHandlers[(sel >> 1) % (sizeof kHandlers / sizeof *kHandlers)](nullptr, &p);
  SshServerCfg cfg{};
  if (swSshConfigGet(&cfg) != 0 || !sshCfgValid(cfg) || !sshPortValid(cfg.port)) abort();
  return 0;
}
