// IMI process numbers (core 2, CLI server 3, web server 4, mzsyslogd 6, keltocs 7).
// They live with the IMI library; this header lets record-only code reach them.
#pragma once

#include "platform/imi/imi.h"
