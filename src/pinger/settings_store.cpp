#include "pinger/settings_store.h"

#include <QAction>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include "pinger/probe_results.h"
#include "platform/core/private_profile.h"
#include "platform/core/text_convert.h"
#include "platform/gui/application.h"
#include "platform/gui/message_box.h"

namespace {

using C = TPingerControls;

const TSettingsStore::TRow kRows[] = {
    {"Seconds Ping", 15, &C::trkInterval, nullptr},
    {"Timeout", 10, &C::trkTimeout, nullptr},
    {"Stop After", 0, &C::trkStopAfter, nullptr},
    {"Random", 0, nullptr, &C::Pingatrandomintervals1},
    {"Random Site", 0, nullptr, &C::Randomlychoosesite1},
    {"Start and Minimize", 0, nullptr, &C::Pingandminimizeonstartup1},
    {"Change on fail", 0, nullptr, &C::Onpingfailurechangesite1},
    {"Rough ping", 0, nullptr, &C::Roughpingingnonstop1},
    {"Rapid Recovery", 0, nullptr, &C::Rapidpingrecovery1},
    {"Animation", 1, nullptr, &C::Showanimation1},
    {"Top on failure", 1, nullptr, &C::Bringtotoponfailure1},
    {"Kill after 10 timeouts", 0, nullptr, &C::KillVimbleafter10timeous1},
    {"Track time stats", 1, nullptr, &C::Tracktimestats1},
    {"Diplay Rude Comments", 1, nullptr, &C::DisplayRudeComments},
    {"Notify", 0, nullptr, &C::Notifywhentheconnectiongoesdown1},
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

const TSettingsStore::TRow* TSettingsStore::Rows(int* count) {
  *count = static_cast<int>(std::size(kRows));
  return kRows;
}

void TSettingsStore::LoadSettings() {
  // The file is read and split once for all fifteen keys.
  const platform::TPrivateProfile profile(FileName());
  // A file that is there but cannot be read (no permission, a folder or a
  // pipe in its place) is said once, in the first panel; the defaults apply.
  if (!profile.Loaded()) {
    P.Results->AddNotice(QStringLiteral("Settings file ") + profile.Path() +
                         QStringLiteral(" cannot be read - using defaults"));
  }
  for (const TRow& row : kRows) {
    const QString text = profile.ReadString(Section(), QString::fromLatin1(row.Key), QString());
    const int32_t value = platform::ReadProfileInteger(text, row.Default);
    if (row.Slider != nullptr) {
      // Setting a position from the program runs no change handler; the
      // slider clamps the value into its range.
      QSlider* slider = P.C.*row.Slider;
      const QSignalBlocker block(slider);
      slider->setValue(value);
    } else {
      QAction* item = P.C.*row.Item;
      const QSignalBlocker block(item);
      item->setChecked(value != 0);
    }
    if (row.Slider == &C::trkStopAfter) {
      UpdateIntervalCaption();
      UpdateTimeoutCaption();
      UpdateStopAfterCaption();
      if (P.C.trkStopAfter->value() > 0) P.S.StopAfterCount = P.C.trkStopAfter->value();
    }
  }
  P.S.SettingsLoaded = true;
}

bool TSettingsStore::SaveSettings() {
  // All fifteen keys go into the file in one atomic replace: a failed save
  // leaves the file exactly as it was.
  platform::TPrivateProfile profile(FileName());
  for (const TRow& row : kRows) {
    const int value =
        row.Slider != nullptr ? (P.C.*row.Slider)->value() : ((P.C.*row.Item)->isChecked() ? 1 : 0);
    profile.WriteString(Section(), QString::fromLatin1(row.Key), QString::number(value));
  }
  if (profile.UpdateFile()) return true;
  const QString title = platform::Application() ? platform::Application()->Title() : QString();
  platform::MessageBox(P.C.Form, QStringLiteral("Unable to write to ") + profile.Path(), title,
                       platform::TMsgIcon::Error);
  return false;
}

namespace {
void ShowCaption(QLabel* label, const char* prefix, int value, const char* suffix) {
  label->setText(QString::fromLatin1(prefix) + QString::number(value) +
                 QString::fromLatin1(suffix));
}
}  // namespace

void TSettingsStore::UpdateIntervalCaption() {
  ShowCaption(P.C.lblInterval, "Ping Interval: ", P.C.trkInterval->value(), " seconds");
}

void TSettingsStore::UpdateTimeoutCaption() {
  ShowCaption(P.C.lblTimeout, "Timeout: ", P.C.trkTimeout->value(), " seconds");
}

void TSettingsStore::UpdateStopAfterCaption() {
  ShowCaption(P.C.lblStopAfter, "Stop after: ", P.C.trkStopAfter->value(), " pings");
}

void TSettingsStore::trkIntervalChange() {
  UpdateIntervalCaption();
  // A running countdown goes on against the new length at once.
  P.S.IntervalSeconds = P.C.trkInterval->value();
}

void TSettingsStore::trkTimeoutChange() {
  UpdateTimeoutCaption();
}

void TSettingsStore::trkStopAfterChange() {
  UpdateStopAfterCaption();
  P.S.StopAfterCount = P.C.trkStopAfter->value();
}
