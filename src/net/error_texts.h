#pragma once

#include <QString>

// The texts of socket errors and of the socket client's own messages, looked
// up by number in one table. Windows Sockets codes are their own numbers; the
// client's messages use the numbers below.
enum TSocketMessage : int {
  smTimedOut = 57000,
  smCanceled = 57001,
  smServerRequired = 57002,
  smInvalidWinsock = 57003,
  smResolveError = 57004,
  smServiceRequired = 57005,
  smProxyPortRequired = 57006,
  smInvalidURL = 57007,
  smHeaderTooLong = 57008,
  smClosedWithoutResponse = 57010,
  smBodyTooLong = 57011,
  smNotHttpResponse = 57012,
  smClosedInHeader = 57013,
  // "%1" and "%2" stand for the body bytes received and announced.
  smClosedInBody = 57014,
  smClosedInChunkedBody = 57015,
  smProxyAuthentication = 57016,
  // "%1" stands for the proxy's status code.
  smProxyUnreachable = 57017,
  // "%1" stands for OpenSSL's short reason.
  smTlsHandshakeFailed = 57018,
  // "%1" stands for the verify text ("certificate is for another host" for a
  // host or address the certificate does not name).
  smCertificateRefused = 57019,
  // "%1" stands for the port text.
  smInvalidPort = 57020,
  smClosedInTlsHandshake = 57021,
};

// The table's text for a number, or an empty text when it has none.
QString LoadText(int number);

// The text of an error code or message number; a number without text gives
// "Error #" and the number (Error #10101).
QString ErrorText(int code);
