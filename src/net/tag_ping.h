#pragma once

#include <QString>

#include "net/tag_socket.h"

// The TCP connect probe: a socket client whose URL is a bare host (optionally
// ":" port) and whose service follows from how the host name is built
// ("ftp." hosts get ftp, "www." hosts http, ...). It adds no exchange of its
// own; a caller drives ResetState, Open, Connect and Close.
class TagPing : public TagSocket {
  Q_OBJECT
 public:
  explicit TagPing(QObject* owner = nullptr);

  // Sets URL and Server to the value, DefaultPort to 7 and picks ServiceName
  // by the rules of the table in tag_ping.cpp (a later match wins, letter case
  // does not matter; no match gives "smtp"). Never fails.
  const QString& URL() const { return url_; }
  void SetURL(const QString& url);

 protected:
  void LineReceived(const QString&) override {}

 private:
  QString url_;
};
