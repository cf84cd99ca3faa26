#pragma once

// A controller mode (a ControllerMode) as the event stream and the control
// socket name it: "manual", "online", "offline", "hostmanual", "ttl";
// "unknown" for a number that is none of them.
const char* ModeName(int mode);
