// Placeholders: each module fills in its start when it lands.
#include "core/access/access_start.h"

int swSshInit() { return 0; }

// No SSH settings yet, as on a product without SSH; the SSH module replaces it.
__attribute__((weak)) ConfigResultCode swSshConfigGet(SshServerCfg*) { return 0xa2200001u; }
