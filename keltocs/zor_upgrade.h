// Firmware ordered by the controller: downloaded over a second plain
// connection, then checked and written by core.
#pragma once

#include "keltocs/zor_session.h"

// Downloads the image named by the order in mngrJs; 0 or -1.
int _readUpgradeFile(ZorSession* sess);
// Has core check and start the upgrade and answers the controller; 0 or -1.
int _checkAndUpgradeFirmware(ZorSession* sess);
