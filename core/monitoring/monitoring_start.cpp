// Placeholders: each module fills in its start when it lands.
#include "core/monitoring/monitoring_start.h"

int swMonitoringInit() { return 0; }
