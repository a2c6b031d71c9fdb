// Questions a CLI handler asks the person at the session that called it.
// The CLI server asks on the session's terminal; a session without a person
// (the boot replay) answers "no" and no character.
#pragma once

#include "platform/imi/imi.h"

// 1 when the answer starts with 'y' or 'Y', else 0 (also without a session).
int imi_cli_YesOrNo(imi_conn_env* env, const char* prompt);
// The first character of the answer, or -1 when there is none.
int imi_cli_GetInputChar(imi_conn_env* env, const char* prompt);

// The CLI server's name behind both: "sequence" (uint), "prompt" (str),
// "kind" (int, one of the values below); the result is the answer.
inline constexpr const char* CLI_ASK_NAME = "imi_cli_ask";
enum : int { CLI_ASK_YES_NO = 0, CLI_ASK_CHAR = 1 };
