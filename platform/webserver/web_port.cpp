#include "platform/webserver/web_port.h"

namespace {

int callWeb(const char* name, const char* param, int value) {
  imi_param_t params;
  imi_param_clear(&params);
  imi_param_set_int(&params, param, value);
  const int key = 0;  // its address is this call's connection
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, IMI_PROC_WEB, name, &params);
  imi_delete_conn_env(0, &key);
  imi_param_clear(&params);
  return rc;
}

}  // namespace

// The caller's connection is not needed: the web server answers this process.
int imi_httpChangeWebPort(imi_conn_env*, int port) { return callWeb("imi_httpChangeWebPort", "port", port); }
int imi_httpChangeSSLPort(imi_conn_env*, int port) { return callWeb("imi_httpChangeSSLPort", "port", port); }
int imi_httpSSLEnable(imi_conn_env*, int enable) { return callWeb("imi_httpSSLEnable", "enable", enable); }
