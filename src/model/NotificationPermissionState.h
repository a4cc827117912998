#pragma once

namespace pinwharf {

/// The notification authorisation as last read. Never stored.
enum class NotificationPermissionState { unknown, notDetermined, denied, allowed };

} // namespace pinwharf
