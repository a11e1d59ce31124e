#include <QByteArray>
#include <QString>

#include "fuzz_targets.h"
#include "net/site_url.h"
#include "net/tag_http.h"

namespace fuzz {

int SiteUrl(const uint8_t* data, size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // The second pass forces a scheme, so inputs that lack one still reach the checks that follow
  // the validity test.
  for (const QString& url : {text, QStringLiteral("https://") + text}) {
    const TSiteUrl site = ParseSiteUrl(url);
    Check(site.Valid == (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                         url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)),
          "a URL is taken exactly when its scheme is http or https");
    if (!site.Valid) continue;
    Check(site.Target.startsWith(QLatin1Char('/')), "the request target starts with a slash");
    Check(!site.Target.contains(QLatin1Char('#')), "no fragment is sent");
    Check(!site.Authority.contains(QLatin1Char('/')) && !site.Authority.contains(QLatin1Char('?')),
          "the authority ends before the path and the query");
    Check(site.Host.isEmpty() || site.Authority.contains(site.Host),
          "the host is part of the authority");
    Check(!site.Bracketed || site.Host.contains(QLatin1Char(':')),
          "only an IPv6 address comes out of brackets");
    Check(site.EffectivePort() != 0, "a port to connect to");
    Check(site.Port == 0 || site.Authority.contains(QLatin1Char(':')),
          "a port only where the URL names one");

    // The probe takes every such URL without an error and connects to it.
    TagHTTP probe;
    bool reported = false;
    probe.OnError = [&](QObject*, QString&) { reported = true; };
    // A refused URL may show as a false return or only as a reported error, so both are checked.
    Check(probe.SetURL(url) && !reported, "the probe takes the URL");
    Check(probe.Server() == site.Authority && probe.Path() == site.Target,
          "the probe connects to the authority and asks for the target");
    Check(probe.Https() == site.Https, "the probe speaks TLS exactly for https");
  }
  return 0;
}

}  // namespace fuzz
