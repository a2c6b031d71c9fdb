// Running programs of the device. Refuses to run anything outside the device's sandbox.
#pragma once

#include <cstdio>

// Runs argv[0] found on PATH (no shell), waits, and gives its exit status (or -1;
// 128 + signal number for a program killed by a signal).
// `path` ">/dev/console" sends its output to the device's console log.
// timeout in seconds, 0 for none; ppid receives the child's pid when not null
// (then the call does not wait).
int _eval(char* const argv[], const char* path, int timeout, int* ppid);
// The shell form, for command lines the platform gives as text; gives the wait
// status as system() does, or -1.
int ap_system(const char* cmdline);
// Reads what a command prints (popen, inside the device only); nullptr outside it.
FILE* ap_popen(const char* cmdline);
int ap_pclose(FILE* f);
// 1 inside the device's sandbox, else 0.
int ap_in_device();
