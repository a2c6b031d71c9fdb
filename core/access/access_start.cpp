// Placeholders: each module fills in its start when it lands.
#include "core/access/access_start.h"

void swManagerAccessInit() {}
int swAccessCtrlInit() { return 0; }
