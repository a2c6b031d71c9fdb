// Text helpers of the platform: IPv4 and MAC texts, word lists, block sizes,
// the quoted form in which the CLI carries names and keys, and the small text
// and descriptor helpers every program shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"  // isBlank

// Dotted quad to u32 in host order (first octet in the top byte); 0 for a text
// that chkLegalIpAddr refuses.
uint32_t IpStr2Int(const char* text);
// u32 in host order to a dotted quad in `buf` (at least 16 bytes); gives `buf`.
char* IpInt2Str(uint32_t ip, char* buf);
// 0 when `text` is exactly four decimal numbers 0-255 (1-3 digits) joined by
// dots, -1 otherwise (blanks, signs, missing or extra parts, trailing text).
int chkLegalIpAddr(const char* text);

// Six groups of two hex digits joined all by ':' or all by '-'; 0 or -1.
int str2ether(const char* text, unsigned char mac[6]);
// Form 0 "aa:bb:cc:dd:ee:ff", form 1 "aa-bb-cc-dd-ee-ff"; lower case; `buf` of
// at least 18 bytes. Gives `buf`, or nullptr for a missing argument.
char* ether2str(const unsigned char mac[6], char* buf, int form);
// Colon form, one or two hex digits a group; 1 on success, 0 on failure.
int ether_atoe(const char* a, unsigned char* e);
// Colon form, lower case; `a` of at least 18 bytes. Gives `a`.
char* ether_etoa(const unsigned char* e, char* a);

// Lists of words separated by single blanks; `listsize` counts the terminator.
// add: 0 when `name` is in the list afterwards (already there or appended), -1 when it
// does not fit or `name` is empty or holds a blank; the list is then unchanged.
int add_to_list(const char* name, char* list, int listsize);
// remove: drops every whole-word occurrence of `name`; 0, also when absent; -1 on bad arguments.
int remove_from_list(const char* name, char* list, int listsize);

// size * count rounded up to a multiple of 4; 0 when it does not fit 32 bits.
uint32_t getMemSize(uint32_t size, uint32_t count);

// Quoted CLI text: '"', then the bytes with '"' and '\' escaped by '\', CR, LF and other
// control bytes as "\r", "\n", "\t" or "\xHH", then '"'. Every byte but NUL survives
// and the result never holds a line break. `len` < 0 takes strlen(in).
// Gives the length written (without the terminator), or -1 when `out` is too small.
int conv2CliStr(const char* in, int len, char* out, int outSize);
// Exact inverse: `in` (`len` bytes, < 0 for strlen) must be one whole quoted text.
// Gives the length of the text in `out` (NUL-terminated), or -1 when `in` is not
// a well-formed quoted text or `out` is too small.
int cliStrUnquote(const char* in, int len, char* out, int outSize);
// One argument of a command line: a text of printable bytes without '"' or '\\' as it
// is, any other (empty, blanks, quotes, control bytes) in the quoted form above.
std::string cliArgText(std::string_view text);
// Splits a command line into words at blanks (isBlank). A word that starts
// with '"' is a quoted text and is unquoted; a '"' inside a bare word, a quote glued
// to the next word, a bad escape or a missing closing quote make the line malformed.
// Gives the number of words, or -1 (then `words` is empty).
int cliTokenize(std::string_view line, std::vector<std::string>& words);

// Makes stdout and stderr unbuffered, so a daemon's lines reach its log (a file
// or pipe) at once and none is lost when it is killed. First thing in main.
void rtUnbufferedStdio();

// The words of a list separated by blanks (' '), in order; runs of blanks and
// blanks at either end give no empty words. The views point into `list`.
std::vector<std::string_view> splitWords(std::string_view list);

// The text for a log line: printable ASCII as is, every other byte and the
// backslash as \xNN, so a garbled or hostile text never reaches a log or terminal raw.
std::string printable(std::string_view text);
// Writes every byte (retrying short writes and EINTR); a socket gets
// MSG_NOSIGNAL, so a closed peer is an error, not SIGPIPE. false on failure.
bool writeAll(int fd, std::string_view bytes);
// Replaces the file at `path` by `bytes` so that a crash at any moment leaves
// the old or the new content, never a mix: PATH.tmp (0600, never through a
// link) is written, synced and renamed over it, then the folder is synced.
// false on failure, the old file untouched.
bool replaceFileAtomic(const char* path, std::string_view bytes);

// Whether `ip` can be a host's address under `mask` (both host order): a
// contiguous, non-zero mask; below /31 a host part neither all zeros nor all
// ones; no address in 0/8, 127/8 or from 224.0.0.0 up.
// 0 accepted, -1 refused.
int chkLegalHostAddr(uint32_t ip, uint32_t mask);
