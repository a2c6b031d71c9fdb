// IMI: calls between the processes of the device by handler name.
// Each process registers named handlers; any process calls them with a
// parameter block and receives the handler's result and printed text.
#pragma once

#include <cstddef>
#include <cstdint>

struct cJSON;

// IMI process numbers.
enum : int {
  IMI_PROC_CORE = 2,
  IMI_PROC_CLI = 3,
  IMI_PROC_WEB = 4,
  IMI_PROC_SYSLOG = 6,
  IMI_PROC_KELTOCS = 7,
};

// Result of imi_execute when the call never reached a handler
// (process not running, name not registered, transport failure, handler crashed).
// Distinct from -1, which a handler may return itself.
constexpr int IMI_ERR_UNREACHABLE = -1000;
constexpr int IMI_ERR_NO_NAME = -1001;

constexpr size_t IMI_PARAM_BLOCK_SIZE = 1032;

// Named values; the layout inside is the library's own.
struct imi_param_t {
  unsigned char data[IMI_PARAM_BLOCK_SIZE];
};
static_assert(sizeof(imi_param_t) == IMI_PARAM_BLOCK_SIZE);

// The caller's connection as a handler sees it. Opaque.
struct imi_conn_env;

using imi_handler_t = int (*)(imi_conn_env* env, imi_param_t* params);
using imi_register_cb_t = void (*)();
// The process's print function: called once per imi_print of a handler that
// this process called, with the connection key the call was made with.
using imi_print_fn_t = void (*)(const void* key, const char* text);

int imi_process_init(imi_register_cb_t reg, imi_print_fn_t print, int procNo);
int imi_function_register(int group, const char* name, imi_handler_t handler);

int imi_add_conn_env(int connClass, const void* key);
int imi_delete_conn_env(int connClass, const void* key);
// Sequence number (CLI session) carried by the connection of `key`.
int imi_conn_env_set_sequence(const void* key, uint32_t sequence);
int imi_execute(const void* key, int connClass, int targetProc, const char* name, imi_param_t* params);

// What a handler knows of its caller.
int imi_env_caller_proc(const imi_conn_env* env);
const void* imi_env_key(const imi_conn_env* env);
int imi_env_class(const imi_conn_env* env);
uint32_t imi_env_sequence(const imi_conn_env* env);

// Parameter block. Setters return 0, or -1 when the value does not fit.
void imi_param_clear(imi_param_t* p);
int imi_param_set_int(imi_param_t* p, const char* name, int32_t v);
int imi_param_set_uint(imi_param_t* p, const char* name, uint32_t v);
int imi_param_set_str(imi_param_t* p, const char* name, const char* v);
int imi_param_set_jumbo_str(imi_param_t* p, const char* name, const char* v);
int imi_param_set_mem(imi_param_t* p, const char* name, const void* v, size_t len);
// Getters return 0 when the value is present, else -1 and leave the output alone.
int imi_param_get_int(const imi_param_t* p, const char* name, int32_t* out);
int imi_param_get_uint(const imi_param_t* p, const char* name, uint32_t* out);
int imi_param_get_str(const imi_param_t* p, const char* name, char* out, size_t outLen);
int imi_param_get_jumbo_str(const imi_param_t* p, const char* name, char* out, size_t outLen);
int imi_param_get_mem(const imi_param_t* p, const char* name, void* out, size_t* inOutLen);
int imi_param_get_ptr(const imi_param_t* p, const char* name, const char** out);

// Handler replies; no-ops on a missing environment.
void imi_print(imi_conn_env* env, const char* text);
void imi_printf(imi_conn_env* env, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void imi_printJson(imi_conn_env* env, cJSON* tree);

// CLI-server conventions for handler errors and help.
void imi_cli_error(imi_conn_env* env, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void imi_HELP_PrintHelpHandler(imi_conn_env* env, const char* word, const char* help);
