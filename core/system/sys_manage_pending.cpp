// Steps of system management's start that belong to modules not built yet:
// the CLI line and enable passwords and their login names. Each fills in
// when its module lands.
#include "core/system/sys_manage.h"

void ucCliInit() {}
void swCliImiRegister() {}
