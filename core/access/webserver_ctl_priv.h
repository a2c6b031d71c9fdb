// Inside the web-server settings module: the calls that move the web
// server, replaceable so that host tests record them.
#pragma once

#include "platform/imi/imi.h"

struct WebPortCalls {
  int (*changeWebPort)(imi_conn_env* conn, int port);
  int (*changeSslPort)(imi_conn_env* conn, int port);
  int (*sslEnable)(imi_conn_env* conn, int enable);
};
// Null puts the web server's own calls back.
void webServerCtlSetCalls(const WebPortCalls* calls);
