/*
 * Picks the connect probe's service from substrings of the URL, starting again from smtp and port
 * 7 on each SetURL call.
 */
#include "net/tag_ping.h"

namespace {

struct TServiceRule {
  const char* contains;
  const char* service;
};

// In order; each match overrides the ones before it.
constexpr TServiceRule kServiceRules[] = {
    {"ftp.", "ftp"},   {"www.", "http"},     {"telnet.", "telnet"}, {"bbs.", "telnet"},
    {"mail.", "smtp"}, {"gopher", "gopher"}, {"news.", "nntp"},
};

}  // namespace

TagPing::TagPing(QObject* owner) : TagSocket(owner) {
  SetServiceName(QStringLiteral("http"));
  SetDefaultPort(80);
}

void TagPing::SetURL(const QString& url) {
  url_ = url;
  SetServer(url);
  SetServiceName(QStringLiteral("smtp"));
  SetDefaultPort(7);
  const QString upper = url.toUpper();
  for (const TServiceRule& rule : kServiceRules) {
    if (upper.contains(QString::fromLatin1(rule.contains).toUpper())) {
      SetServiceName(QString::fromLatin1(rule.service));
    }
  }
}
