#include <QAction>
#include <QLabel>
#include <QSet>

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
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TSiteList::SplitSiteText(c.Bytes), c.Expected);
  }
}

TEST(SiteTextTest, BuiltInListHasTwentyHostsWithTheRepeatsInPlace) {
  const QStringList sites = TSiteList::BuiltInSites();
  ASSERT_EQ(sites.size(), 26);
  EXPECT_EQ(QSet<QString>(sites.begin(), sites.end()).size(), 20);
  for (int place : {6, 9, 18, 21, 25}) EXPECT_EQ(sites.at(place - 1), sites.at(2)) << place;
  EXPECT_EQ(sites.at(18), sites.at(16));
  EXPECT_EQ(sites.count(sites.at(2)), 6);
  EXPECT_EQ(sites.count(sites.at(16)), 2);
  for (const QString& s : sites) {
    EXPECT_FALSE(s.contains(QLatin1Char(':')) || s.contains(QLatin1Char('/'))) << s.toStdString();
  }
}

class SiteListTest : public TFormTest {};

TEST_F(SiteListTest, SitesComeInTurnAndTheCaptionNamesTheNext) {
  WriteSites({"alpha", "beta", "gamma"});
  MakeForm();
  EXPECT_EQ(P().S.CurrentSite, "alpha");
  const char* expected[] = {"beta", "gamma", "alpha", "beta"};
  for (const char* next : expected) {
    Form().Sites().ChooseNextSite();
    EXPECT_EQ(P().S.CurrentSite, next);
    EXPECT_EQ(P().C.lblSite->text(), QStringLiteral("waiting...  next: ") + next);
  }
}

TEST_F(SiteListTest, RandomChoiceStaysInTheListAndTurnGoesOnFromThere) {
  WriteSites({"alpha", "beta", "gamma", "delta"});
  MakeForm();
  P().C.Randomlychoosesite1->setChecked(true);
  for (int i = 0; i < 20; ++i) {
    Form().Sites().ChooseNextSite();
    ASSERT_GE(P().S.SiteIndex, 0);
    ASSERT_LT(P().S.SiteIndex, 4);
    EXPECT_EQ(P().S.CurrentSite, P().C.strList.at(P().S.SiteIndex));
  }
  P().C.Randomlychoosesite1->setChecked(false);
  const int from = P().S.SiteIndex;
  Form().Sites().ChooseNextSite();
  EXPECT_EQ(P().S.SiteIndex, (from + 1) % 4);
}

TEST_F(SiteListTest, NoFileGivesTheBuiltInListSilently) {
  MakeForm();
  EXPECT_EQ(P().C.strList, TSiteList::BuiltInSites());
  EXPECT_EQ(P().C.StatusBar1->PanelText(0), QString());
  Form().Sites().ChooseNextSite();
  EXPECT_EQ(P().S.CurrentSite, TSiteList::BuiltInSites().at(1));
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
    QDir(dir_.path()).rmdir("SITES.TXT");
    QFile::remove(Path("SITES.TXT"));
    if (c.AsDirectory) {
      ASSERT_TRUE(QDir(dir_.path()).mkdir("SITES.TXT"));
    } else {
      WriteFile("SITES.TXT", QByteArray());
    }
    MakeForm();
    EXPECT_EQ(P().C.strList, TSiteList::BuiltInSites());
    EXPECT_EQ(P().C.StatusBar1->PanelText(0), QString::fromLatin1(c.Said));
    EXPECT_EQ(P().S.CurrentSite, TSiteList::BuiltInSites().at(0));
  }
}

}  // namespace
