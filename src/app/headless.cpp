#include "app/headless.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <cstdio>

#include "app/exit_signals.h"
#include "app/history_file.h"
#include "pinger/ping_model.h"
#include "platform/core/random.h"

namespace {

// Writes one line and flushes it, so that a pipe or a journal sees it at
// once.
void WriteLine(FILE* stream, const QString& text) {
  const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

// One stamped line on standard output.
void Print(const QString& text) {
  const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  WriteLine(stdout, now + QLatin1Char(' ') + text);
}

// The run and its ending: counts the finished pings and decides the exit
// status.
class THeadlessRun {
 public:
  THeadlessRun(TPingModel& model, int count) : model_(model), count_(count) {
    QObject::connect(&model, &TPingModel::logLine, [](const QString& line) { Print(line); });
    QObject::connect(&model, &TPingModel::noticeRequested,
                     [](const QString& summary, const QString& body) {
                       Print(body.isEmpty() ? summary : summary + QStringLiteral(" - ") + body);
                     });
    QObject::connect(&model, &TPingModel::pingEnded, [this](TPingOutcome outcome) {
      Print(QStringLiteral("Status: ") + model_.PanelText(0) + QStringLiteral(" | ") +
            model_.PanelText(1));
      ++finished_;
      if (outcome == TPingOutcome::Success) succeeded_ = true;
      // Stop After ends the run in the ping that reached it, as in the
      // window, and so the program.
      if (model_.RunState() == TPingModel::TRunState::Stopped) Finish(0);
      if (count_ > 0 && finished_ >= count_) Finish(succeeded_ ? 0 : 1);
    });
    QObject::connect(&model, &TPingModel::exitRequested, [this](TPingModel::TExitReason reason) {
      Finish(reason == TPingModel::TExitReason::TooManyErrors ? 1 : 0);
    });
  }

  void Start() {
    model_.LoadForStartUp();
    // What the window would say in its first panel at start-up (a site list
    // or settings file that cannot be read, an unusable proxy).
    if (!model_.PanelText(0).isEmpty())
      WriteLine(stderr, QStringLiteral("vimble: ") + model_.PanelText(0));
    if (!finished_ && !model_.RunActive()) model_.Start();
  }

  // Ends the run (a ping under way is cancelled) and the program; the first
  // reason to end decides the status.
  void Finish(int status) {
    if (finishedRun_) return;
    finishedRun_ = true;
    if (!model_.S.Exiting) model_.StopForExit();
    QCoreApplication::exit(status);
  }

 private:
  TPingModel& model_;
  const int count_;
  int finished_ = 0;
  bool succeeded_ = false;
  bool finishedRun_ = false;
};

}  // namespace

int RunHeadless(int argc, char** argv, int count) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Internet Vimble"));
  platform::Randomize();

  TPingModel model;
  model.SetShowsPictures(false);
  // What the history file says after the start-up (which prints the first
  // panel's notices) goes to standard error at once.
  bool started = false;
  THistoryFile historyFile(model, [&started](const QString& text) {
    if (started) WriteLine(stderr, QStringLiteral("vimble: ") + text);
  });
  THeadlessRun run(model, count);
  // A signal ends the run at once; a run ended on request is no failure.
  const TExitSignals exitSignals([&run] { run.Finish(0); });
  // From inside the event loop, so that an end within the first ping reaches
  // the loop.
  QTimer::singleShot(0, &app, [&run, &started] {
    run.Start();
    started = true;
  });
  return QCoreApplication::exec();
}
