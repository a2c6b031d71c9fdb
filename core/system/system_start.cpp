// Placeholders: each module fills in its start when it lands.
#include "core/system/system_start.h"

