// Starts of the monitoring, rogue-AP and schedule modules called by core's start-up.
#pragma once

int swScheduleInit();
int swRogueApDetectInit();
int swMonitoringInit();
