// Calls into the web server (IMI process 4) that move its listeners; made by
// core's web-server settings. Each gives the web server's result, or
// IMI_ERR_UNREACHABLE while it does not run (it takes the settings itself
// when it starts).
#pragma once

#include "platform/imi/imi.h"

int imi_httpChangeWebPort(imi_conn_env* conn, int port);
int imi_httpChangeSSLPort(imi_conn_env* conn, int port);
int imi_httpSSLEnable(imi_conn_env* conn, int enable);
