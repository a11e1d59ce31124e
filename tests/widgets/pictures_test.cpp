/*
 * Checks the pictures built into the program's Qt resources. Each picture must load at its
 * expected size, the icon must be opaque with a yellow face on black, and the other pictures must
 * be transparent at their corner. When the source folder and python3 are both present, the
 * committed picture files must also match what the generating script draws now.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <ostream>

namespace {

struct TPicture {
  const char* Path;
  int Width, Height;
};
// Names each parameter by its path in gtest's output.
void PrintTo(const TPicture& p, std::ostream* os) {
  *os << p.Path;
}

class PictureTest : public ::testing::TestWithParam<TPicture> {};

TEST_P(PictureTest, LoadsWithItsSize) {
  const TPicture& p = GetParam();
  // A ":/" path reads from the compiled-in resources; the pixmap is null when the file is missing
  // or cannot be read.
  const QPixmap pixmap(QString::fromLatin1(p.Path));
  ASSERT_FALSE(pixmap.isNull()) << p.Path;
  EXPECT_EQ(pixmap.size(), QSize(p.Width, p.Height)) << p.Path;
}

INSTANTIATE_TEST_SUITE_P(Resources, PictureTest,
                         ::testing::Values(TPicture{":/pictures/vimble_icon.xpm", 32, 32},
                                           TPicture{":/pictures/sleep1.xpm", 30, 29},
                                           TPicture{":/pictures/sleep2.xpm", 30, 29},
                                           TPicture{":/pictures/sleep3.xpm", 30, 29},
                                           TPicture{":/pictures/connect1.xpm", 30, 29},
                                           TPicture{":/pictures/connect2.xpm", 30, 29},
                                           TPicture{":/pictures/connect3.xpm", 30, 29},
                                           TPicture{":/pictures/bad.xpm", 32, 32},
                                           TPicture{":/pictures/extra.xpm", 32, 32},
                                           TPicture{":/pictures/connected.xpm", 32, 32},
                                           TPicture{":/pictures/splash.xpm", 550, 100},
                                           TPicture{":/pictures/glyph_connect.xpm", 17, 16},
                                           TPicture{":/pictures/glyph_stop.xpm", 15, 16},
                                           TPicture{":/pictures/glyph_exit.xpm", 15, 16}));

TEST(Pictures, IconIsOpaqueTheOthersFadeIntoTheBackground) {
  const QImage icon(":/pictures/vimble_icon.xpm");
  EXPECT_EQ(icon.pixelColor(0, 0), QColor(0, 0, 0)) << "the face sits on black";
  // The check compares rgb(), which ignores alpha, so only the colour channels are tested.
  EXPECT_EQ(icon.pixelColor(16, 6).rgb(), QColor(255, 255, 0).rgb()) << "yellow face";
  for (const char* path :
       {":/pictures/bad.xpm", ":/pictures/glyph_exit.xpm", ":/pictures/connect1.xpm"}) {
    // An alpha of 0 at the corner means the background is transparent.
    EXPECT_EQ(QImage(path).pixelColor(0, 0).alpha(), 0) << path;
  }
}

// The pictures are drawn by tools/make_pictures.py; the committed files must
// be what it draws now.
TEST(Pictures, CommittedFilesMatchTheirScript) {
  // VIMBLE_SOURCE_DIR comes from the build. It is cleared when the script is not found there, so
  // the test skips instead of failing.
  QString source = QStringLiteral(VIMBLE_SOURCE_DIR);
  if (!QFileInfo::exists(QDir(source).filePath("tools/make_pictures.py"))) source.clear();
  const QString python = QStandardPaths::findExecutable("python3");
  if (source.isEmpty() || python.isEmpty()) GTEST_SKIP() << "needs the sources and python3";
  QProcess run;
  // With --check, an exit code of 0 means the committed files match; otherwise the script's output
  // is printed. The script gets up to 60 seconds.
  run.start(python, {QDir(source).filePath("tools/make_pictures.py"), "--check"});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString()
                               << run.readAllStandardError().toStdString();
}

}  // namespace
