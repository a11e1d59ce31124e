#pragma once

#include <QStringList>
#include <cstdint>

// Where the body of an HTTP response ends, as its header tells.
//
// Servers often keep the connection open after the response although the
// request asks them to close it; the probe then knows from the header when
// the answer is complete instead of waiting for a close that never comes.
// Anything the header does not state clearly (no or several differing
// Content-Length values, a value that is not a plain decimal number, a
// transfer coding other than chunked) leaves the body to end when the server
// closes.
class THttpFraming {
 public:
  enum class TKind {
    UntilClose,  // the body ends when the server closes
    NoBody,      // 204, 304 (and 1xx): complete with the header
    Length,      // Content-Length bytes
    Chunked,     // up to the terminating zero-size chunk and its trailer
  };

  // The status code of a status line ("HTTP/1.1 200 OK" gives 200), or 0 when
  // the line is not one.
  static int StatusCode(const QString& statusLine);
  // An interim response (1xx): its header is followed by another one.
  static bool IsInterim(const QStringList& headerLines);
  // The header (its status line first) has a field of this name (in any
  // letter case).
  static bool HasField(const QStringList& headerLines, QLatin1String name);

  // Reads the framing from the header lines of the final response.
  explicit THttpFraming(const QStringList& headerLines = {});

  TKind Kind() const { return kind_; }
  int64_t ContentLength() const { return contentLength_; }
  // Body bytes fed so far.
  int64_t Received() const { return received_; }

  // How many bytes the next receive may take without going past the end of
  // the body (at most `block`).
  int Want(int block) const;
  // Takes the next bytes of the body, in order.
  void Feed(const char* bytes, int length);
  // The body is complete: every byte it announced has arrived.
  bool Complete() const;

 private:
  // States of the chunked reader; it never needs more than the byte at hand.
  enum class TChunk {
    SizeStart,
    Size,
    Extension,
    SizeLineFeed,
    Data,
    DataEnd,
    DataLineFeed,
    TrailerLineStart,
    TrailerLine,
    TrailerLineFeed,
    Done,
    Malformed,
  };
  void FeedChunked(const char* bytes, int length);
  void EndOfSizeLine();

  TKind kind_ = TKind::UntilClose;
  int64_t contentLength_ = -1;
  int64_t received_ = 0;
  TChunk chunk_ = TChunk::SizeStart;
  int64_t chunkLeft_ = 0;
};
