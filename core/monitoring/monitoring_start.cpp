// Placeholders: each module fills in its start when it lands.
#include "core/monitoring/monitoring_start.h"

int swScheduleInit() { return 0; }
int swMonitoringInit() { return 0; }
