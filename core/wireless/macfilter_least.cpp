// Least form until the MAC filter module lands (its real one replaces this file).
#include "core/monitoring/monitoring_priv.h"

__attribute__((weak)) int swMacFilterIfnameIsFiltered(const char*) { return 0; }
