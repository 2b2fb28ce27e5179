#pragma once

namespace brevane {

/// Plugs in the login page of "/login", the connection banner layer, the service button and the
/// connect screen (call once at start-up, before the first view).
void registerRemoteViews();

} // namespace brevane
