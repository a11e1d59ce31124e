// Where SITES.TXT is looked for: beside the program, else beside BRIX.INI.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "pinger/site_list.h"
#include "platform/core/paths.h"
#include "platform/core/paths_test_hooks.h"

namespace {

// Sets up a temporary tree: bin stands for the program's folder, and settings for the folder
// WINDIR is pointed at, which the cases below show is the second place looked in.
class SiteFilePlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkpath("bin"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath("settings"));
    platform::SetProgramDirectory(Program());
    oldWindir_ = qgetenv("WINDIR");
    qputenv("WINDIR", Settings().toUtf8());
  }
  // Undoes both overrides: an empty string clears the program folder set in SetUp, and WINDIR gets
  // back the bytes saved there.
  void TearDown() override {
    platform::SetProgramDirectory(QString());
    qputenv("WINDIR", oldWindir_);
  }

  QString Program() const { return dir_.filePath("bin"); }
  QString Settings() const { return dir_.filePath("settings"); }

  // The file gets one site line; for the lookup only its name and folder count.
  static void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("www.example.com\n");
  }

  QTemporaryDir dir_;
  QByteArray oldWindir_;
};

TEST_F(SiteFilePlaceTest, ProgramFolderFirstThenTheSettingsFolder) {
  struct TCase {
    const char* Name;
    const char* InProgram;   // file name beside the program, or nullptr
    const char* InSettings;  // file name beside BRIX.INI, or nullptr
    const char* Expected;    // "bin/..." or "settings/..."
  };
  const TCase cases[] = {
      {"beside the program only", "SITES.TXT", nullptr, "bin/SITES.TXT"},
      {"beside the settings only", nullptr, "SITES.TXT", "settings/SITES.TXT"},
      {"both: the program's wins", "SITES.TXT", "SITES.TXT", "bin/SITES.TXT"},
      {"other letter case beside the settings", nullptr, "sites.txt", "settings/sites.txt"},
      {"other letter case beside the program wins", "Sites.Txt", "SITES.TXT", "bin/Sites.Txt"},
      {"neither: the missing file beside the program", nullptr, nullptr, "bin/SITES.TXT"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both folders are emptied before each case, so a file left by the previous row cannot decide
    // the lookup.
    for (const QString& folder : {Program(), Settings()}) {
      for (const QString& name : QDir(folder).entryList(QDir::Files)) QDir(folder).remove(name);
    }
    if (c.InProgram != nullptr) Touch(QDir(Program()).filePath(c.InProgram));
    if (c.InSettings != nullptr) Touch(QDir(Settings()).filePath(c.InSettings));
    // The path comes back with the letter case found on disk, as "bin/Sites.Txt" shows, and with
    // no file at all it still names SITES.TXT beside the program.
    EXPECT_EQ(TSiteList::SiteFilePath(), dir_.filePath(c.Expected));
  }
}

}  // namespace
