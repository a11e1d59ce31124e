#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <functional>

#include "form_fixture.h"
#include "pinger/settings_store.h"
#include "platform/core/private_profile.h"
#include "platform/core/private_profile_test_hooks.h"
#include "widgets/status_bar.h"

namespace {

using testsupport::TFormTest;

class SettingsTest : public TFormTest {
 protected:
  void WriteIni(const QByteArray& text) { WriteFile("BRIX.INI", text); }

  QString Stored(const char* key) {
    return platform::GetPrivateProfileString("Pinger", key, "<absent>", Path("BRIX.INI"));
  }

  // The values as the controls hold them, in file order; a setting with no
  // control in the window is left out.
  QList<int> ControlValues() {
    QList<int> values;
    for (const TSettingRow& row : TSettingsStore::Rows()) {
      if (QSlider* slider = Form().SliderOf(row.Id)) {
        values << slider->value();
      } else if (QAction* action = Form().ActionOf(row.Id)) {
        values << (action->isChecked() ? 1 : 0);
      }
    }
    return values;
  }
};

TEST_F(SettingsTest, WithoutAFileTheDefaultsApplyAndExitWritesAllKeys) {
  MakeForm();
  EXPECT_EQ(ControlValues(), (QList<int>{15, 10, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0}));
  EXPECT_EQ(W().intervalCaption->text(), "Ping Interval: 15 seconds");
  EXPECT_EQ(W().timeoutCaption->text(), "Timeout: 10 seconds");
  EXPECT_EQ(W().stopAfterCaption->text(), "Stop after: 0 pings");
  form_.reset();
  EXPECT_EQ(QString::fromLatin1(ReadFile("BRIX.INI")).remove('\r'),
            "[Pinger]\nSeconds Ping=15\nTimeout=10\nStop After=0\nRandom=0\nRandom Site=0\n"
            "Start and Minimize=0\nChange on fail=0\nRough ping=0\nRapid Recovery=0\n"
            "Animation=1\nTop on failure=1\nKill after 10 timeouts=0\nTrack time stats=1\n"
            "Diplay Rude Comments=1\nNotify=0\nHTTPS=0\nHistory Days=365\n");
}

// Start-up reads the file once for all seventeen keys, not once per key.
TEST_F(SettingsTest, LoadingReadsTheFileOnce) {
  WriteIni("[Pinger]\nSeconds Ping=40\nDiplay Rude Comments=0\n");
  MakeForm(false);
  const int before = platform::PrivateProfileFileReads();
  M().Settings().LoadSettings();
  EXPECT_EQ(platform::PrivateProfileFileReads() - before, 1);
  EXPECT_EQ(W().intervalSlider->value(), 40);
  EXPECT_FALSE(W().rudeCommentsAction->isChecked());
}

TEST_F(SettingsTest, ValuesAreReadByTheIntegerRulesAndClampedBySliders) {
  struct TCase {
    const char* Key;
    const char* Value;
    int Expected;  // the control's value after loading
    int Index;     // place of the key in file order
  } cases[] = {
      {"Seconds Ping", "2", 5, 0},     {"Seconds Ping", "0x1E", 30, 0},
      {"Seconds Ping", "$1E", 30, 0},  {"Seconds Ping", "30s", 15, 0},
      {"Seconds Ping", "  40", 40, 0}, {"Seconds Ping", "99999999999", 15, 0},
      {"Stop After", "5000", 1000, 2}, {"Timeout", "-5", 0, 1},
      {"Random", "yes", 0, 3},         {"Animation", "yes", 1, 9},
      {"Random", "2", 1, 3},           {"Random", "-1", 1, 3},
      {"Animation", "0", 0, 9},        {"Timeout", "", 10, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
    WriteIni(QByteArray("[Pinger]\r\n") + c.Key + "=" + c.Value + "\r\n");
    MakeForm();
    EXPECT_EQ(ControlValues().at(c.Index), c.Expected);
    form_.reset();
    EXPECT_EQ(Stored(c.Key), QString::number(c.Expected));
  }
}

TEST_F(SettingsTest, NamesMatchWithoutCaseAndForeignTextIsKeptByteForByte) {
  const QByteArray before =
      "; my notes\r\n[Other]\r\nSeconds Ping=77\r\nodd line without equals\r\n\r\n"
      "[pinger]\r\nseconds ping=45\r\nMy Own Key=keep me\r\nRANDOM=1\r\n[Last]\r\nx=1\r\n";
  WriteIni(before);
  MakeForm();
  EXPECT_EQ(W().intervalSlider->value(), 45);
  EXPECT_TRUE(W().randomIntervalAction->isChecked());
  EXPECT_FALSE(W().intervalSlider->isEnabled());
  form_.reset();
  const QByteArray after = ReadFile("BRIX.INI");
  EXPECT_TRUE(
      after.startsWith("; my notes\r\n[Other]\r\nSeconds Ping=77\r\nodd line without "
                       "equals\r\n\r\n[pinger]\r\n"))
      << after.constData();
  EXPECT_TRUE(after.contains("My Own Key=keep me\r\n"));
  EXPECT_TRUE(after.endsWith("[Last]\r\nx=1\r\n")) << after.constData();
  EXPECT_EQ(Stored("Seconds Ping"), "45");
  EXPECT_EQ(Stored("Diplay Rude Comments"), "1");
}

// "Notify when the connection goes down" goes to and from BRIX.INI as
// "Notify", "Ping over HTTPS" as "HTTPS", by the same rules as the other
// check marks.
TEST_F(SettingsTest, NotifyAndHttpsMakeTheRoundTripThroughTheFile) {
  struct TCase {
    const char* Value;
    bool Checked;       // after loading
    bool ToggleAtRun;   // the user flips the item before exit
    const char* Saved;  // what exit writes
  } cases[] = {
      {"1", true, false, "1"}, {"0", false, false, "0"}, {"yes", false, false, "0"},
      {"2", true, false, "1"}, {"0", false, true, "1"},  {"1", true, true, "0"},
  };
  const struct {
    const char* Key;
    QAction* TfrmPing::TControls::*Action;
  } items[] = {{"Notify", &TfrmPing::TControls::notifyAction},
               {"HTTPS", &TfrmPing::TControls::httpsAction}};
  for (const auto& item : items) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(item.Key) + "=" + c.Value + (c.ToggleAtRun ? " toggled" : ""));
      WriteIni(QByteArray("[Pinger]\r\nSeconds Ping=20\r\n") + item.Key + "=" + c.Value + "\r\n");
      MakeForm();
      QAction* action = W().*item.Action;
      EXPECT_EQ(action->isChecked(), c.Checked);
      EXPECT_EQ(W().intervalSlider->value(), 20);
      if (c.ToggleAtRun) action->trigger();
      form_.reset();
      EXPECT_EQ(Stored(item.Key), c.Saved);
    }
  }
}

// "History Days" has no control: it is read, clamped into 0..3650 and
// written back as it is.
TEST_F(SettingsTest, HistoryDaysIsClampedAndKept) {
  const struct {
    const char* Value;
    int Expected;
  } cases[] = {{"30", 30}, {"0", 0}, {"5000", 3650}, {"-1", 0}, {"", 365}, {"x", 365}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    WriteIni(QByteArray("[Pinger]\r\nHistory Days=") + c.Value + "\r\n");
    MakeForm();
    EXPECT_EQ(M().Setting(TSetting::HistoryDays), c.Expected);
    form_.reset();
    EXPECT_EQ(Stored("History Days"), QString::number(c.Expected));
  }
}

TEST_F(SettingsTest, ChangesReachTheFileOnlyAtExit) {
  MakeForm();
  W().stopAfterSlider->setValue(7);
  W().rapidRecoveryAction->trigger();
  EXPECT_TRUE(W().rapidRecoveryAction->isChecked());
  EXPECT_EQ(W().stopAfterCaption->text(), "Stop after: 7 pings");
  EXPECT_EQ(M().S.StopAfterCount, 7);
  EXPECT_FALSE(QFile::exists(Path("BRIX.INI")));
  form_.reset();
  EXPECT_EQ(Stored("Stop After"), "7");
  EXPECT_EQ(Stored("Rapid Recovery"), "1");
}

TEST_F(SettingsTest, AWindowClosedBeforeLoadingSavesNothing) {
  WriteIni("[Pinger]\r\nSeconds Ping=99\r\n");
  MakeForm(/*startUp=*/false);
  form_.reset();
  EXPECT_EQ(ReadFile("BRIX.INI"), QByteArray("[Pinger]\r\nSeconds Ping=99\r\n"));
}

TEST_F(SettingsTest, AFailedSaveSaysSoAndWritesNothing) {
  MakeForm();
  // A "Windows directory" below a plain file cannot be created, even by root.
  WriteFile("plain", "x");
  qputenv("WINDIR", Path("plain/sub").toUtf8());
  EXPECT_FALSE(Form().Menu().SaveSettings());
  ASSERT_EQ(testsupport::ShownBoxes().size(), 1u);
  EXPECT_EQ(testsupport::ShownBoxes()[0].Text, "Unable to write to " + Path("plain/sub/BRIX.INI"));
  EXPECT_EQ(testsupport::ShownBoxes()[0].Icon, platform::TMsgIcon::Error);
  qputenv("WINDIR", dir_.path().toUtf8());
}

// A BRIX.INI that is there but cannot be read: start-up goes on at once with
// the defaults (no wait on a pipe) and says so in the first panel, after the
// notice of the site list; the unreadable file is left as it is.
TEST_F(SettingsTest, AnUnreadableFileIsSaidInTheFirstPanelAndTheDefaultsApply) {
  const struct {
    const char* Name;
    std::function<bool(const QString&)> Make;
    bool StopsRoot;
  } kRows[] = {
      {"a folder", [](const QString& path) { return QDir().mkdir(path); }, true},
      {"a pipe",
       [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
       true},
      {"a file without read permission",
       [](const QString& path) {
         QFile file(path);
         return file.open(QIODevice::WriteOnly) && file.write("[Pinger]\nSeconds Ping=99\n") > 0 &&
                ::chmod(QFile::encodeName(path).constData(), 0200) == 0;
       },
       false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.Name);
    if (!row.StopsRoot && ::geteuid() == 0) continue;  // root reads it anyway
    const QString ini = Path("BRIX.INI");
    ASSERT_TRUE(row.Make(ini));
    struct stat before = {}, after = {};
    ASSERT_EQ(::lstat(QFile::encodeName(ini).constData(), &before), 0);
    WriteFile("SITES.TXT", "");  // a site list notice is already there
    MakeForm();
    EXPECT_EQ(W().statusBar->PanelText(0),
              "SITES.TXT holds no sites - using the built-in list - Settings file " + ini +
                  " cannot be read - using defaults");
    EXPECT_EQ(ControlValues(), (QList<int>{15, 10, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0}));
    form_.reset();  // the save at exit fails and leaves it alone
    ASSERT_EQ(::lstat(QFile::encodeName(ini).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    QFile::remove(ini);
    QDir().rmdir(ini);
  }
}

// A BRIX.INI over 1 MiB is neither read nor written: the defaults apply, the
// first panel says so after the other notices, and the exit leaves the file
// exactly as it was, without an error box.
TEST_F(SettingsTest, AFileOverOneMebibyteIsNeitherReadNorSaved) {
  const QByteArray bytes = "[Pinger]\r\nTimeout=4\r\n" + QByteArray("a=1\r\n").repeated(420'000);
  WriteIni(bytes);
  WriteFile("SITES.TXT", "");
  MakeForm();
  EXPECT_EQ(W().statusBar->PanelText(0),
            "SITES.TXT holds no sites - using the built-in list - Settings file " +
                Path("BRIX.INI") + " is larger than 1 MiB - using defaults, not saving");
  EXPECT_EQ(ControlValues(), (QList<int>{15, 10, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0}));
  W().timeoutSlider->setValue(20);
  EXPECT_TRUE(M().SaveSettings());
  form_.reset();
  EXPECT_TRUE(ReadFile("BRIX.INI") == bytes);
  EXPECT_TRUE(testsupport::ShownBoxes().empty());
}

}  // namespace
