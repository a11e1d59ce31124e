#pragma once

#include <QString>
#include <cstdint>

class TPingModel;

// The seventeen stored settings, in the order they are read and written.
enum class TSetting : int {
  Interval,
  Timeout,
  StopAfter,
  RandomInterval,
  RandomSite,
  StartMinimized,
  ChangeSiteOnFailure,
  RoughPinging,
  RapidRecovery,
  Animation,
  BringToTop,
  KillAfterTenErrors,
  TimeStats,
  RudeComments,
  Notify,
  Https,
  // How many days of pings the history file keeps (0: no file at all). It
  // has no control in the window: it is set in the file.
  HistoryDays,
};
constexpr int kSettingCount = 17;

// One row per stored value: its key in the file, its default when the file
// does not say, its range (a check mark is 0 or 1) and the value it has
// before the file is read (what a new window shows).
struct TSettingRow {
  TSetting Id;
  const char* Key;
  int Default;
  int Min;
  int Max;
  int Initial;

  // A check mark is 0 or 1; the others have a range (a slider, where the
  // window has one).
  bool IsCheckMark() const { return Min == 0 && Max == 1; }
};

// The seventeen settings in BRIX.INI, section "Pinger": read once at start-up,
// written once at exit. The model holds the live values.
class TSettingsStore {
 public:
  explicit TSettingsStore(TPingModel& model) : M(model) {}

  static const QString& FileName();
  static const QString& Section();
  static const TSettingRow& Row(TSetting id);
  static const TSettingRow (&Rows())[kSettingCount];

  void LoadSettings();
  // Writes all seventeen keys in one atomic replace; false (and errorText set)
  // when the file could not be written, which leaves it as it was. A file
  // found too large at loading is left alone: nothing is written, and that is
  // no failure (the first panel said so at start-up).
  bool SaveSettings(QString* errorText = nullptr);

  // The caption a slider's value shows ("Ping Interval: 15 seconds").
  static QString CaptionText(TSetting id, int value);

  // A user's change of a value: its caption and the run follow at once.
  void SettingChanged(TSetting id);

 private:
  void UpdateCaption(TSetting id);

  TPingModel& M;
  bool saveRefused_ = false;
};
