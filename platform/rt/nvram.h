// nvram: the driver's key/value store, one store shared by every process of the device.
#pragma once

// The value of `key`, or nullptr. The text stays valid in this process until
// this process next reads or changes the same key.
char* nvram_get(const char* key);
// 0 on success; -1 when the store is full or the key or value is too long.
int nvram_set(const char* key, const char* value);
// 0, also for a missing key.
int nvram_unset(const char* key);
// Persists the whole store to the device's flash (file of the run folder, mode 0600).
int nvram_commit();
