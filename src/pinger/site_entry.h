#pragma once

#include <QString>

// What one line of the site list means: a comment, an entry with a scheme of
// its own, or a bare host (with port and path optional) that the program puts
// into a URL itself.
namespace site_entry {

enum class TScheme {
  None,   // a bare host: "www.example.org", "127.0.0.1:8080", "[::1]"
  Http,   // "http://" in any letter case
  Https,  // "https://" in any letter case
  Other,  // any other "scheme://": nothing a ping can use
};

// A line whose first non-blank character is "#": no host name starts with
// one, so it is a note of the user's and no site.
bool IsComment(const QString& line);

// The scheme the entry starts with: letters, then letters, digits, "+", "-"
// or "." up to "://".
TScheme SchemeOf(const QString& entry);

// The URL a ping of the entry uses: an entry with "http://" or "https://" as
// written; a bare host as "http://" + entry + "/index.html", or with https
// as "https://" + entry + "/index.html". An entry with another scheme is
// left as written too: the probe refuses it as an invalid URL.
QString SiteUrl(const QString& entry, bool https);

// A bare host that serves no HTTPS by design (a site kept for testing plain
// HTTP): over HTTPS its ping could only fail.
bool ServesNoHttps(const QString& entry);

}  // namespace site_entry
