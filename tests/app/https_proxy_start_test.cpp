// The proxy of https pings (https_proxy) as the window takes it at start-up.
#include "form_fixture.h"
#include "net/tag_http.h"
#include "widgets/status_bar.h"

namespace {

class HttpsProxyStartTest : public testsupport::TFormTest {
 protected:
  void TearDown() override {
    for (const char* name : {"https_proxy", "HTTPS_PROXY"}) qunsetenv(name);
    TFormTest::TearDown();
  }
};

TEST_F(HttpsProxyStartTest, HttpsPingsAloneGoThroughIt) {
  const struct {
    const char* name;
    const char* value;
    QString panel;
    QString httpsServer;  // where an https ping connects
  } cases[] = {
      {"https_proxy", "socks5://user:secret@127.0.0.1:1080",
       QStringLiteral(
           "Proxy in https_proxy not usable (scheme \"socks5\" is not http), pinging directly"),
       QStringLiteral("other.test")},
      {"HTTPS_PROXY", "http://[::1]:3129/", QString(), QStringLiteral("[::1]:3129")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    qputenv(c.name, c.value);
    WriteSites({QStringLiteral("127.0.0.1:1")});
    MakeForm();
    EXPECT_EQ(W().statusBar->PanelText(0), c.panel);
    TagHTTP& http = M().HttpProbe();
    http.SetURL(QStringLiteral("https://other.test/"));
    EXPECT_EQ(http.Server(), c.httpsServer);
    // http_proxy alone serves http pings: none is set.
    http.SetURL(QStringLiteral("http://other.test/index.html"));
    EXPECT_EQ(http.Server(), QStringLiteral("other.test"));
    EXPECT_TRUE(http.Proxy().isEmpty());
    form_.reset();
    qunsetenv(c.name);
  }
}

}  // namespace
