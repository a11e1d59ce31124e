#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/message_pump.h"
#include "platform/core/window_message.h"
#include "platform/gui/application.h"
#include "platform/gui/desktop.h"
#include "platform/gui/shell_notify_icon.h"
#include "support/fake_desktop.h"
#include "tray/tray_icon.h"

namespace traytest {

// Records the window messages that reach an object, without taking them away
// from it.
class TMessageSpy : public QObject {
 public:
  struct TMessage {
    uint32_t Msg;
    uintptr_t WParam;
    intptr_t LParam;
    bool operator==(const TMessage&) const = default;
  };

  explicit TMessageSpy(QObject* target) { target->installEventFilter(this); }

  std::vector<TMessage> Messages;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == platform::TWindowMessage::EventType()) {
      auto* m = static_cast<platform::TWindowMessage*>(event);
      Messages.push_back({m->Msg, m->WParam, m->LParam});
    }
    return false;
  }
};

// A one-colour icon, so that a test can tell images apart by their colour.
inline QIcon ColourIcon(const QColor& colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

inline QColor ColourOf(const QIcon& icon) {
  if (icon.isNull()) return QColor();
  return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

// The shell calls with the given message, in order.
inline std::vector<platform::TShellCall> CallsOf(uint32_t message) {
  std::vector<platform::TShellCall> calls;
  for (const auto& call : platform::ShellCallsForTest()) {
    if (call.Message == message) calls.push_back(call);
  }
  return calls;
}

// Runs the message loop until the condition holds or two seconds pass.
inline bool WaitFor(const std::function<bool()>& condition) {
  QDeadlineTimer deadline(2000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::sendPostedEvents();
    if (condition()) break;
    platform::WaitMessage();
  }
  return true;
}

// An owner form with one tray icon on it, and every global hook the tray
// touches put back afterwards.
class TrayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearShellCallsForTest();
    platform::SetSystemTrayAvailableHook([] { return true; });
    testsupport::ShownBoxes().clear();
    form = std::make_unique<QWidget>();
    tray = new TPGTrayIcon95(form.get());
  }

  void TearDown() override {
    form.reset();
    platform::SetSystemTrayAvailableHook({});
    platform::SetDoubleClickTimeHook({});
    SetTrayPopupHook({});
    ResetNoTrayNoticeForTest();
    platform::ProcessMessages();
    platform::ClearShellCallsForTest();
  }

  // Plays what the shell reports: WM_TRAYICON with a mouse message.
  void Post(uint32_t mouseMessage) {
    QCoreApplication::postEvent(tray->MsgWindow(),
                                new platform::TWindowMessage(WM_TRAYICON, TRAY_ICON_ID,
                                                             static_cast<intptr_t>(mouseMessage)));
  }

  std::unique_ptr<QWidget> form;
  TPGTrayIcon95* tray = nullptr;  // owned by form
};

}  // namespace traytest
