/*
 * Reads from a final response header how its body ends, then follows the body bytes until that end
 * is reached. The constructor picks one of four kinds from the status code and the Content-Length
 * and Transfer-Encoding fields. Feed then takes the body bytes in order and adds them to
 * received_. For a chunked body it also runs a state machine one byte at a time, using chunk_ and
 * chunkLeft_. Want caps each receive so a Length body is never read past its end. Complete answers
 * from the kind together with that state.
 */
#include "net/http_framing.h"

#include <algorithm>

namespace {

// A chunk size or content length beyond this is no answer worth waiting for;
// it also keeps the arithmetic far from overflow.
constexpr int64_t kLargestLength = int64_t{1} << 48;

// A plain decimal number (digits only, no sign), or -1.
int64_t DecimalLength(const QString& text) {
  // An empty text gives -1, so an empty Content-Length value leaves the length unclear.
  if (text.isEmpty()) return -1;
  int64_t value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    value = value * 10 + (c.unicode() - '0');
    // The bound is checked after every digit, so value*10+9 never comes near int64 overflow. For
    // example, "300000000000000" (3e14, above 2^48 of about 2.8e14) is refused at its fifteenth
    // digit.
    if (value > kLargestLength) return -1;
  }
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Splits "Name: value" into the name and the value without surrounding blanks;
// false for a line without a colon or with a blank before it.
bool SplitField(const QString& line, QString& name, QString& value) {
  const qsizetype colon = line.indexOf(QLatin1Char(':'));
  // A colon at index 0 (an empty name) or none at all (-1) fails, and so does "Host : x".
  if (colon <= 0 || IsBlank(line.at(colon - 1))) return false;
  name = line.left(colon);
  value = line.mid(colon + 1).trimmed();
  return true;
}

}  // namespace

int THttpFraming::StatusCode(const QString& statusLine) {
  // "HTTP/" version, one space, three digits, then the end or a space.
  if (!statusLine.startsWith(QLatin1String("HTTP/"))) return 0;
  const qsizetype space = statusLine.indexOf(QLatin1Char(' '));
  // At least three characters must follow the space: "HTTP/1.1 20" (size 11, space at 8) gives 0.
  if (space < 0 || statusLine.size() < space + 4) return 0;
  int code = 0;
  for (qsizetype i = space + 1; i < space + 4; ++i) {
    const QChar c = statusLine.at(i);
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    code = code * 10 + (c.unicode() - '0');
  }
  // A fourth digit is refused, so "HTTP/1.1 2000" gives 0.
  if (statusLine.size() > space + 4 && statusLine.at(space + 4) != QLatin1Char(' ')) return 0;
  return code;
}

bool THttpFraming::IsInterim(const QStringList& headerLines) {
  if (headerLines.isEmpty()) return false;
  const int code = StatusCode(headerLines.front());
  return code >= 100 && code <= 199;
}

bool THttpFraming::HasField(const QStringList& headerLines, QLatin1String name) {
  // Index 0 is the status line, so it is skipped.
  for (qsizetype i = 1; i < headerLines.size(); ++i) {
    QString field, value;
    if (SplitField(headerLines.at(i), field, value) &&
        field.compare(name, Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

THttpFraming::THttpFraming(const QStringList& headerLines) {
  if (headerLines.isEmpty()) return;
  const int code = StatusCode(headerLines.front());
  if (code == 0) return;  // not a response we understand: read until the close
  // These statuses never carry a body, whatever the fields say.
  if (code == 204 || code == 304 || (code >= 100 && code <= 199)) {
    kind_ = TKind::NoBody;
    return;
  }
  bool hasTransferCoding = false;
  bool chunked = false;
  int64_t length = -1;
  bool lengthClear = true;
  for (qsizetype i = 1; i < headerLines.size(); ++i) {
    QString name;
    QString value;
    if (!SplitField(headerLines.at(i), name, value)) continue;
    if (name.compare(QLatin1String("Transfer-Encoding"), Qt::CaseInsensitive) == 0) {
      hasTransferCoding = true;
      // Only the last coding tells how the message ends.
      chunked = value.split(QLatin1Char(','))
                    .last()
                    .trimmed()
                    .compare(QLatin1String("chunked"), Qt::CaseInsensitive) == 0;
    } else if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
      const int64_t value64 = DecimalLength(value);
      // A repeated equal value ("5" twice) keeps the length clear. A differing or malformed one
      // makes it unclear for good, even though length is still overwritten.
      if (value64 < 0 || (length >= 0 && length != value64)) lengthClear = false;
      length = value64;
    }
  }
  if (hasTransferCoding) {
    // A transfer coding overrides any length; one that is not chunked ends
    // with the connection.
    if (chunked) kind_ = TKind::Chunked;
    return;
  }
  if (lengthClear && length >= 0) {
    contentLength_ = length;
    // Content-Length 0 counts as no body, so Complete is true at once.
    kind_ = length == 0 ? TKind::NoBody : TKind::Length;
  }
}

int THttpFraming::Want(int block) const {
  if (kind_ != TKind::Length) return block;
  // For example, with length 1000, 900 received and a block of 4096, this gives 100. The max with
  // 0 keeps the result from going negative if more arrived than announced.
  return static_cast<int>(
      std::min<int64_t>(block, std::max<int64_t>(contentLength_ - received_, 0)));
}

bool THttpFraming::Complete() const {
  switch (kind_) {
    case TKind::NoBody:
      return true;
    case TKind::Length:
      return received_ >= contentLength_;
    case TKind::Chunked:
      return chunk_ == TChunk::Done;
    case TKind::UntilClose:
      // An UntilClose body is never complete by itself; only the server's close ends it.
      break;
  }
  return false;
}

void THttpFraming::Feed(const char* bytes, int length) {
  if (length <= 0) return;
  // For a chunked body this count includes the size lines and line ends, not only the data.
  received_ += length;
  if (kind_ == TKind::Chunked) FeedChunked(bytes, length);
}

void THttpFraming::EndOfSizeLine() {
  // A zero size marks the last chunk, and trailer lines follow it.
  chunk_ = chunkLeft_ == 0 ? TChunk::TrailerLineStart : TChunk::Data;
}

void THttpFraming::FeedChunked(const char* bytes, int length) {
  for (int i = 0; i < length; ++i) {
    const char c = bytes[i];
    switch (chunk_) {
      case TChunk::SizeStart:
      case TChunk::Size: {
        const int digit = HexDigit(c);
        if (digit >= 0) {
          // chunkLeft_ is 0 whenever a size line starts, since Data leaves only at 0, so "1A"
          // gives 26.
          chunkLeft_ = chunkLeft_ * 16 + digit;
          chunk_ = chunkLeft_ > kLargestLength ? TChunk::Malformed : TChunk::Size;
        } else if (chunk_ == TChunk::SizeStart) {
          chunk_ = TChunk::Malformed;
        } else if (c == ';' || c == ' ' || c == '\t') {
          // The rest of the line up to its LF is skipped, extension and all.
          chunk_ = TChunk::Extension;
        } else if (c == '\r') {
          chunk_ = TChunk::SizeLineFeed;
        } else if (c == '\n') {
          EndOfSizeLine();
        } else {
          chunk_ = TChunk::Malformed;
        }
        break;
      }
      case TChunk::Extension:
        if (c == '\n') EndOfSizeLine();
        break;
      case TChunk::SizeLineFeed:
        if (c == '\n') {
          EndOfSizeLine();
        } else {
          chunk_ = TChunk::Malformed;
        }
        break;
      case TChunk::Data: {
        // Skip the rest of this chunk's data in one step.
        const int64_t skip = std::min<int64_t>(chunkLeft_, length - i);
        chunkLeft_ -= skip;
        i += static_cast<int>(skip) - 1;
        if (chunkLeft_ == 0) chunk_ = TChunk::DataEnd;
        break;
      }
      case TChunk::DataEnd:
        // Both CRLF and a bare LF end the data line.
        if (c == '\r') {
          chunk_ = TChunk::DataLineFeed;
        } else if (c == '\n') {
          chunk_ = TChunk::SizeStart;
        } else {
          chunk_ = TChunk::Malformed;
        }
        break;
      case TChunk::DataLineFeed:
        chunk_ = c == '\n' ? TChunk::SizeStart : TChunk::Malformed;
        break;
      case TChunk::TrailerLineStart:
        // An empty line ends the trailer; any other line is a field and is skipped.
        if (c == '\n') {
          chunk_ = TChunk::Done;
        } else {
          chunk_ = c == '\r' ? TChunk::TrailerLineFeed : TChunk::TrailerLine;
        }
        break;
      case TChunk::TrailerLineFeed:
        // A CR not followed by LF counts as the start of a trailer field line.
        chunk_ = c == '\n' ? TChunk::Done : TChunk::TrailerLine;
        break;
      case TChunk::TrailerLine:
        if (c == '\n') chunk_ = TChunk::TrailerLineStart;
        break;
      // Both states absorb the rest. Malformed never becomes complete, so such a body ends only
      // with the close.
      case TChunk::Done:
      case TChunk::Malformed:
        return;
    }
  }
}
