// IMI: calls between the processes of the device by handler name.
// Each process registers named handlers; any process calls them with a
// parameter block and receives the handler's result and printed text.
//
// Transport: one Unix stream socket per process, <dir>/<procNo>.sock, where
// <dir> is /tmp/.apdev/imi (env AP_IMI_DIR overrides it). The folder is 0700,
// the socket 0600, and both ends check the peer's credentials: only root, or
// the process owner's own uid when that is not root, may talk.
//
// Threads: handlers run on threads of the called process (one per incoming
// connection), never on the caller's thread. Each calling thread keeps its own
// connection to each target, so calls from several threads run in parallel and
// calls nest: while A waits in a call to B, B's handler may call A.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

struct cJSON;

// IMI process numbers.
enum : int {
  IMI_PROC_CORE = 2,
  IMI_PROC_CLI = 3,
  IMI_PROC_WEB = 4,
  IMI_PROC_SYSLOG = 6,
  IMI_PROC_KELTOCS = 7,
};

// Result of imi_execute when the call never reached a handler. Distinct from
// -1, which a handler may return itself.
// IMI_ERR_UNREACHABLE: the target process is not running (no socket, nobody
//   listening), the peer was refused, a message did not parse, the connection
//   broke, or the handler's process died during the call.
// IMI_ERR_NO_NAME: the target runs but has no handler of that name.
// IMI_ERR_BAD_PARAMS: the call was not sent: the block refers to a jumbo text
//   that this process no longer holds (a copy of a block since cleared).
constexpr int IMI_ERR_UNREACHABLE = -1000;
constexpr int IMI_ERR_NO_NAME = -1001;
constexpr int IMI_ERR_BAD_PARAMS = -1002;

constexpr size_t IMI_PARAM_BLOCK_SIZE = 1032;

// Capacities of the parameter block (characters, without the NUL). A value
// that does not fit is refused with -1 and a stderr line, never cut.
// A name holds at most IMI_PARAM_NAME_MAX characters.
constexpr size_t IMI_PARAM_NAME_MAX = 63;
// A plain string holds at most IMI_STR_MAX characters.
constexpr size_t IMI_STR_MAX = 511;
// A jumbo string holds at most IMI_JUMBO_STR_MAX characters (bytes of text,
// the terminating NUL not counted: 65536 characters take 65537 bytes with it);
// 65537 characters and more are refused. Its text is held beside the block,
// which keeps only a 12-byte reference (with the name and an entry head of 4
// bytes), and travels with the call. The text stays until the block is
// cleared (imi_param_clear) or sets that name again; a copy of the block reads
// it as long as it stays, and a block that was memset, cleared or had the name
// set again never reads an older text (-1 instead). A block dropped without
// imi_param_clear leaves its text behind until the process's bounded store of
// held texts drops it, oldest first.
constexpr size_t IMI_JUMBO_STR_MAX = 65536;

// Named values; the layout inside is the library's own. A zeroed block, like
// one passed through imi_param_clear, is empty.
struct imi_param_t {
  unsigned char data[IMI_PARAM_BLOCK_SIZE];
};
static_assert(sizeof(imi_param_t) == IMI_PARAM_BLOCK_SIZE);

// The caller's connection as a handler sees it. Opaque; valid only while the
// handler runs.
struct imi_conn_env;

using imi_handler_t = int (*)(imi_conn_env* env, imi_param_t* params);
using imi_register_cb_t = void (*)();
// The process's print function: called once per imi_print of a handler that
// this process called, with the connection key the call was made with, on the
// thread waiting in imi_execute, before imi_execute returns.
using imi_print_fn_t = void (*)(const void* key, const char* text);

// Registers the process: stores `print`, calls `reg` (which registers the
// names), then starts serving calls on the process's socket. Once a process.
// -1 when the socket cannot be made or another live process serves procNo.
int imi_process_init(imi_register_cb_t reg, imi_print_fn_t print, int procNo);
// A process that only calls (a tool): sets the print function, opens no socket.
int imi_client_init(imi_print_fn_t print);
// The group is stored with the name. A name registered twice keeps the first
// handler; the second registration gives -1.
int imi_function_register(int group, const char* name, imi_handler_t handler);
// Group of a registered name, or -1.
int imi_function_group(const char* name);
// Whether process `targetProc` serves `name`, asked without running any
// handler: the question is a message of its own (a probe), answered by the
// target's IMI layer from its table of names. 1 served, 0 not served,
// IMI_ERR_UNREACHABLE when the process does not answer.
int imi_function_served(int targetProc, const char* name);

int imi_add_conn_env(int connClass, const void* key);
int imi_delete_conn_env(int connClass, const void* key);
// Sequence number (CLI session) carried by the connection of `key`.
int imi_conn_env_set_sequence(const void* key, uint32_t sequence);
// The handler's result, or IMI_ERR_UNREACHABLE / IMI_ERR_NO_NAME (see above).
// `params` may be null (an empty block is sent).
int imi_execute(const void* key, int connClass, int targetProc, const char* name, imi_param_t* params);

// What a handler knows of its caller. The key is the caller's value, opaque
// here (meaningful only in the caller's process).
int imi_env_caller_proc(const imi_conn_env* env);
const void* imi_env_key(const imi_conn_env* env);
int imi_env_class(const imi_conn_env* env);
uint32_t imi_env_sequence(const imi_conn_env* env);

// Parameter block. Setters return 0, or -1 when the value does not fit (the
// block is then unchanged). Setting a name again replaces its value.
void imi_param_clear(imi_param_t* p);
int imi_param_set_int(imi_param_t* p, const char* name, int32_t v);
int imi_param_set_uint(imi_param_t* p, const char* name, uint32_t v);
int imi_param_set_str(imi_param_t* p, const char* name, const char* v);
int imi_param_set_jumbo_str(imi_param_t* p, const char* name, const char* v);
int imi_param_set_mem(imi_param_t* p, const char* name, const void* v, size_t len);
// Getters return 0 when the value is present, else -1 and leave the output
// alone. int and uint read each other's values; the string getters read plain
// and jumbo strings. An output buffer too small for the whole value gives -1
// (the output untouched), never a cut value.
int imi_param_get_int(const imi_param_t* p, const char* name, int32_t* out);
int imi_param_get_uint(const imi_param_t* p, const char* name, uint32_t* out);
int imi_param_get_str(const imi_param_t* p, const char* name, char* out, size_t outLen);
int imi_param_get_jumbo_str(const imi_param_t* p, const char* name, char* out, size_t outLen);
// *inOutLen: room of `out` on entry, the value's length on return.
int imi_param_get_mem(const imi_param_t* p, const char* name, void* out, size_t* inOutLen);
// A raw record of exactly `len` bytes (a memory value, as web and CLI servers
// send their fixed records): 0 with the bytes in `out`; -1, `out` untouched,
// when the name is absent, is no memory value, or its size is not `len`.
int imi_param_get(const imi_param_t* p, const char* name, void* out, size_t len);
// The NUL-terminated text of a string value: in place in the block for a plain
// string; for a jumbo one, the held text, valid while the block keeps that
// value (in a handler: while the handler runs).
int imi_param_get_ptr(const imi_param_t* p, const char* name, const char** out);

// A read-only walk over a block's values, for tools that record calls.
enum class imi_param_type { Int, Uint, Str, Jumbo, Mem };
struct imi_param_value {
  std::string_view name;
  imi_param_type type;
  uint32_t number;        // Int (as its bits) and Uint
  std::string_view text;  // Str and Jumbo: the text without its NUL; Mem: the bytes
};
// Calls `visit` for each value in the block's order until it gives false; a
// jumbo text no longer held is skipped. Gives the number of values visited.
// `visit` may not change the block.
size_t imi_param_walk(const imi_param_t* p, const std::function<bool(const imi_param_value&)>& visit);
// "int", "uint", "str", "jumbo" or "mem": the names imicall takes.
const char* imi_param_type_name(imi_param_type type);

// Handler replies; no-ops on a missing environment. Each print reaches the
// caller's print function as one call, in order.
void imi_print(imi_conn_env* env, const char* text);
void imi_printf(imi_conn_env* env, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Prints the tree as cJSON's formatted text and frees the text; the tree
// stays the caller's. No-op when env or tree is null.
void imi_printJson(imi_conn_env* env, cJSON* tree);

// Memory items: named byte blocks a handler answers beside its printed text
// (a record the caller reads as it is, e.g. "systemDesRCC"). They reach the
// caller in the reply, before the result; putting a name again replaces its
// bytes. At most IMI_MEM_ITEMS_MAX items of IMI_MEM_ITEM_MAX bytes a call.
// 0, or -1 (no environment, bad name, too large, too many, connection broken).
constexpr size_t IMI_MEM_ITEM_MAX = 65536;
constexpr size_t IMI_MEM_ITEMS_MAX = 16;
int imi_obuff_put_mem(imi_conn_env* env, const char* name, const void* data, size_t len);
// The caller's side: the items of this thread's last imi_execute (none when it
// reached no handler), kept until the thread's next call. By name, with the
// contract of imi_param_get_mem; or by index in the order first put (0 while
// `index` is below the count, with pointers valid until the next call; else -1).
int imi_reply_get_mem(const char* name, void* out, size_t* inOutLen);
int imi_reply_mem_item(size_t index, const char** name, const void** data, size_t* len);

// CLI-server conventions for handler errors and help.
// Reports a result code to the CLI user as "% Error 0x%08X\r\n" (the code)
// and gives -1, which the handler returns. `arg` is unused (callers pass -1).
int imi_cli_error(imi_conn_env* env, uint32_t code, int arg);
// A free-text error: "% " + text + "\r\n".
void imi_cli_error(imi_conn_env* env, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// One help line: two blanks, the word padded to 22 characters, a blank, the
// help text, "\r\n".
void imi_HELP_PrintHelpHandler(imi_conn_env* env, const char* word, const char* help);

// Web-server head set-up; the web-server side brings its work, nothing here.
void imi_httpWebV4HeadInit();
