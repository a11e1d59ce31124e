/*
 * Checks the site list from two sides. SplitSiteText and ReadSiteFile are called directly on bytes
 * and buffers: the counts of skipped lines come back through pointer arguments and the cut flag
 * through a reference, and BuiltInSites is checked for its shape. The fixture tests write
 * SITES.TXT, build the form with MakeForm and then drive ChooseNextSite, reading back the chosen
 * site, the site line and the first status bar panel. Table rows run under SCOPED_TRACE, and loops
 * that build a form per row reset form_ at the end, so each MakeForm reads that row's file.
 */
#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QSet>
#include <QThread>

#include "form_fixture.h"
#include "pinger/site_list.h"
#include "widgets/status_bar.h"

namespace {

using testsupport::TFormTest;

struct TSplitCase {
  const char* Name;
  QByteArray Bytes;
  QStringList Expected;
};

TEST(SiteTextTest, LineRules) {
  // CR, LF and CR LF each end a line, but LF then CR ends two. A line whose first non-blank is #
  // is dropped, while empty and duplicate lines stay. The length 17 keeps the zero byte in the
  // array, and the text stops there, so "be" is the last entry and gamma never comes. Nothing
  // gives no entries, and a lone line end gives one empty entry.
  const TSplitCase cases[] = {
      {"CR LF lines", QByteArray("alpha\r\nbeta\r\ngamma\r\n"), {"alpha", "beta", "gamma"}},
      {"LF lines", QByteArray("alpha\nbeta"), {"alpha", "beta"}},
      {"CR lines", QByteArray("alpha\rbeta\r"), {"alpha", "beta"}},
      {"empty line kept", QByteArray("alpha\r\n\r\nbeta"), {"alpha", "", "beta"}},
      {"last line without end", QByteArray("alpha\r\nbeta"), {"alpha", "beta"}},
      {"blanks kept", QByteArray("  alpha \r\n"), {"  alpha "}},
      {"duplicates kept", QByteArray("alpha\nalpha\nbeta\n"), {"alpha", "alpha", "beta"}},
      {"zero byte ends the text", QByteArray("alpha\nbe\0ta\ngamma", 17), {"alpha", "be"}},
      {"LF CR is two line ends", QByteArray("alpha\n\rbeta"), {"alpha", "", "beta"}},
      {"nothing", QByteArray(), {}},
      {"a lone line end", QByteArray("\r\n"), {""}},
      {"comment lines left out",
       QByteArray("# my sites\nalpha\n  \t# off\r\n#\rbeta"),
       {"alpha", "beta"}},
      {"a later # is part of the entry", QByteArray("alpha #1\n"), {"alpha #1"}},
      {"entries with http or https kept",
       QByteArray("https://example.org/page\nHTTP://[::1]:81/x?q=1\n"),
       {"https://example.org/page", "HTTP://[::1]:81/x?q=1"}},
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TSiteList::SplitSiteText(c.Bytes), c.Expected);
  }
}

TEST(SiteTextTest, LinesLongerThanTheBoundAreLeftOutWhole) {
  // 1,024 is the longest line kept; with one character more, the whole line is dropped and counted
  // rather than cut short.
  const QByteArray longest(1024, 'a');
  const QByteArray tooLong(1025, 'b');
  const struct {
    const char* Name;
    QByteArray Bytes;
    QStringList Expected;
    int Skipped;
  } cases[] = {
      {"the longest line is kept", longest + "\nnext", {QString::fromLatin1(longest), "next"}, 0},
      {"one longer is left out", "first\r\n" + tooLong + "\r\nnext", {"first", "next"}, 1},
      {"also as the last line", "first\n" + tooLong, {"first"}, 1},
      {"every one is counted", tooLong + "\r" + tooLong + "\rok\r", {"ok"}, 2},
      // Characters, not bytes: 1,024 two-byte letters are one line's worth.
      {"counted in characters",
       QString(1024, QChar(0xe9)).toUtf8() + "\nnext",
       {QString(1024, QChar(0xe9)), "next"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starting at -1 shows that the count is written even when it is zero.
    int skipped = -1;
    EXPECT_EQ(TSiteList::SplitSiteText(c.Bytes, &skipped), c.Expected);
    EXPECT_EQ(skipped, c.Skipped);
  }
}

TEST(SiteTextTest, EntriesWithAnotherSchemeAreLeftOutAndCounted) {
  const QByteArray tooLong = "ftp://" + QByteArray(1024, 'c');
  const struct {
    const char* Name;
    QByteArray Bytes;
    QStringList Expected;
    int Long;
    int Other;
  } cases[] = {
      {"ftp, file and ws", "ftp://a\nalpha\nfile:///etc/hosts\nws://b\n", {"alpha"}, 0, 3},
      {"in any letter case", "FTP://a\nHttps://b\n", {"Https://b"}, 0, 1},
      {"a colon is no scheme", "localhost:8080\n[::1]:81\n", {"localhost:8080", "[::1]:81"}, 0, 0},
      {"a long line counts as long", tooLong + "\nalpha", {"alpha"}, 1, 0},
      {"a comment is no entry", "# ftp://a\nalpha", {"alpha"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int longLines = -1;
    int otherSchemes = -1;
    EXPECT_EQ(TSiteList::SplitSiteText(c.Bytes, &longLines, &otherSchemes), c.Expected);
    EXPECT_EQ(longLines, c.Long);
    EXPECT_EQ(otherSchemes, c.Other);
  }
}

TEST(SiteTextTest, AtMostOneMebibyteIsReadAndNeverHalfALine) {
  const qsizetype bound = TSiteList::kMaxFileBytes;
  const QByteArray line = "127.0.0.1:81\n";  // 13 bytes
  // lines.left keeps bound / 13 whole lines: with the 1,048,576 bytes of a mebibyte, that is
  // 80,659 lines or 1,048,567 bytes, and the one extra line passes the bound.
  const QByteArray lines = line.repeated(bound / line.size() + 1);
  const struct {
    const char* Name;
    QByteArray Bytes;
    bool Cut;
    QByteArray Read;
  } cases[] = {
      {"small", "a\nb", false, "a\nb"},
      {"exactly the bound", QByteArray(bound - 1, 'a') + "\n", false,
       QByteArray(bound - 1, 'a') + "\n"},
      {"the bound ends a line", QByteArray(bound - 1, 'a') + "\nb\n", true,
       QByteArray(bound - 1, 'a') + "\n"},
      {"the bound splits CR LF", QByteArray(bound - 1, 'a') + "\r\nb", true,
       QByteArray(bound - 1, 'a') + "\r"},
      {"the bound cuts a line", lines, true, lines.left(bound / line.size() * line.size())},
      {"one line over the bound", QByteArray(bound + 1, 'a'), true, QByteArray()},
  };
  // Reading stops after the last line end inside the bound. Bound-1 bytes of a and then CR fill it
  // exactly, so the LF after them is left out and the CR kept. A single line longer than the bound
  // leaves nothing. cut is true only when bytes were left unread.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QByteArray bytes = c.Bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // cut starts opposite to the expected value, so the check proves that ReadSiteFile set it.
    bool cut = !c.Cut;
    const QByteArray read = TSiteList::ReadSiteFile(buffer, cut);
    EXPECT_EQ(cut, c.Cut);
    EXPECT_EQ(read.size(), c.Read.size());
    EXPECT_TRUE(read == c.Read);
  }
}

TEST(SiteTextTest, BuiltInListHasTwentyHostsWithTheRepeatsInPlace) {
  const QStringList sites = TSiteList::BuiltInSites();
  // 26 places hold 20 hosts: the third entry comes back at places 6, 9, 18, 21 and 25, six times
  // in all, and the entry at index 16 comes back at index 18.
  ASSERT_EQ(sites.size(), 26);
  EXPECT_EQ(QSet<QString>(sites.begin(), sites.end()).size(), 20);
  for (int place : {6, 9, 18, 21, 25}) EXPECT_EQ(sites.at(place - 1), sites.at(2)) << place;
  EXPECT_EQ(sites.at(18), sites.at(16));
  EXPECT_EQ(sites.count(sites.at(2)), 6);
  EXPECT_EQ(sites.count(sites.at(16)), 2);
  // No entry has a colon or a slash, so each is a bare host name with no port or path.
  for (const QString& s : sites) {
    EXPECT_FALSE(s.contains(QLatin1Char(':')) || s.contains(QLatin1Char('/'))) << s.toStdString();
  }
}

class SiteListTest : public TFormTest {};

// The first site is current as soon as the form is made. Each choice steps on by one and wraps
// from gamma to alpha, and the site line names the site just chosen.
TEST_F(SiteListTest, SitesComeInTurnAndTheCaptionNamesTheNext) {
  WriteSites({"alpha", "beta", "gamma"});
  MakeForm();
  EXPECT_EQ(M().S.CurrentSite, "alpha");
  const char* expected[] = {"beta", "gamma", "alpha", "beta"};
  for (const char* next : expected) {
    M().SiteList().ChooseNextSite();
    EXPECT_EQ(M().S.CurrentSite, next);
    EXPECT_EQ(W().siteLine->text(), QStringLiteral("waiting...  next: ") + next);
  }
}

TEST_F(SiteListTest, RandomChoiceStaysInTheListAndTurnGoesOnFromThere) {
  WriteSites({"alpha", "beta", "gamma", "delta"});
  MakeForm();
  W().randomSiteAction->setChecked(true);
  // Each of twenty random draws lands on an index from 0 to 3 whose entry is the current site.
  for (int i = 0; i < 20; ++i) {
    M().SiteList().ChooseNextSite();
    ASSERT_GE(M().S.SiteIndex, 0);
    ASSERT_LT(M().S.SiteIndex, 4);
    EXPECT_EQ(M().S.CurrentSite, M().Sites.at(M().S.SiteIndex));
  }
  W().randomSiteAction->setChecked(false);
  const int from = M().S.SiteIndex;
  M().SiteList().ChooseNextSite();
  // Turn goes on from where the last draw left it, for example from index 3 to 0.
  EXPECT_EQ(M().S.SiteIndex, (from + 1) % 4);
}

// With "Ping over HTTPS" on, a host that serves no HTTPS is passed over in
// turn and at random; a list of nothing else keeps going round it.
TEST_F(SiteListTest, PingOverHttpsPassesOverHostsWithoutHttps) {
  // "NeverSSL.com:80" counts as the same host, so matching ignores letter case and a port. With
  // the option on, turn from alpha skips both, giving beta, gamma, alpha, beta; a list of nothing
  // else still yields them.
  const QStringList mixed = {"alpha", "neverssl.com", "beta", "NeverSSL.com:80", "gamma"};
  const QStringList only = {"neverssl.com", "neverssl.com"};
  const struct {
    const char* Name;
    QStringList Sites;
    bool Https;
    QStringList InTurn;  // the sites chosen after the first
  } cases[] = {
      {"option off", mixed, false, {"neverssl.com", "beta", "NeverSSL.com:80", "gamma", "alpha"}},
      {"option on", mixed, true, {"beta", "gamma", "alpha", "beta"}},
      {"nothing but such hosts", only, true, {"neverssl.com", "neverssl.com"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSites(c.Sites);
    MakeForm();
    W().randomSiteAction->setChecked(false);  // the previous case saved it on
    W().httpsAction->setChecked(c.Https);
    QStringList chosen;
    for (qsizetype i = 0; i < c.InTurn.size(); ++i) {
      M().SiteList().ChooseNextSite();
      chosen << M().S.CurrentSite;
      EXPECT_EQ(M().S.CurrentSite, M().Sites.at(M().S.SiteIndex));
    }
    EXPECT_EQ(chosen, c.InTurn);
    EXPECT_EQ(W().siteLine->text(), QStringLiteral("waiting...  next: ") + chosen.last());
    // Random draws are then taken from the same list.
    W().randomSiteAction->setChecked(true);
    // The generator takes its seed from the time of day in milliseconds at
    // each choice: the draws are apart so that each has a seed of its own.
    QSet<QString> drawn;
    for (int i = 0; i < 40; ++i) {
      QThread::msleep(2);
      M().SiteList().ChooseNextSite();
      drawn << M().S.CurrentSite;
    }
    // With the option off, the 40 draws from five entries are expected to hit a host without HTTPS
    // at least once; with it on, they never do unless the list has nothing else.
    EXPECT_EQ(drawn.contains("neverssl.com") || drawn.contains("NeverSSL.com:80"),
              !c.Https || c.Sites == only);
    form_.reset();
  }
}

TEST_F(SiteListTest, PingOverHttpsTakesEveryBuiltInHostButTheOneWithoutHttps) {
  MakeForm();
  W().httpsAction->setChecked(true);
  const QStringList builtIn = TSiteList::BuiltInSites();
  QSet<QString> visited;
  // As many choices in turn as the built-in list has entries reach every distinct host except the
  // one without HTTPS.
  for (qsizetype i = 0; i < builtIn.size(); ++i) {
    M().SiteList().ChooseNextSite();
    visited << M().S.CurrentSite;
  }
  QSet<QString> expected(builtIn.begin(), builtIn.end());
  expected.remove("neverssl.com");
  EXPECT_EQ(visited, expected);
}

// Without SITES.TXT the built-in list is used and panel 0 stays empty; the first choice gives
// entry 1, since entry 0 is current from the start.
TEST_F(SiteListTest, NoFileGivesTheBuiltInListSilently) {
  MakeForm();
  EXPECT_EQ(M().Sites, TSiteList::BuiltInSites());
  EXPECT_EQ(W().statusBar->PanelText(0), QString());
  M().SiteList().ChooseNextSite();
  EXPECT_EQ(M().S.CurrentSite, TSiteList::BuiltInSites().at(1));
}

TEST_F(SiteListTest, AnEmptyOrUnreadableFileFallsBackAndSaysSo) {
  struct TCase {
    const char* Name;
    bool AsDirectory;
    const char* Said;
  } cases[] = {
      {"empty file", false, "SITES.TXT holds no sites - using the built-in list"},
      {"a folder of that name", true, "SITES.TXT cannot be read - using the built-in list"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both a folder and a file of that name from the previous row are removed; each call fails
    // quietly when there is none.
    QDir(dir_.path()).rmdir("SITES.TXT");
    QFile::remove(Path("SITES.TXT"));
    if (c.AsDirectory) {
      ASSERT_TRUE(QDir(dir_.path()).mkdir("SITES.TXT"));
    } else {
      WriteFile("SITES.TXT", QByteArray());
    }
    MakeForm();
    EXPECT_EQ(M().Sites, TSiteList::BuiltInSites());
    EXPECT_EQ(W().statusBar->PanelText(0), QString::fromLatin1(c.Said));
    // On falling back, the first built-in entry becomes the current site.
    EXPECT_EQ(M().S.CurrentSite, TSiteList::BuiltInSites().at(0));
  }
}

// Status messages are joined by " - " in the order the rows show, with "it" or "them" after the
// count. The 4 MiB run of y has no line end within the first MiB, so nothing is read; only the
// size and the empty list are said, not a long line.
TEST_F(SiteListTest, AnOversizedFileOrLineIsBoundedAndSaid) {
  const QByteArray tooLong(1025, 'x');
  const QByteArray sites = "alpha\nbeta\n";
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    qint64 SparseSize;  // the file is grown to this size with a hole, when not 0
    QStringList List;   // empty: the built-in list
    const char* Said;
  } cases[] = {
      {"one long line",
       sites + tooLong + "\ngamma\n",
       0,
       {"alpha", "beta", "gamma"},
       "SITES.TXT has 1 line longer than 1,024 characters - skipping it"},
      {"several long lines",
       tooLong + "\n" + sites + tooLong,
       0,
       {"alpha", "beta"},
       "SITES.TXT has 2 lines longer than 1,024 characters - skipping them"},
      {"nothing but a long line",
       tooLong,
       0,
       {},
       "SITES.TXT has 1 line longer than 1,024 characters - skipping it - "
       "SITES.TXT holds no sites - using the built-in list"},
      // A gigabyte of nothing after the sites: only the first MiB is read.
      {"a huge sparse file",
       sites,
       qint64(1) << 30,
       {"alpha", "beta"},
       "SITES.TXT is larger than 1 MiB - using its first 1 MiB"},
      {"a huge file of long lines",
       QByteArray(4 * 1024 * 1024, 'y'),
       0,
       {},
       "SITES.TXT is larger than 1 MiB - using its first 1 MiB - "
       "SITES.TXT holds no sites - using the built-in list"},
      {"one line with another scheme",
       sites + "ftp://example.org\n",
       0,
       {"alpha", "beta"},
       "SITES.TXT has 1 line with a scheme other than http:// or https:// - skipping it"},
      {"long lines, other schemes and nothing left",
       "ws://a\n" + tooLong + "\nfile:///x\n# only a note\n",
       0,
       {},
       "SITES.TXT has 1 line longer than 1,024 characters - skipping it - "
       "SITES.TXT has 2 lines with a scheme other than http:// or https:// - skipping them - "
       "SITES.TXT holds no sites - using the built-in list"},
      // Notes need no word: only the empty list is said.
      {"nothing but comments",
       "# my sites\n#alpha\n",
       0,
       {},
       "SITES.TXT holds no sites - using the built-in list"},
      {"comments among the sites", "# mine\n" + sites + "  # more\n", 0, {"alpha", "beta"}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile("SITES.TXT", c.Bytes);
    if (c.SparseSize > 0) {
      // QFile::resize grows the file to 1 GiB with a hole after the sites; only the first MiB is
      // read, so alpha and beta still come through.
      ASSERT_TRUE(QFile::resize(Path("SITES.TXT"), c.SparseSize));
    }
    MakeForm();
    // An empty List in a row stands for the built-in list.
    EXPECT_EQ(M().Sites, c.List.isEmpty() ? TSiteList::BuiltInSites() : c.List);
    EXPECT_EQ(W().statusBar->PanelText(0), QString::fromLatin1(c.Said));
    // Dropping the form lets the next MakeForm read the next row's file.
    form_.reset();
  }
}

}  // namespace
