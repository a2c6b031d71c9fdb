// Placeholders: each module fills in its start when it lands.
#include "core/access/access_start.h"

int swSshInit() { return 0; }
void swHttpSessionInit() {}
void swWebServerCtlInit() {}
void swManagerAccessInit() {}
int swAccessCtrlInit() { return 0; }
