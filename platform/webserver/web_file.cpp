/*
 * Moves files between the disk and a web request, in both directions. Going out, a page path is
 * checked, mapped onto the pages folder, and the file is printed chunk by chunk. Coming in, the
 * staging path from the request's parameters is checked, the file is read whole into memory, and
 * only then is it written to its final place.
 */
#include "platform/webserver/web_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <cjson/cJSON.h>

#include "platform/rt/helpers.h"

namespace {

// Owns one descriptor, so the early returns below need no cleanup. A failed open's negative value
// is left alone. Copying is deleted because two owners would close the same number twice.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Only a plain file directly inside the staging folder is a posted file: a
// caller cannot make a handler copy any other file of the device.
bool stagedPath(std::string_view path) {
  const std::string_view dir = WEB_STAGING_DIR;
  // The slash test refuses a sibling such as /tmp/.apdev/webupload2/x, which shares the prefix.
  // The length test comes first so that this index is in range.
  if (path.size() <= dir.size() + 1 || path.substr(0, dir.size()) != dir || path[dir.size()] != '/') return false;
  const std::string_view leaf = path.substr(dir.size() + 1);
  return leaf.find('/') == std::string_view::npos && leaf != "." && leaf != "..";
}

}  // namespace

int imi_httpBlockPutFileContent(imi_conn_env* env, const char* path) {
  if (!path) return -1;
  Fd in(open(path, O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return -1;
  // The extra byte holds the NUL after a full chunk of 16384 bytes.
  char buf[16384 + 1];
  for (;;) {
    const ssize_t n = read(in.fd, buf, sizeof buf - 1);
    if (n < 0 && errno == EINTR) continue;
    // Chunks before a failed read are already printed, so -1 does not mean an empty reply.
    if (n < 0) return -1;
    if (n == 0) return 0;
    buf[n] = '\0';
    imi_print(env, buf);
    if (std::memchr(buf, '\0', static_cast<size_t>(n))) return 0;
  }
}

std::string webProgramDir() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ".";
  std::string dir(exe, static_cast<size_t>(n));
  dir.erase(dir.rfind('/'));
  return dir;
}

std::string webPagesDir() {
  if (const char* dir = std::getenv("AP_WEB_PAGES_DIR")) return dir;
  return webProgramDir() + "/../www/pages";
}

int imi_httpRpmFsA(imi_conn_env* env, const char* path) {
  // One folder, plain names: a path can reach no other file.
  constexpr std::string_view kPrefix = "/pages/userrpm/";
  const std::string_view p = path ? path : "";
  if (p.size() <= kPrefix.size() || p.substr(0, kPrefix.size()) != kPrefix) return -1;
  const std::string_view leaf = p.substr(kPrefix.size());
  // The shortest name is six characters, as in a.html. The character set has no slash, so the name
  // cannot leave the folder.
  if (leaf.size() < 6 || leaf.substr(leaf.size() - 5) != ".html" || leaf.front() == '.' ||
      leaf.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") != std::string_view::npos)
    return -1;
  return imi_httpBlockPutFileContent(env, (webPagesDir() + "/userrpm/" + std::string(leaf)).c_str());
}

int imi_httpPostDataSaveToFile(const imi_param_t* params, const char* path, size_t limit) {
  char staged[256];
  if (!params || !path || imi_param_get_str(params, WEB_FILE_PARAM, staged, sizeof staged) != 0 ||
      !stagedPath(staged))
    return -1;
  Fd in(open(staged, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  // Type and size are taken from the open descriptor, so they describe the very file read below. A
  // size equal to the limit passes.
  if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit)
    return -1;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(in.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file before st_size bytes means the file shrank; a partial copy is not stored.
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  // The folder of a /tmp file is gone after every boot.
  std::string dir = path;
  if (const size_t slash = dir.rfind('/'); slash != std::string::npos && slash > 0) {
    dir.resize(slash);
    // Creates the last folder level only; mkdir on an existing folder changes nothing.
    mkdir(dir.c_str(), 0700);
  }
  return replaceFileAtomic(path, bytes) ? 0 : -1;
}

int imi_HttpFirmwareUpload(imi_conn_env* env, imi_param_t* params) {
  const int rc = imi_httpPostDataSaveToFile(params, WEB_FIRMWARE_FILE, WEB_FIRMWARE_MAX);
  cJSON* root = cJSON_CreateObject();
  if (!root) return -1;
  cJSON_AddBoolToObject(root, "success", rc == 0);
  cJSON_AddBoolToObject(root, "timeout", false);
  imi_printJson(env, root);
  cJSON_Delete(root);
  // A failed save is answered with success false and also returns -1, so -1 can come with a reply
  // already printed.
  return rc;
}
