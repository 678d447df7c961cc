/*
 * Keeps one process-wide copy of the hooks, empty until set.
 */
#include "platform/runtime/device_hooks.h"

namespace {
DeviceHooks Hooks;
}  // namespace

void SetDeviceHooks(const DeviceHooks& hooks)
{
    Hooks = hooks;
}

const DeviceHooks& CurrentDeviceHooks()
{
    return Hooks;
}
