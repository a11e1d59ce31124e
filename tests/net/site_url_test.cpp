// The site URL parser: schemes, brackets, ports, paths and host names
// outside ASCII.
#include <gtest/gtest.h>

#include "net/site_url.h"

namespace {

// One expected split. A port of 0 means the URL gives no usable number. In that case effectivePort
// falls back to 443 in every https case, and otherwise it equals port. Target is the path plus the
// query, with the fragment dropped and "/" when the path is empty.
struct TUrlCase {
  const char* url;
  bool valid;
  bool https;
  const char* authority;
  const char* host;
  uint16_t port;
  uint16_t effectivePort;
  const char* target;
};

class SiteUrlTest : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(SiteUrlTest, SplitsTheUrlAsTheProbeUsesIt) {
  const TUrlCase& c = GetParam();
  const TSiteUrl url = ParseSiteUrl(QString::fromUtf8(c.url));
  EXPECT_EQ(url.Valid, c.valid);
  // For a URL that is not valid, only the flag is checked; the other fields are left unchecked.
  if (!c.valid) return;
  EXPECT_EQ(url.Https, c.https);
  EXPECT_EQ(url.Authority.toStdString(), c.authority);
  EXPECT_EQ(url.Host.toStdString(), c.host);
  EXPECT_EQ(url.Port, c.port);
  EXPECT_EQ(url.EffectivePort(), c.effectivePort);
  EXPECT_EQ(url.Target.toStdString(), c.target);
}

// The scheme is matched without regard to case. Brackets stay in Authority but are stripped from
// Host. Non-ASCII host names come back in their punycode form in both fields. Empty hosts and
// ports that are not numbers still parse as valid, with port 0; Authority keeps the text as
// written. Other schemes, a single slash, or no scheme at all make the URL invalid.
INSTANTIATE_TEST_SUITE_P(
    Urls, SiteUrlTest,
    ::testing::Values(
        TUrlCase{"https://example.org/page", true, true, "example.org", "example.org", 0, 443,
                 "/page"},
        TUrlCase{"HTTPS://Example.org", true, true, "Example.org", "Example.org", 0, 443, "/"},
        TUrlCase{"hTtP://host:8080/a/b.html", true, false, "host:8080", "host", 8080, 8080,
                 "/a/b.html"},
        TUrlCase{"https://host:8443?q=1&r=2", true, true, "host:8443", "host", 8443, 8443,
                 "/?q=1&r=2"},
        TUrlCase{"https://host/a?b=c#part", true, true, "host", "host", 0, 443, "/a?b=c"},
        TUrlCase{"https://127.0.0.1:8443/x", true, true, "127.0.0.1:8443", "127.0.0.1", 8443, 8443,
                 "/x"},
        TUrlCase{"https://[::1]:8443/", true, true, "[::1]:8443", "::1", 8443, 8443, "/"},
        TUrlCase{"https://[2001:db8::1]/", true, true, "[2001:db8::1]", "2001:db8::1", 0, 443, "/"},
        TUrlCase{"https://münchen.example/", true, true, "xn--mnchen-3ya.example",
                 "xn--mnchen-3ya.example", 0, 443, "/"},
        TUrlCase{"http://Bücher.example:81/b", true, false, "xn--bcher-kva.example:81",
                 "xn--bcher-kva.example", 81, 81, "/b"},
        // Empty hosts and ports that are no number: the probe's host and port
        // errors, as for any other host.
        TUrlCase{"https://", true, true, "", "", 0, 443, "/"},
        TUrlCase{"https:///x", true, true, "", "", 0, 443, "/x"},
        TUrlCase{"https://host:abc/", true, true, "host:abc", "host", 0, 443, "/"},
        TUrlCase{"https://host:/", true, true, "host:", "host", 0, 443, "/"},
        TUrlCase{"ftp://host/file", false, false, "", "", 0, 0, ""},
        TUrlCase{"https:/host", false, false, "", "", 0, 0, ""},
        TUrlCase{"example.org", false, false, "", "", 0, 0, ""}));

}  // namespace
