// What one line of the site list means, and the URL its ping uses.
#include <gtest/gtest.h>

#include "pinger/site_entry.h"

namespace {

using site_entry::TScheme;

TEST(SiteEntryTest, TheSchemeDecidesTheUrlOfAPing) {
  const struct {
    const char* Entry;
    TScheme Scheme;
    const char* Url;
  } cases[] = {
      {"www.example.org", TScheme::None, "http://www.example.org/index.html"},
      {"127.0.0.1:8080", TScheme::None, "http://127.0.0.1:8080/index.html"},
      {"[::1]:81", TScheme::None, "http://[::1]:81/index.html"},
      {"localhost:80//x", TScheme::None, "http://localhost:80//x/index.html"},
      {"http:/x", TScheme::None, "http://http:/x/index.html"},
      {"://x", TScheme::None, "http://://x/index.html"},
      {"1a://x", TScheme::None, "http://1a://x/index.html"},
      {"https://example.org/page", TScheme::Https, "https://example.org/page"},
      {"HTTP://Example.org", TScheme::Http, "HTTP://Example.org"},
      {"Https://[::1]:8443/a?b=1", TScheme::Https, "Https://[::1]:8443/a?b=1"},
      {"http://127.0.0.1:81/x.html?q=1", TScheme::Http, "http://127.0.0.1:81/x.html?q=1"},
      {"ftp://example.org", TScheme::Other, "ftp://example.org"},
      {"file:///etc/hosts", TScheme::Other, "file:///etc/hosts"},
      {"WS://h", TScheme::Other, "WS://h"},
      {"svn+ssh://h", TScheme::Other, "svn+ssh://h"},
      {"httpx://h", TScheme::Other, "httpx://h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    const QString entry = QString::fromLatin1(c.Entry);
    EXPECT_EQ(site_entry::SchemeOf(entry), c.Scheme);
    EXPECT_EQ(site_entry::SiteUrl(entry), QString::fromLatin1(c.Url));
  }
}

TEST(SiteEntryTest, ACommentStartsWithAHashAfterBlanks) {
  const struct {
    const char* Line;
    bool Comment;
  } cases[] = {
      {"# my sites", true}, {"  \t#indented", true}, {"#", true}, {"www.example.org # note", false},
      {"", false},          {"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(site_entry::IsComment(QString::fromLatin1(c.Line)), c.Comment);
  }
}

}  // namespace
