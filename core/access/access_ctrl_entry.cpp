// Until the access-control store exists there are no entries: every name is
// refused, so no SSID is bound to an entry that nothing enforces.
#include "core/access/access_ctrl_entry.h"

int swAccessCtrlEntryNameIsValid(const char*) { return -1; }
