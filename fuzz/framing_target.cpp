#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "fuzz_targets.h"
#include "net/http_framing.h"

namespace fuzz {

namespace {

constexpr int kBlock = 16384;

struct TFed {
  qsizetype Taken = 0;  // bytes fed before the decoder said complete (or all)
  bool Complete = false;
  int64_t Received = 0;
};

// Feeds the body as the probe does: each receive takes at most what Want()
// allows of the next piece, and the feed stops once the body is complete.
// piece(i) gives the size of the i-th receive's offer.
template <class Piece>
TFed Feed(const QStringList& header, const QByteArray& body, Piece piece) {
  THttpFraming framing(header);
  TFed fed;
  for (int i = 0; fed.Taken < body.size() && !framing.Complete(); ++i) {
    const int want = framing.Want(piece(i));
    Check(want >= 0 && want <= piece(i), "Want stays within the block");
    const int n = static_cast<int>(std::min<qsizetype>(want, body.size() - fed.Taken));
    if (n == 0) break;
    framing.Feed(body.constData() + fed.Taken, n);
    fed.Taken += n;
  }
  fed.Complete = framing.Complete();
  fed.Received = framing.Received();
  Check(fed.Received == fed.Taken, "every byte fed is counted");
  if (framing.Kind() == THttpFraming::TKind::Length) {
    Check(fed.Received <= framing.ContentLength(), "never past the announced length");
    Check(fed.Complete == (fed.Received == framing.ContentLength()),
          "a length body is complete exactly at its length");
  }
  if (framing.Kind() == THttpFraming::TKind::NoBody) {
    Check(fed.Complete && fed.Taken == 0, "a response without a body takes nothing");
  }
  if (framing.Kind() == THttpFraming::TKind::UntilClose) {
    Check(!fed.Complete, "a body that ends with the close is never complete before it");
  }
  return fed;
}

}  // namespace

int Framing(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the pieces of the split feed; then the header
  // lines up to the first empty line, then the body.
  const uint8_t seed = data[0];
  const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  QStringList header;
  qsizetype at = 0;
  while (at < input.size()) {
    qsizetype end = input.indexOf('\n', at);
    if (end < 0) end = input.size();
    QByteArray line = input.mid(at, end - at);
    if (line.endsWith('\r')) line.chop(1);
    at = end + 1;
    header.append(QString::fromLatin1(line));
    if (line.isEmpty()) break;
  }
  const QByteArray body = at < input.size() ? input.mid(at) : QByteArray();

  const int code = THttpFraming::StatusCode(header.value(0));
  // Three digits, leading zeros included ("020" is 20); 0 for no status line.
  Check(code >= 0 && code <= 999, "a status code has at most three digits");
  Check(THttpFraming::IsInterim(header) == (code >= 100 && code <= 199),
        "an interim response is a 1xx one");

  const TFed whole = Feed(header, body, [](int) { return kBlock; });
  const TFed bytes = Feed(header, body, [](int) { return 1; });
  const TFed split = Feed(header, body, [seed](int i) { return (seed + 7 * i) % 16 + 1; });
  // Byte by byte finds the exact end of the body; a bigger piece ends on the
  // receive that holds that byte.
  Check(whole.Complete == bytes.Complete && split.Complete == bytes.Complete,
        "whole and split feeds agree whether the body is complete");
  if (bytes.Complete) {
    Check(whole.Taken >= bytes.Taken && split.Taken >= bytes.Taken,
          "no feed completes before the body's last byte");
    Check(split.Taken - bytes.Taken < 16,
          "a split feed completes on the receive with the last byte");
  } else {
    Check(whole.Taken == bytes.Taken && split.Taken == bytes.Taken,
          "an incomplete body is taken alike however it is split");
  }
  THttpFraming kind(header);
  if (kind.Kind() == THttpFraming::TKind::Length) {
    Check(whole.Taken == bytes.Taken && split.Taken == bytes.Taken,
          "a length body is taken to the same byte however it is split");
  }
  return 0;
}

}  // namespace fuzz
