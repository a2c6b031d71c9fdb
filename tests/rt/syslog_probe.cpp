// In a device: "put" logs one record, "count" prints how many records wait on the
// log queue (0 when there is no queue). On the host "count" looks at the host's queue.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdio>
#include <cstring>

#include "common/syslog_entry.h"
#include "platform/rt/syslog.h"

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "put") == 0) return syslogAdd(0x20300003, "probe") == 0 ? 0 : 1;
  if (argc == 2 && strcmp(argv[1], "count") == 0) {
    int q = msgget(SYSLOG_QUEUE_KEY, 0);
    struct msqid_ds ds {};
    printf("%lu\n", q < 0 || msgctl(q, IPC_STAT, &ds) != 0 ? 0ul : static_cast<unsigned long>(ds.msg_qnum));
    return 0;
  }
  fprintf(stderr, "usage: syslog_probe put|count\n");
  return 2;
}
