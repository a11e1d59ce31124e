// The environment's proxy as the window takes it at start-up.
#include <QStatusBar>

#include "form_fixture.h"
#include "net/tag_http.h"
#include "widgets/status_bar.h"

namespace {

// Sets the proxy variables for one test and removes them afterwards.
class SystemProxyStartTest : public testsupport::TFormTest {
 protected:
  void TearDown() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) qunsetenv(name);
    TFormTest::TearDown();
  }
  QString Panel0() { return W().statusBar->PanelText(0); }
};

TEST_F(SystemProxyStartTest, AnUnusableProxyIsSaidInTheFirstPanelAfterTheSiteListNotice) {
  qputenv("http_proxy", "socks5://user:secret@127.0.0.1:1080");
  const QString problem = QStringLiteral(
      "Proxy in http_proxy not usable (scheme \"socks5\" is not http), pinging directly");
  const struct {
    bool emptySiteFile;
    QString panel;
  } cases[] = {
      {false, problem},
      {true, QStringLiteral("SITES.TXT holds no sites - using the built-in list - ") + problem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emptySiteFile);
    if (c.emptySiteFile) {
      WriteFile(QStringLiteral("SITES.TXT"), "");
    } else {
      WriteSites({QStringLiteral("127.0.0.1:1")});
    }
    MakeForm();
    EXPECT_EQ(Panel0(), c.panel);
    EXPECT_TRUE(M().HttpProbe().Proxy().isEmpty());
    form_.reset();
  }
}

TEST_F(SystemProxyStartTest, AUsableProxyIsSetOnceWithItsNoProxyList) {
  qputenv("HTTP_PROXY", "http://[::1]:3128/");
  qputenv("NO_PROXY", "direct.test");
  WriteSites({QStringLiteral("127.0.0.1:1")});
  MakeForm();
  EXPECT_TRUE(Panel0().isEmpty());
  TagHTTP& http = M().HttpProbe();
  EXPECT_EQ(http.Proxy(), QStringLiteral("[::1]:3128"));
  http.SetURL(QStringLiteral("http://www.direct.test/index.html"));
  EXPECT_FALSE(http.UsesProxy());
  EXPECT_EQ(http.Server(), QStringLiteral("www.direct.test"));
  http.SetURL(QStringLiteral("http://other.test/index.html"));
  EXPECT_TRUE(http.UsesProxy());
  EXPECT_EQ(http.Server(), QStringLiteral("[::1]:3128"));
}

}  // namespace
