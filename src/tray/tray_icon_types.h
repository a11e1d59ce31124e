#pragma once

#include <QFlags>
#include <QObject>
#include <cstdint>
#include <functional>

#include "platform/core/window_message.h"

// The identifier of the tray icon's record and the message with which the
// shell reports mouse activity on it.
constexpr uint32_t TRAY_ICON_ID = 42;
constexpr uint32_t WM_TRAYICON = platform::WM_USER + 100;

// Which image the tray icon shows.
enum TPGTrayIconState { tsEnabled, tsDisabled, tsAnimated };

// What the entries of an animation name: icon resources built into the
// program (Qt resource names) or icon files.
enum TPGTrayIconAnimationOptions { aoIconsInExe, aoIconsAreFiles };

// Keys and mouse buttons held down while the mouse moves over the icon.
enum TShiftStateFlag {
  ssShift = 0x01,
  ssAlt = 0x02,
  ssCtrl = 0x04,
  ssLeft = 0x08,
  ssRight = 0x10,
  ssMiddle = 0x20,
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

using TMouseMoveEvent = std::function<void(QObject* sender, TShiftState shift, int x, int y)>;
using TPGTrayIconStateChangingEvent =
    std::function<void(QObject* sender, TPGTrayIconState& newState)>;
