// Notify bus between the modules of one process.
#pragma once

using notify_handler_t = void (*)(void* payload, int len);

// 0; the bus also works before it (a no-op kept for the start-up order).
int notify_init();
// Subscribes `handler` to `event`; the flag is kept with it. A second subscription
// of the same handler to the same event is ignored. 0, or -1 without a handler.
int notify_reg(int event, notify_handler_t handler, int flag);
// Calls every subscriber of `event` in the order they subscribed, on the caller's
// thread, before returning. Subscribers may call and subscribe themselves.
// Gives the number of subscribers called.
int notify_call(int event, void* payload, int len);
