// Character classes shared by every program (and the runtime, which builds on common/).
#pragma once

// Blank of a command or configuration line: space, tab, CR, LF, VT, FF.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
