// mzsyslogd: the log mail (timer, job, message) and its SMTP client, and the
// web and controller names. Shared by syslog_mail.cpp, syslog_smtp.cpp,
// syslog_web.cpp, their tests, fuzz targets and benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mzsyslogd/syslog.h"

struct cJSON;
struct ssl_st;

// ---- SMTP client (syslog_smtp.cpp) ----

// Results of the client, each logged with its own id.
enum SmtpResult : int {
  SMTP_OK = 0,
  SMTP_ERR_SERVER = 1,     // no connection, greeting or HELO refused, no answer before MAIL
  SMTP_ERR_AUTH = 2,       // AUTH LOGIN refused
  SMTP_ERR_ADDRESS = 3,    // sender or recipient refused
  SMTP_ERR_AUTH_NA = 4,    // never produced
  SMTP_ERR_NO_SERVER = 5,  // no SMTP server set
  SMTP_ERR_DATA = 6,       // DATA or the message refused
};

constexpr int SMTP_PORT = 25;
constexpr int SMTP_CONNECT_SECONDS = 10;
// Each reply is awaited this long at most: the dialogue runs on the receiver thread.
constexpr int SMTP_REPLY_SECONDS = 30;
constexpr size_t SMTP_LINE_MAX = 4096;
// smtpGetReply: the server closed or said nothing in time.
constexpr int SMTP_REPLY_NONE = -1;

struct SmtpMailJob {
  char server[64];
  int32_t port;
  char sender[64];
  char recipient[64];
  char subject[180];
  const char* body;
  int32_t auth;
  char user[64];
  char password[64];
};

// One SMTP connection: the socket, TLS once upgraded, and what was read.
struct SmtpConn {
  int fd = -1;
  ssl_st* ssl = nullptr;
  int replySeconds = SMTP_REPLY_SECONDS;
  std::string pending;                // read, not yet taken as lines
  std::string last;                   // the last reply line, without CR LF
  std::vector<std::string> lines;     // every line of the last reply
};

// Sends `command` (may be null; written as given, CR LF included) and reads one
// reply: 0 for 1xx-3xx, 75 for 4xx, 69 for 5xx, 76 for anything else,
// SMTP_REPLY_NONE at end of input, a write failure or time-out.
int smtpGetReply(SmtpConn& c, const char* command);
// Non-blocking connect bounded by `seconds`; the socket is blocking again
// after. 0, or -1 (the socket closed).
int smtpConnectTimeout(int fd, const struct sockaddr* addr, unsigned addrLen, int seconds);
// The whole dialogue on a connected socket (which it closes); the result.
int smtpDialogue(int fd, const SmtpMailJob& job, int replySeconds = SMTP_REPLY_SECONDS);
// Resolves, connects to the job's server and runs the dialogue.
int smtpSendMail(const SmtpMailJob& job);
// A mail header or address text: no control characters, '<' or '>'.
bool smtpTextOk(const char* text);
// The DATA section of a mail (headers, the quoted-printable body, dot-stuffed,
// without the final "."), as the client writes it.
std::string smtpMessage(const SmtpMailJob& job);
// Quoted-printable of a text whose lines end in CR LF, bare CR or bare LF.
std::string qpEncode(std::string_view text);

// Base64 with the standard alphabet and padding: the text's length, or -1 when
// `dst` is too small (encode: (srclen+2)/3*4+1 bytes) or the text is no base64.
int b64_encode(char* dst, int dstlen, const unsigned char* src, int srclen);
int b64_decode(unsigned char* dst, int dstlen, const char* src, int srclen);

// ---- Mail timer and job (syslog_mail.cpp) ----

// The 5-second timer's memory; reset by syslogInit.
struct MailTimer {
  bool first = true;
  int64_t base = 0;
  bool sentToday = false;
  int32_t enable = 0;     // as seen at the last check
  int32_t interval = -1;  // as seen at the last check
};

// One check at `uptime` seconds and the local `hour`:`minute`: true when a
// mail is due now.
bool mailTimerCheck(MailTimer& t, const SyslogMailCfg& cfg, int64_t uptime, int hour, int minute);
void syslogMailTimerReset();
// The timer callback: reads the settings and the clocks, posts a mail-now request.
void syslogAutoMailCheck(void* arg);
// Puts a mail-now request on the log queue; 0, or -1.
int syslogSendMailNow();
// The log lines of the ring's records that pass, oldest first; their number.
int logMailReadBuf(uint8_t module, uint8_t level, std::string& body);
// Builds the job of the current settings and runs the client; the result.
int syslogMailSend(const char* body);
// The subject: "<model>  System Log", at most 29 characters.
std::string syslogMailSubject(const char* model);
// Test hooks: the client that syslogMailSend runs (null: smtpSendMail), and
// the clocks of the timer (null: uptime and the device's local time).
void syslogMailSetTransport(std::function<int(const SmtpMailJob&)> send);
void syslogMailSetClock(std::function<void(int64_t* uptime, int* hour, int* minute)> clock);

// ---- Web and controller names (syslog_web.cpp) ----

// Registers the four web names and the two controller names (group 1).
void syslogHttpRegister();
void syslogKeltocsRegister();
// Test hook: the file of the web log list (null: "/tmp/syslog").
void syslogWebSetListPath(const char* path);
// Applies a web form: 0 with the new settings' document in *doc (the caller
// deletes it; may be null), or -1 (nothing stored when a value is refused,
// else stopped at the first store that failed).
int syslogWebApply(const imi_param_t* form, cJSON** doc);
// Applies a "log_Config" document; 0, or -1 (nothing stored, or stopped at
// the first store that failed).
int syslogKeltocsApply(const cJSON* doc);
// The configuration document of the current settings (the caller deletes it).
cJSON* syslogWebCfgDoc();
// The web log list of the whole ring, newest first, as text.
std::string syslogWebListText();
// The controller list of what came since the previous call, as text.
std::string syslogKeltocsListText();
// Test hook: the controller list starts over.
void syslogKeltocsListReset();

int imi_HttpSyslogGetCfg(imi_conn_env* env, imi_param_t* params);
int imi_HttpSyslogSetCfg(imi_conn_env* env, imi_param_t* params);
int imi_HttpSyslogGetLogList(imi_conn_env* env, imi_param_t* params);
int imi_HttpSyslogBackUp(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_LogCfgSet(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_LogListGet(imi_conn_env* env, imi_param_t* params);
