#include "pinger/settings_store.h"

#include <algorithm>

#include "pinger/ping_model.h"
#include "platform/core/private_profile.h"
#include "platform/core/text_convert.h"

namespace {

using S = TSetting;

// Key, default, range, value before the file is read.
const TSettingRow kRows[kSettingCount] = {
    {S::Interval, "Seconds Ping", 15, 5, 500, 5},
    {S::Timeout, "Timeout", 10, 0, 500, 30},
    {S::StopAfter, "Stop After", 0, 0, 1000, 10},
    {S::RandomInterval, "Random", 0, 0, 1, 0},
    {S::RandomSite, "Random Site", 0, 0, 1, 0},
    {S::StartMinimized, "Start and Minimize", 0, 0, 1, 0},
    {S::ChangeSiteOnFailure, "Change on fail", 0, 0, 1, 0},
    {S::RoughPinging, "Rough ping", 0, 0, 1, 0},
    {S::RapidRecovery, "Rapid Recovery", 0, 0, 1, 0},
    {S::Animation, "Animation", 1, 0, 1, 0},
    {S::BringToTop, "Top on failure", 1, 0, 1, 0},
    {S::KillAfterTenErrors, "Kill after 10 timeouts", 0, 0, 1, 0},
    {S::TimeStats, "Track time stats", 1, 0, 1, 0},
    // The key's spelling is part of the file format.
    {S::RudeComments, "Diplay Rude Comments", 1, 0, 1, 0},
    {S::Notify, "Notify", 0, 0, 1, 0},
    {S::Https, "HTTPS", 0, 0, 1, 0},
    {S::HistoryDays, "History Days", 365, 0, 3650, 365},
};

}  // namespace

const QString& TSettingsStore::FileName() {
  static const QString name = QStringLiteral("BRIX.INI");
  return name;
}

const QString& TSettingsStore::Section() {
  static const QString section = QStringLiteral("Pinger");
  return section;
}

const TSettingRow& TSettingsStore::Row(TSetting id) {
  return kRows[static_cast<int>(id)];
}

const TSettingRow (&TSettingsStore::Rows())[kSettingCount] {
  return kRows;
}

void TSettingsStore::LoadSettings() {
  // The file is read and split once for all seventeen keys.
  const platform::TPrivateProfile profile(FileName());
  // A file that is there but cannot be read (no permission, a folder or a
  // pipe in its place) is said once, in the first panel; the defaults apply.
  // One too large to read is not written either: the save at exit would
  // rewrite all of it.
  saveRefused_ = profile.TooLarge();
  if (profile.TooLarge()) {
    M.AddNotice(QStringLiteral("Settings file ") + profile.Path() +
                QStringLiteral(" is larger than 1 MiB - using defaults, not saving"));
  } else if (!profile.Loaded()) {
    M.AddNotice(QStringLiteral("Settings file ") + profile.Path() +
                QStringLiteral(" cannot be read - using defaults"));
  }
  for (const TSettingRow& row : kRows) {
    const QString text = profile.ReadString(Section(), QString::fromLatin1(row.Key), QString());
    const int32_t value = platform::ReadProfileInteger(text, row.Default);
    // A value read from the file runs no change handler; a slider's is
    // clamped into its range, a check mark is set by anything but 0.
    M.StoreSetting(row.Id,
                   row.IsCheckMark() ? (value != 0 ? 1 : 0) : std::clamp(value, row.Min, row.Max));
    if (row.Id == S::StopAfter) {
      UpdateCaption(S::Interval);
      UpdateCaption(S::Timeout);
      UpdateCaption(S::StopAfter);
      if (M.Setting(S::StopAfter) > 0) M.S.StopAfterCount = M.Setting(S::StopAfter);
    }
  }
  M.S.SettingsLoaded = true;
}

bool TSettingsStore::SaveSettings(QString* errorText) {
  if (saveRefused_) return true;
  platform::TPrivateProfile profile(FileName());
  for (const TSettingRow& row : kRows) {
    profile.WriteString(Section(), QString::fromLatin1(row.Key),
                        QString::number(M.Setting(row.Id)));
  }
  if (profile.UpdateFile()) return true;
  if (errorText != nullptr) *errorText = QStringLiteral("Unable to write to ") + profile.Path();
  return false;
}

QString TSettingsStore::CaptionText(TSetting id, int value) {
  const QString number = QString::number(value);
  switch (id) {
    case S::Interval:
      return QStringLiteral("Ping Interval: ") + number + QStringLiteral(" seconds");
    case S::Timeout:
      return QStringLiteral("Timeout: ") + number + QStringLiteral(" seconds");
    case S::StopAfter:
      return QStringLiteral("Stop after: ") + number + QStringLiteral(" pings");
    default:
      return QString();
  }
}

void TSettingsStore::UpdateCaption(TSetting id) {
  M.ShowCaption(id, CaptionText(id, M.Setting(id)));
}

void TSettingsStore::SettingChanged(TSetting id) {
  switch (id) {
    case S::Interval:
      UpdateCaption(id);
      // A running countdown goes on against the new length at once.
      M.S.IntervalSeconds = M.Setting(id);
      break;
    case S::Timeout:
      UpdateCaption(id);
      break;
    case S::StopAfter:
      UpdateCaption(id);
      M.S.StopAfterCount = M.Setting(id);
      break;
    default:
      break;
  }
}
