#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The HTTP proxy the environment names, read the way command-line HTTP
// clients read it:
// - http_proxy, or HTTP_PROXY when the lower-case one is not set at all; an
//   empty value means no proxy. Accepted: "http://host:port", "host:port",
//   a trailing "/", an IPv6 host in brackets, and "user:password@" in front
//   of the host (percent-decoded). Without a port the proxy listens on 1080.
//   Any scheme other than http makes the value unusable, and so does a
//   malformed value (a host with blanks or stray colons, an unclosed bracket,
//   "http:/host"): no guess is made, the probe goes direct. A notice about a
//   value never shows its user-info part.
//   For https pings the same is read from https_proxy (or HTTPS_PROXY): a
//   proxy reached with plain http that opens a tunnel to the site; http_proxy
//   serves http pings only.
// - no_proxy (or NO_PROXY): a comma-separated list of host names, domain
//   suffixes ("example.org" and ".example.org" both cover the domain and its
//   sub-domains), IP addresses (IPv6 with or without brackets), CIDR ranges
//   ("10.0.0.0/8", "fd00::/8") and "*" for every host. Letter case, blanks
//   around an entry and ports are ignored.
struct TSystemProxy {
  // "host:port" (IPv6 in brackets) for the probe's proxy; empty for none.
  QString Proxy;
  // Decoded credentials, sent as Basic Proxy-Authorization, never shown.
  QString UserName;
  QString Password;
  bool HasCredentials = false;
  QStringList NoProxy;
  // Why the proxy value cannot be used (then Proxy is empty); empty when it
  // can, or when none is set.
  QString Problem;
  // The proxy of https pings (https_proxy), else of http pings (http_proxy).
  bool ForHttps = false;
};

// Which pings a proxy value serves.
enum class TProxyScheme { Http, Https };

// Gives the value of an environment variable, or nothing when it is not set.
using TEnvironmentReader = std::function<std::optional<QString>(const char* name)>;

TSystemProxy ReadSystemProxy(const TEnvironmentReader& environment,
                             TProxyScheme scheme = TProxyScheme::Http);
// From the process environment.
TSystemProxy ReadSystemProxy(TProxyScheme scheme = TProxyScheme::Http);

// Whether host (a name or an address, IPv6 with or without brackets, with or
// without a port) is one that no_proxy sends directly.
bool NoProxyMatches(const QStringList& noProxy, const QString& host);

// The proxy value as a notice may show it: the user-info part (user name and
// password, up to the last '@') written as "...", control characters as '?',
// and at most a line's worth of it.
QString ShownProxyValue(const QString& value);
