// What one line of the site list means, and the URL its ping uses.
#include <gtest/gtest.h>

#include "pinger/site_entry.h"

namespace {

using site_entry::TScheme;

TEST(SiteEntryTest, TheSchemeDecidesTheUrlOfAPing) {
  const struct {
    const char* Entry;
    TScheme Scheme;
    const char* Plain;  // the URL with "Ping over HTTPS" off
    const char* Https;  // and on
  } cases[] = {
      {"www.example.org", TScheme::None, "http://www.example.org/index.html",
       "https://www.example.org/index.html"},
      {"127.0.0.1:8080", TScheme::None, "http://127.0.0.1:8080/index.html",
       "https://127.0.0.1:8080/index.html"},
      {"[::1]:81", TScheme::None, "http://[::1]:81/index.html", "https://[::1]:81/index.html"},
      {"localhost:80//x", TScheme::None, "http://localhost:80//x/index.html",
       "https://localhost:80//x/index.html"},
      {"http:/x", TScheme::None, "http://http:/x/index.html", "https://http:/x/index.html"},
      {"://x", TScheme::None, "http://://x/index.html", "https://://x/index.html"},
      {"1a://x", TScheme::None, "http://1a://x/index.html", "https://1a://x/index.html"},
      {"https://example.org/page", TScheme::Https, "https://example.org/page",
       "https://example.org/page"},
      {"HTTP://Example.org", TScheme::Http, "HTTP://Example.org", "HTTP://Example.org"},
      {"Https://[::1]:8443/a?b=1", TScheme::Https, "Https://[::1]:8443/a?b=1",
       "Https://[::1]:8443/a?b=1"},
      {"http://127.0.0.1:81/x.html?q=1", TScheme::Http, "http://127.0.0.1:81/x.html?q=1",
       "http://127.0.0.1:81/x.html?q=1"},
      {"ftp://example.org", TScheme::Other, "ftp://example.org", "ftp://example.org"},
      {"file:///etc/hosts", TScheme::Other, "file:///etc/hosts", "file:///etc/hosts"},
      {"WS://h", TScheme::Other, "WS://h", "WS://h"},
      {"svn+ssh://h", TScheme::Other, "svn+ssh://h", "svn+ssh://h"},
      {"httpx://h", TScheme::Other, "httpx://h", "httpx://h"},
  };
  // Each entry is checked three ways, and SCOPED_TRACE names the entry that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    const QString entry = QString::fromLatin1(c.Entry);
    EXPECT_EQ(site_entry::SchemeOf(entry), c.Scheme);
    EXPECT_EQ(site_entry::SiteUrl(entry, false), QString::fromLatin1(c.Plain));
    EXPECT_EQ(site_entry::SiteUrl(entry, true), QString::fromLatin1(c.Https));
  }
}

// A line is a comment when its first non-blank character, after spaces or tabs, is '#'. A '#'
// after text, an empty line and a line of blanks are not comments.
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

// The host of the built-in list that serves no HTTPS, however it is written
// as a bare entry; with a scheme of its own the entry says how to reach it.
TEST(SiteEntryTest, AHostWithoutHttpsIsKnownByItsName) {
  // The name matches in any case, with or without a port or path after it. A longer or prefixed
  // host, or an entry with its own scheme, gives false.
  const struct {
    const char* Entry;
    bool NoHttps;
  } cases[] = {
      {"neverssl.com", true},         {"NeverSSL.com", true},
      {"neverssl.com:80", true},      {"neverssl.com/online", true},
      {"http://neverssl.com", false}, {"www.neverssl.com.example", false},
      {"neverssl.community", false},  {"www.example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    EXPECT_EQ(site_entry::ServesNoHttps(QString::fromLatin1(c.Entry)), c.NoHttps);
  }
}

}  // namespace
