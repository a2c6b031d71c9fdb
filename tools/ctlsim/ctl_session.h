// ctlsim ctl: the test controller's side of adoption and the managed session.
#pragma once

// argv[1] is "ctl"; the exit status.
int ctlRun(int argc, char** argv);
