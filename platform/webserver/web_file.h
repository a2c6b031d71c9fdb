// Files between the web server and a handler: a file as the reply, and the
// file a browser posted. The web server keeps a posted file in its own 0700
// staging folder and hands the handler the staging path in the parameter
// WEB_FILE_PARAM; the handler stores it where it belongs.
#pragma once

#include <cstddef>
#include <string>

#include "platform/imi/imi.h"

inline constexpr const char* WEB_FILE_PARAM = "file";
inline constexpr const char* WEB_STAGING_DIR = "/tmp/.apdev/webupload";
// The firmware upload page's file; the largest signed image fits.
inline constexpr const char* WEB_FIRMWARE_FILE = "/tmp/httpUploadFile.bin";
inline constexpr size_t WEB_FIRMWARE_MAX = 16783508;

// Prints the file's bytes as the reply (a text file: a NUL ends it). 0, or -1
// when it cannot be read.
int imi_httpBlockPutFileContent(imi_conn_env* env, const char* path);
// Stores the posted file at `path` (mode 0600, never through a link, whole or
// not at all). 0; -1 without a posted file, over `limit` bytes, or when it
// cannot be stored.
int imi_httpPostDataSaveToFile(const imi_param_t* params, const char* path, size_t limit);
// The web server's page file PATH ("/pages/userrpm/NAME.html", from the pages
// folder beside the programs) as the reply. 0, or -1 for any other path or a
// file that cannot be read.
int imi_httpRpmFsA(imi_conn_env* env, const char* path);
// The folder of the running program (the build's devbin), or "." when unknown.
std::string webProgramDir();
// The pages folder (PATH's "/pages" stands for it).
std::string webPagesDir();
// The web server's own name behind the firmware upload page.
int imi_HttpFirmwareUpload(imi_conn_env* env, imi_param_t* params);
