// The controller's answers to portal requests, and what the session gives the
// side roads of ctlsim ctl (portal answers, upgrade orders) to hook into.
#pragma once

#include <cjson/cJSON.h>

#include <functional>
#include <map>
#include <string>

namespace ctlhooks {

struct Hooks {
  std::map<int, std::function<void(const cJSON* doc)>>* onMessage;        // by message type
  std::map<std::string, std::function<bool(const std::string& arg)>>* onCommand;  // by control word
  std::function<bool(int type, const std::string& body)> send;            // on the managed connection
  std::function<void(const std::string& name, const std::string& fields)> event;  // a transcript line
  std::string listenAddr;
};

// Type 64 answered with a portal-users message (128) for each client asked
// about; the control line "portal ok|zero|late|refuse|off" picks the answer:
// authorised for a window of a day each way around the device's clock (as its
// last inform showed it; ok, the default), a window of 0 and 0, one that
// starts two days late, "authedResult" 0, or none.
void addPortal(const Hooks& h);
// The control line "upgrade IMAGE [--length N] [--port-text] [serve options]":
// an image server on a port of its own, the order {"port", "length"} sent,
// the image served (ctl_upgrade.h) and the outcome recorded as event
// "served"; each upgrade response (65536) as event "upgrade-response".
void addUpgrade(const Hooks& h);

}  // namespace ctlhooks
