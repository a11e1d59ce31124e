#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "app/form_fixture.h"
#include "pinger/history_recorder.h"
#include "platform/gui/desktop_notification.h"
#include "platform/gui/shell_notify_icon.h"
#include "support/desktop_session.h"
#include "support/fake_desktop.h"

namespace {

// A notification server of the test's own on its private bus: it keeps
// every notice it is handed (and answers after AnswerAfterMs), and every
// notice it is asked to close.
class TNotificationStandIn : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct TReceived {
    QString AppName;
    QString Icon;
    QString Summary;
    QString Body;
    QVariantMap Hints;
  };
  std::vector<TReceived> Received;
  std::vector<uint> Closed;
  int AnswerAfterMs = 0;

 public slots:
  uint Notify(const QString& appName, uint /*replacesId*/, const QString& icon,
              const QString& summary, const QString& body, const QStringList& /*actions*/,
              const QVariantMap& hints, int /*timeout*/) {
    Received.push_back({appName, icon, summary, body, hints});
    const uint id = static_cast<uint>(Received.size());
    if (AnswerAfterMs > 0) {
      setDelayedReply(true);
      QTimer::singleShot(AnswerAfterMs, this, [call = message(), bus = connection(), id] {
        bus.send(call.createReply(id));
      });
    }
    return id;
  }
  void CloseNotification(uint id) { Closed.push_back(id); }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return done();
}

TPingRecord Ping(qint64 atMs, TPingOutcome outcome, const char* error = "") {
  TPingRecord r;
  r.TimeMs = atMs;
  r.Outcome = outcome;
  r.Site = QStringLiteral("a.example");
  r.Error = QString::fromUtf8(error);
  return r;
}

class NotificationBusTest : public testsupport::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    session_ = std::make_unique<traybus::TDesktopSession>();
    if (!session_->Problem().isEmpty())
      GTEST_SKIP() << "no private session bus: " << session_->Problem().toStdString();
    platform::SetNotificationBusForTest(session_->BusAddress());
    platform::ClearShellBalloonsForTest();
  }

  void TearDown() override {
    platform::SetNotificationBusForTest(QString());
    platform::SetNotificationDeadlineForTest(0);
    if (server_) {
      QDBusConnection bus(serverBusName_);
      bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
      bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
      QDBusConnection::disconnectFromBus(serverBusName_);
      server_.reset();
    }
    TFormTest::TearDown();
    session_.reset();
  }

  // Puts the stand-in on the bus as the desktop's notification service.
  void StartServer() {
    serverBusName_ = QStringLiteral("notification stand-in ") + session_->BusAddress();
    QDBusConnection bus = QDBusConnection::connectToBus(session_->BusAddress(), serverBusName_);
    ASSERT_TRUE(bus.isConnected());
    server_ = std::make_unique<TNotificationStandIn>();
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server_.get(),
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
  }

  void Feed(const std::vector<TPingRecord>& pings) {
    for (const TPingRecord& p : pings) M().Recorder().Record(p);
  }

  // Opens the window with notices on and feeds it three failures in a row;
  // returns the time of the first.
  qint64 LoseTheConnectionWithNoticesOn() {
    MakeForm();
    W().notifyAction->setChecked(true);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    Feed({Ping(t0, TPingOutcome::Failure, "Operation timed out"),
          Ping(t0 + 1000, TPingOutcome::Failure, "Operation timed out"),
          Ping(t0 + 2000, TPingOutcome::Failure, "Operation timed out")});
    return t0;
  }

  std::unique_ptr<traybus::TDesktopSession> session_;
  std::unique_ptr<TNotificationStandIn> server_;
  QString serverBusName_;
};

TEST_F(NotificationBusTest, LostAndBackReachTheDesktopOnlyWhenOn) {
  StartServer();
  MakeForm();
  const qint64 t0 = QDateTime::currentMSecsSinceEpoch();

  // Off (the default): a whole outage passes without a word.
  ASSERT_FALSE(W().notifyAction->isChecked());
  Feed({Ping(t0, TPingOutcome::Failure, "Operation timed out"),
        Ping(t0 + 30000, TPingOutcome::Failure, "Operation timed out"),
        Ping(t0 + 60000, TPingOutcome::Failure, "Operation timed out"),
        Ping(t0 + 90000, TPingOutcome::Success)});

  // On: the next outage is announced once, and its end.
  W().notifyAction->trigger();
  ASSERT_TRUE(W().notifyAction->isChecked());
  const qint64 t1 = t0 + 120000;
  Feed({Ping(t1, TPingOutcome::Failure, "Host not found"),
        Ping(t1 + 30000, TPingOutcome::Failure, "[10061] Connection refused"),
        Ping(t1 + 60000, TPingOutcome::Failure, "Operation timed out")});
  ASSERT_TRUE(WaitFor([&] { return server_->Received.size() >= 1; }, 5000));
  Feed({Ping(t1 + 90000, TPingOutcome::Failure, "Operation timed out"),
        Ping(t1 + 7 * 60000 + 5000, TPingOutcome::Success)});
  ASSERT_TRUE(WaitFor([&] { return server_->Received.size() >= 2; }, 5000));
  // Nothing more is on its way.
  WaitFor([] { return false; }, 300);

  // The off outage came first on the same connection: had it sent anything,
  // that would be the first notice here.
  ASSERT_EQ(server_->Received.size(), 2u);
  EXPECT_EQ(server_->Received[0].Summary, "Internet connection lost");
  EXPECT_EQ(server_->Received[0].Body, "Last error: Operation timed out");
  EXPECT_EQ(server_->Received[1].Summary, "Internet connection back after 7 min");
  for (const auto& r : server_->Received) {
    EXPECT_EQ(r.AppName, "Internet Vimble");
    EXPECT_EQ(r.Hints.value("desktop-entry").toString(), "org.internetvimble.Vimble");
  }
  // Never a box, and no balloon while the desktop takes the notices.
  EXPECT_TRUE(testsupport::ShownBoxes().empty());
  EXPECT_TRUE(platform::ShellBalloonsForTest().empty());
}

TEST_F(NotificationBusTest, AServiceThatAnswersAfterTheDeadlineDoesNotShowTheNoticeTwice) {
  platform::SetNotificationDeadlineForTest(200);
  StartServer();
  server_->AnswerAfterMs = 700;
  LoseTheConnectionWithNoticesOn();
  // The deadline passes: the tray says it instead ...
  ASSERT_TRUE(WaitFor([] { return !platform::ShellBalloonsForTest().empty(); }, 3000));
  ASSERT_EQ(server_->Received.size(), 1u);
  // ... and the desktop's late notice is taken back as soon as it is known.
  ASSERT_TRUE(WaitFor([&] { return !server_->Closed.empty(); }, 3000));
  EXPECT_EQ(server_->Closed, std::vector<uint>{1u});
  EXPECT_EQ(platform::ShellBalloonsForTest().size(), 1u);
  EXPECT_EQ(platform::ShellBalloonsForTest()[0].Title, "Internet connection lost");
}

TEST_F(NotificationBusTest, WithoutANotificationServiceTheTrayBalloonSaysIt) {
  const qint64 t0 = LoseTheConnectionWithNoticesOn();
  ASSERT_TRUE(WaitFor([] { return !platform::ShellBalloonsForTest().empty(); }, 5000));
  Feed({Ping(t0 + 47000, TPingOutcome::Success)});
  ASSERT_TRUE(WaitFor([] { return platform::ShellBalloonsForTest().size() >= 2; }, 5000));
  const auto& balloons = platform::ShellBalloonsForTest();
  EXPECT_EQ(balloons[0].Title, "Internet connection lost");
  EXPECT_EQ(balloons[0].Text, "Last error: Operation timed out");
  EXPECT_EQ(balloons[1].Title, "Internet connection back after 47 s");
  EXPECT_TRUE(testsupport::ShownBoxes().empty());
}

}  // namespace

#include "notification_bus_test.moc"
