// The tables of "notification" events made from native values: a local
// notification described as a dictionary (alertTitle, alertBody,
// alertAction, alertLaunchImage, soundName, applicationIconBadgeNumber,
// userInfo) and a push payload, in the system's format ("aps") or the
// cloud-messaging relay's ("notification", "gcm.message_id").
#pragma once

#include "Vun_NativeValue.h"

struct lua_State;

namespace Kestro {

void PushLocalNotificationEvent(lua_State* L, const Vun::NativeValue& notification, const char* applicationState);
void PushRemoteNotificationEvent(lua_State* L, const Vun::NativeValue& payload, const char* applicationState);

} // namespace Kestro
