#include <QByteArray>
#include <QString>
#include <QStringList>

#include "fuzz_targets.h"
#include "net/site_url.h"
#include "net/tag_http.h"
#include "pinger/site_entry.h"
#include "pinger/site_list.h"
#include "platform/core/winsock.h"

namespace fuzz {

int Sites(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList sites = TSiteList::SplitSiteText(bytes);
  Check(sites.size() <= bytes.size(), "no more entries than bytes");

  TagHTTP probe;
  int checked = 0;
  for (const QString& site : sites) {
    Check(!site.contains(QLatin1Char('\r')) && !site.contains(QLatin1Char('\n')) &&
              !site.contains(QChar(0)),
          "an entry holds no line end and no zero");
    Check(site.size() <= TSiteList::kMaxLineLength, "no entry is longer than a line may be");
    Check(!site_entry::IsComment(site), "no comment is an entry");
    const site_entry::TScheme scheme = site_entry::SchemeOf(site);
    Check(scheme != site_entry::TScheme::Other, "no entry has another scheme");
    if (++checked > 64) break;  // enough of one input
    // As a ping does: a bare site between the scheme and the page, a URL as
    // written.
    const QString url = site_entry::SiteUrl(site, false);
    Check(url == site || scheme == site_entry::TScheme::None, "a URL is used as written");
    Check(site_entry::SiteUrl(site, true) ==
              (scheme == site_entry::TScheme::None ? QStringLiteral("https://") + url.mid(7) : url),
          "over HTTPS only a bare site changes, and only its scheme");
    if (scheme == site_entry::TScheme::Https) continue;  // the HTTP probe's URL checks end here
    Check(probe.SetURL(url), "a URL with the right scheme is accepted");
    Check(probe.URL() == url, "URL reads back as set");
    // What follows the scheme: the server, then the path ("/" when none). A
    // query or a fragment ends the host part, and a host outside ASCII goes
    // to its ASCII form; every other URL is split as written.
    const QString rest = url.mid(7);
    Check(probe.Path().startsWith(QLatin1Char('/')), "the path starts with '/'");
    const bool plain =
        IsAsciiText(url) && !url.contains(QLatin1Char('?')) && !url.contains(QLatin1Char('#'));
    Check(!plain || probe.Server() + probe.Path() ==
                        (rest.contains(QLatin1Char('/')) ? rest : rest + QLatin1Char('/')),
          "server and path together are the whole URL after the scheme");
    if (scheme == site_entry::TScheme::None && !site.contains(QLatin1Char('#'))) {
      Check(probe.Path().endsWith(QLatin1String("/index.html")),
            "a bare site's path is its own path and the page");
    }
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
      Check(!probe.Server().contains(c), "the server holds no '/', '?' or '#'");
    }
    // The split gives the server back whole: "[host]" for a bracketed IPv6
    // address, then ":" and the port text when there is a port.
    const TagSocket::TServerParts parts = TagSocket::SplitServer(probe.Server());
    Check(probe.HostPart() == parts.Host, "the host part is the split's host");
    const QString host =
        parts.Bracketed ? QLatin1Char('[') + parts.Host + QLatin1Char(']') : parts.Host;
    Check(host + (parts.HasPort ? QLatin1Char(':') + parts.PortText : QString()) == probe.Server(),
          "host and port text together are the whole server");
    Check(parts.Bracketed || !parts.HasPort || !parts.Host.contains(QLatin1Char(':')),
          "an unbracketed host with a port holds no ':'");
    // Brackets hold an IPv6 address; around anything else they stay part of
    // the host, which is then no name a lookup may be asked for.
    platform::TInetAddress address;
    Check(!parts.Bracketed ||
              (platform::InetPton(parts.Host.toStdString(), address) && address.family == AF_INET6),
          "a bracketed host is an IPv6 address");
    Check(!parts.Bracketed ||
              (!parts.Host.contains(QLatin1Char('[')) && !parts.Host.contains(QLatin1Char(']'))),
          "a bracketed host holds no bracket");
    uint16_t port = 0;
    const bool validPort = parts.HasPort && TagSocket::ParsePort(parts.PortText, port);
    Check(probe.PortPart() == (validPort ? port : 0), "the port part is the valid port, else 0");
    if (!probe.Server().contains(QLatin1Char(':'))) {
      Check(parts.Host == probe.Server() && probe.PortPart() == 0, "no ':' means no port");
    }
  }
  return 0;
}

}  // namespace fuzz
