// Names of access-control entries, as other modules ask about them.
#pragma once

// 0 when an access-control entry of exactly that name exists, -1 when none
// does or no name is given. Changes nothing.
int swAccessCtrlEntryNameIsValid(const char* name);
