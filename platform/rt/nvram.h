// nvram: the driver's key/value store, one store shared by every process of the device.
#pragma once

#include <span>
#include <string>

// The value of `key`, or nullptr. The text stays valid in this process until
// this process next reads or changes the same key.
char* nvram_get(const char* key);
// 0 on success; -1 when the store is full or the key or value is too long.
int nvram_set(const char* key, const char* value);
// 0, also for a missing key.
int nvram_unset(const char* key);
// Persists the whole store to the device's flash (file of the run folder, mode 0600).
int nvram_commit();
// Persists only `keys`: each as the store holds it now, or gone from flash when the
// store has none; every other committed key stays as it was (no committed file:
// as a new device has it). -1, and flash unchanged, when the committed file cannot
// be read.
int nvram_commit_keys(std::span<const std::string> keys);

// Limits: keys of 1 to NVRAM_MAX_KEY bytes without '=', values up to NVRAM_MAX_VALUE bytes.
constexpr int NVRAM_MAX_KEY = 64;
constexpr int NVRAM_MAX_VALUE = 8192;
constexpr int NVRAM_MAX_KEYS = 16384;

// Every pair as "key=value\0", sorted by key, then one more '\0'.
// 0, or -1 when it does not fit in `count` bytes.
int nvram_getall(char* buf, int count);

// The store lives in /tmp/.apdev/nvram.shm and is committed to /mnt/nvram/nvram.dat
// inside the device; env AP_NVRAM_DIR puts both in another folder (host tests).
// Outside the device without AP_NVRAM_DIR every call fails.
// Forgets this process's view of the store; the next call attaches again.
void nvram_detach();
