#pragma once

#include <functional>

namespace platform {

// What shows notification-area icons on this desktop.
enum class TTrayHost {
  None,            // nothing (yet): no tray of either kind
  XEmbed,          // an X11 tray that embeds the icon's own window
  StatusNotifier,  // a StatusNotifierItem host on the session bus
};

// Asks the desktop now: a StatusNotifierWatcher with a registered host on the
// session bus wins over an X11 tray, as it does for the toolkit's own tray
// icons. Headless platforms have neither. Tests may replace the answer; pass
// an empty function to go back to asking the desktop.
TTrayHost DetectTrayHost();
void SetTrayHostHook(std::function<TTrayHost()> hook);
bool TrayHostHooked();

// Headless platforms (offscreen, minimal) never have a notification area.
bool HeadlessPlatform();

// The two questions DetectTrayHost puts to the desktop, each on its own.
bool StatusNotifierHostPresent();
bool XEmbedTrayPresent();

// Calls `changed` whenever a StatusNotifierWatcher appears on the session bus
// or announces a new host, so a waiting caller need not poll the bus. Returns
// false when there is no session bus to watch.
bool WatchStatusNotifierWatcher(std::function<void()> changed);
void StopWatchingStatusNotifierWatcher();

}  // namespace platform
