// Placeholders: each module fills in its start when it lands.
#include "core/system/system_start.h"

ConfigResultCode swSysManageInit() { return 0; }
int swSnmpInit() { return 0; }
