/*
 * Turns a mode number into a string literal, which stays valid throughout and must not be freed.
 */
#include "remote/modenames.h"

#include "device/reports.h"

const char* ModeName(int mode) {
    switch (mode) {
        case MODE_MANUAL: return "manual";
        case MODE_ONLINE: return "online";
        case MODE_OFFLINE: return "offline";
        case MODE_HOSTMANUAL: return "hostmanual";
        case MODE_TTL: return "ttl";
        default: return "unknown";
    }
}
