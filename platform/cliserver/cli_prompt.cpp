#include "platform/cliserver/cli_prompt.h"

namespace {

int ask(imi_conn_env* env, const char* prompt, int kind, int none) {
  // Only a call that came from the CLI server has a session to ask.
  if (!env || imi_env_caller_proc(env) != IMI_PROC_CLI) return none;
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_uint(&p, "sequence", imi_env_sequence(env));
  imi_param_set_int(&p, "kind", kind);
  if (imi_param_set_str(&p, "prompt", prompt ? prompt : "") != 0) return none;
  // The server answers only the session that is waiting in this very call:
  // it names it by the sequence and by the key of the session's call.
  const void* key = imi_env_key(env);
  imi_add_conn_env(0, key);
  imi_conn_env_set_sequence(key, imi_env_sequence(env));
  const int r = imi_execute(key, 0, IMI_PROC_CLI, CLI_ASK_NAME, &p);
  imi_delete_conn_env(0, key);
  return r == IMI_ERR_UNREACHABLE || r == IMI_ERR_NO_NAME ? none : r;
}

}  // namespace

int imi_cli_YesOrNo(imi_conn_env* env, const char* prompt) { return ask(env, prompt, CLI_ASK_YES_NO, 0) == 1 ? 1 : 0; }

int imi_cli_GetInputChar(imi_conn_env* env, const char* prompt) { return ask(env, prompt, CLI_ASK_CHAR, -1); }
