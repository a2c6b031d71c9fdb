// The portal module's reports of clients waiting for authentication, relayed
// to core and to the controller during the managed session.
#pragma once

#include "keltocs/zor_session.h"

// Drains the netlink socket; returns 0.
int _managed_recvPortalKernel(ZorSession* sess, int nlFd, int waitWriteTmo);
