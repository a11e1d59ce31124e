// What the history file has to say reaches the window's first panel at
// start-up, beside the other start-up notices, before any ping.
#include <QDir>
#include <QRegularExpression>

#include "form_fixture.h"
#include "widgets/status_bar.h"

namespace {

class HistoryFileNoticeTest : public testsupport::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    saved_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", Path("state").toUtf8());
    ASSERT_TRUE(QDir().mkpath(Folder()));
  }
  void TearDown() override {
    TFormTest::TearDown();
    qputenv("XDG_STATE_HOME", saved_);
  }

  QString Folder() const { return Path("state/vimble"); }
  QString File() const { return Folder() + "/history.sqlite"; }

  QByteArray saved_;
};

TEST_F(HistoryFileNoticeTest, TheFirstPanelSaysWhatTheFileHasToSay) {
  const struct {
    const char* Name;
    std::function<bool(const QString& file)> Make;
    QString Pattern;  // the whole first panel
  } cases[] = {
      {"damaged",
       [](const QString& file) {
         QFile f(file);
         return f.open(QIODevice::WriteOnly) && f.write(QByteArray(4096, 'x')) == 4096;
       },
       "SITES.TXT holds no sites - using the built-in list - History file was damaged - kept "
       "as history\\.sqlite\\.corrupt-\\d{8}-\\d{6}, starting a new one"},
      {"folder", [](const QString& file) { return QDir().mkdir(file); },
       "SITES.TXT holds no sites - using the built-in list - History not saved: " +
           QRegularExpression::escape(File()) + " is not the user's own file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Folder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(c.Make(File()));
    WriteFile("SITES.TXT", "");  // a site list notice is already there
    MakeForm();
    const QString panel = W().statusBar->PanelText(0);
    EXPECT_TRUE(QRegularExpression("^" + c.Pattern + "$").match(panel).hasMatch())
        << panel.toStdString();
    form_.reset();
  }
}

}  // namespace
