// The store of the system description: one record under "ucsystem_mutex",
// allocated once and kept for the life of core; whole copies in and out.
// Never touches flash, the driver or a file.
#include <cstring>

#include "core/system/sys_manage.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

// Written once by the start, before any handler or thread can read them.
pal_mutex_t gMutex = nullptr;
SysDescri* gDescri = nullptr;

// The profile's text cut to 65 characters, the rest of the field zero.
void putFactoryText(char (&field)[66], const char* text) {
  std::memset(field, 0, sizeof field);
  if (text) std::strncpy(field, text, SYS_DESCRI_TEXT_MAX);
}

// 1 done, 0 when the store is missing: the resets' convention.
int resetText(char(SysDescri::*field)[66], const char* text) {
  if (!gDescri) return 0;
  PalMutexHold lock(gMutex);
  putFactoryText(gDescri->*field, text);
  return 1;
}

}  // namespace

int ucSystemDescriInit() {
  if (gDescri) return 0;  // once per process
  pal_mutex_t m = pal_mutex_create("ucsystem_mutex");
  if (!m) return 1;
  auto* block = static_cast<SysDescri*>(pal_calloc(1, getMemSize(sizeof(SysDescri), 1), "sysManage"));
  if (!block) {
    pal_mutex_destroy(m);
    return 1;
  }
  gMutex = m;
  ucSystemDescri_setBaseAddr(block);
  ucSystemDescri_setFactory();
  return 0;
}

int ucSystemDescri_setBaseAddr(SysDescri* block) {
  gDescri = block;
  return 0;
}

int ucSystemDescri_setFactory() {
  if (!gDescri) return 1;
  PalMutexHold lock(gMutex);
  putFactoryText(gDescri->name, getDevModleName());
  putFactoryText(gDescri->location, getDevModleLocation());
  putFactoryText(gDescri->contact, getSysContact());
  return 0;
}

int ucSystemDescriGetConfig(SysDescri* out) {
  if (!out || !gDescri) return 1;
  PalMutexHold lock(gMutex);
  *out = *gDescri;
  return 0;
}

int ucSystemDescriSetConfig(const SysDescri* in) {
  if (!in || !gDescri) return 1;
  PalMutexHold lock(gMutex);
  if (std::memcmp(gDescri, in, sizeof *in) != 0) *gDescri = *in;
  return 0;
}

int ucSystemDescri_resetName() { return resetText(&SysDescri::name, getDevModleName()); }
int ucSystemDescri_resetLocation() { return resetText(&SysDescri::location, getDevModleLocation()); }
int ucSystemDescri_resetContact() { return resetText(&SysDescri::contact, getSysContact()); }
