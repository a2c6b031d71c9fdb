// Until the line and enable passwords land, their commands refuse.
#include "core/access/cli_pwd.h"

// Gives each command listed below a body that ignores its arguments and returns -1. The names are
// the same as those of the real handlers, so a program can link only one of the two sets.
#define CLI_PWD_PENDING(name) \
  int name(imi_conn_env*, imi_param_t*) { return -1; }
CLI_PWD_PENDING(imi_cli_helpEndLineNumber)
CLI_PWD_PENDING(imi_cli_passwdEncrypt)
CLI_PWD_PENDING(imi_cli_noPasswdEncrypt)
CLI_PWD_PENDING(imi_cli_EnablePassword)
CLI_PWD_PENDING(imi_cli_NoEnablePassword)
CLI_PWD_PENDING(imi_cli_checkConsole)
CLI_PWD_PENDING(imi_cli_checkVtyParam)
CLI_PWD_PENDING(imi_cli_noLineVty)
CLI_PWD_PENDING(imi_cli_ConsoleLoginMode)
CLI_PWD_PENDING(imi_cli_ConsoleLinkPassword)
CLI_PWD_PENDING(imi_cli_TelnetLinkPassword)
CLI_PWD_PENDING(imi_cli_TelnetLinkPassword7)
CLI_PWD_PENDING(imi_cli_TelnetLoginMode)
CLI_PWD_PENDING(imi_cli_NoTelnetLinkPassword)
