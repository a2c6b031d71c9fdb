// Placeholders: each module fills in its start when it lands.
#include "core/network/lan.h"
#include "core/network/network_start.h"
