#pragma once

#include <QString>
#include <cstdint>

// The parts of a site URL as the probe uses them: "http://" or "https://"
// (the scheme in any letter case), an authority (a host name, a dotted IPv4
// address or an IPv6 address in brackets, with an optional ":" port), then
// the path and query as given. The authority ends at the first "/", "?" or
// "#"; a fragment ("#...") is never sent.
struct TSiteUrl {
  // The scheme is http or https; nothing below is filled in otherwise.
  bool Valid = false;
  bool Https = false;
  // The authority with the host in its ASCII form (a name with letters
  // outside ASCII goes through IDNA), the port text as written: what the
  // probe connects to and names in its Host line.
  QString Authority;
  // The host alone in its ASCII form, without the brackets of an IPv6
  // address: what the lookup, SNI and the certificate check use.
  QString Host;
  bool Bracketed = false;
  // The port the URL names; 0 when it names none (the scheme's own port
  // serves) or when its text is no port.
  uint16_t Port = 0;
  // Path and query ("/" when the URL has neither).
  QString Target;

  // The port to connect to: the URL's, else 443 for https and 80 for http.
  uint16_t EffectivePort() const { return Port != 0 ? Port : (Https ? 443 : 80); }
};

TSiteUrl ParseSiteUrl(const QString& url);

// Whether every character of text is ASCII.
bool IsAsciiText(const QString& text);
