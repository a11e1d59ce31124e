/*
 * Checks how THttpFraming reads a response header to decide where the body ends, and how it then
 * follows a body fed to it in pieces. The header table builds each framing from a list of lines
 * and compares Kind, and ContentLength where the case gives one. IsInterim is checked on the
 * status line alone. The other two tests feed bytes through Feed and use Want to ask how many more
 * to read and Complete to ask whether the body has ended. They cover a counted body, and chunked
 * bodies fed both whole and one byte at a time.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http_framing.h"

namespace {

using TKind = THttpFraming::TKind;

// Builds a header as the probe holds it: one Latin-1 string per line, then an empty string for the
// blank line that ends the header. Header({"HTTP/1.1 200 OK"}) therefore has two entries.
QStringList Header(std::initializer_list<const char*> lines) {
  QStringList header;
  for (const char* line : lines) header << QString::fromLatin1(line);
  header << QString();
  return header;
}

TEST(HttpFramingTest, TheHeaderTellsWhereTheBodyEnds) {
  // By the table, a Content-Length counts only as plain digits, and blanks around them are
  // allowed. Repeated copies must agree. Chunked as the last coding wins over a length. 204 and
  // 304 have no body whatever they announce. A status line that is garbage, or has a four-digit
  // code, leaves the body running until the close.
  const struct {
    const char* name;
    QStringList header;
    TKind kind;
    int64_t length;
  } cases[] = {
      {"NoLength", Header({"HTTP/1.1 200 OK", "Server: x"}), TKind::UntilClose, -1},
      {"Length", Header({"HTTP/1.1 200 OK", "content-length:  12 "}), TKind::Length, 12},
      {"LengthZero", Header({"HTTP/1.1 200 OK", "Content-Length: 0"}), TKind::NoBody, 0},
      {"SameLengthTwice", Header({"HTTP/1.1 200 OK", "Content-Length: 7", "Content-Length: 7"}),
       TKind::Length, 7},
      {"DifferingLengths", Header({"HTTP/1.1 200 OK", "Content-Length: 7", "Content-Length: 8"}),
       TKind::UntilClose, -1},
      {"SignedLength", Header({"HTTP/1.1 200 OK", "Content-Length: +7"}), TKind::UntilClose, -1},
      {"LengthWithText", Header({"HTTP/1.1 200 OK", "Content-Length: 7x"}), TKind::UntilClose, -1},
      {"HugeLength", Header({"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999999"}),
       TKind::UntilClose, -1},
      {"BlankBeforeColon", Header({"HTTP/1.1 200 OK", "Content-Length : 7"}), TKind::UntilClose,
       -1},
      {"Chunked", Header({"HTTP/1.1 200 OK", "Transfer-Encoding: Chunked"}), TKind::Chunked, -1},
      {"ChunkedOverLength",
       Header({"HTTP/1.1 200 OK", "Content-Length: 5", "Transfer-Encoding: gzip, chunked"}),
       TKind::Chunked, -1},
      {"OtherCoding", Header({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked, gzip"}),
       TKind::UntilClose, -1},
      {"NoContent", Header({"HTTP/1.1 204 No Content", "Content-Length: 50"}), TKind::NoBody, -1},
      {"NotModified", Header({"HTTP/1.0 304 Not Modified"}), TKind::NoBody, -1},
      {"Garbage", Header({"\x16\x03\x01garbage", "Content-Length: 5"}), TKind::UntilClose, -1},
      {"StatusWithoutReason", Header({"HTTP/1.1 200", "Content-Length: 3"}), TKind::Length, 3},
      {"LongStatus", Header({"HTTP/1.1 2000 OK", "Content-Length: 3"}), TKind::UntilClose, -1},
      {"EmptyHeader", QStringList{QString()}, TKind::UntilClose, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const THttpFraming framing(c.header);
    EXPECT_EQ(framing.Kind(), c.kind);
    // A length of -1 marks rows where no length applies, so only Kind is compared.
    if (c.length >= 0) {
      EXPECT_EQ(framing.ContentLength(), c.length);
    }
  }
  // Any 1xx status is interim, whatever lines follow it; an empty list is not.
  EXPECT_TRUE(THttpFraming::IsInterim(Header({"HTTP/1.1 100 Continue"})));
  EXPECT_TRUE(THttpFraming::IsInterim(Header({"HTTP/1.1 103 Early Hints", "Link: x"})));
  EXPECT_FALSE(THttpFraming::IsInterim(Header({"HTTP/1.1 200 OK"})));
  EXPECT_FALSE(THttpFraming::IsInterim({}));
}

TEST(HttpFramingTest, ALengthIsCompleteAtItsLastByteAndNeverAsksForMore) {
  // Want caps a read at what the counted body still lacks. It is 10 of 16384 at first, then 3
  // after seven bytes, or the caller's 2 when that is smaller. It is 0 once all ten have arrived,
  // so a reader never takes bytes beyond the body.
  THttpFraming framing(Header({"HTTP/1.1 200 OK", "Content-Length: 10"}));
  EXPECT_EQ(framing.Want(16384), 10);
  framing.Feed("0123456", 7);
  EXPECT_FALSE(framing.Complete());
  EXPECT_EQ(framing.Want(16384), 3);
  EXPECT_EQ(framing.Want(2), 2);
  framing.Feed("789", 3);
  EXPECT_TRUE(framing.Complete());
  EXPECT_EQ(framing.Want(16384), 0);
}

// Chunked bodies, fed whole and one byte at a time: complete exactly at the
// end of the trailer, or never when the encoding is broken.
TEST(HttpFramingTest, ChunkedBodiesEndAtTheirZeroSizeChunk) {
  // The counts are traced from the bodies. "5\r\nhello\r\n0\r\n\r\n" is 3 + 7 + 3 + 2 = 15 bytes.
  // In MoreAfterTheEnd the last "\n" of "0\r\n\r\n" is byte 5, so the bytes that follow must not
  // matter.
  const struct {
    const char* name;
    std::string body;
    size_t completeAt;  // bytes after which it is complete; 0: never
  } cases[] = {
      {"OneChunk", "5\r\nhello\r\n0\r\n\r\n", 15},
      {"TwoChunksAndExtension", "5\r\nhello\r\n6;a=b\r\n world\r\n0\r\n\r\n", 30},
      {"Trailer", "1\r\nx\r\n0\r\nA: b\r\nC: d\r\n\r\n", 23},
      {"LineFeedsOnly", "3\nabc\n0\n\n", 9},
      {"HexSize", "A\r\n0123456789\r\n0\r\n\r\n", 20},
      {"MoreAfterTheEnd", "0\r\n\r\nHTTP/1.1 200 OK", 5},
      {"NotHex", "xyz\r\n", 0},
      {"NoLineEndAfterData", "2\r\nabc\r\n0\r\n\r\n", 0},
      {"NoTrailerEnd", "0\r\nA: b\r\n", 0},
      {"HugeSize", "FFFFFFFFFFFFFFFFFFFF\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THttpFraming whole(Header({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked"}));
    // Fed in one call, only whether the body ended can be checked, not at which byte.
    whole.Feed(c.body.data(), static_cast<int>(c.body.size()));
    EXPECT_EQ(whole.Complete(), c.completeAt != 0);

    // A second framing, fed byte by byte, finds the exact byte at which Complete turns true. The
    // loop stops there, so bytes after the end are never fed.
    THttpFraming bytes(Header({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked"}));
    size_t completeAt = 0;
    for (size_t i = 0; i < c.body.size() && completeAt == 0; ++i) {
      bytes.Feed(&c.body[i], 1);
      if (bytes.Complete()) completeAt = i + 1;
    }
    // Here 0 means Complete never turned true, which is what the broken encodings expect.
    EXPECT_EQ(completeAt, c.completeAt);
  }
}

}  // namespace
