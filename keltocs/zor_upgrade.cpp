// Least form until the download is built: every order fails, so the managed
// session logs it and resets.
#include "keltocs/zor_upgrade.h"

int _readUpgradeFile(ZorSession*) { return -1; }

int _checkAndUpgradeFirmware(ZorSession*) { return -1; }
