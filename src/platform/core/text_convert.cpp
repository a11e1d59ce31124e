/*
 * Parses signed 32-bit integers from text. HexDigit classifies one character, and TryStrToInt does
 * the parsing along separate hexadecimal and decimal paths. StrToIntDef and ReadProfileInteger
 * wrap it with a fallback; the latter first turns a 0x prefix into '$'.
 */
#include "platform/core/text_convert.h"

namespace platform {

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

bool TryStrToInt(const QString& text, int32_t& value) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && text.at(i) == u' ') ++i;
  bool negative = false;
  if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
    negative = text.at(i) == u'-';
    ++i;
  }
  if (i < n && text.at(i) == u'$') {
    ++i;
    if (i == n) return false;
    uint64_t acc = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(text.at(i).unicode());
      if (d < 0) return false;
      acc = acc * 16 + static_cast<uint64_t>(d);
      // Stops as soon as the value passes 32 bits, so acc never overflows however many digits
      // follow.
      if (acc > 0xFFFFFFFFu) return false;
    }
    // All 32 bits are value bits; the sign bit wraps, and a '-' negates the
    // wrapped value modulo 2^32.
    uint32_t bits = static_cast<uint32_t>(acc);
    // Negation is modulo 2^32: "-$FFFFFFFF" has bits 0xFFFFFFFF, which become 1.
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
  }
  if (i == n) return false;
  uint64_t acc = 0;
  for (; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < u'0' || c > u'9') return false;
    acc = acc * 10 + static_cast<uint64_t>(c - u'0');
    // Allows one more than 2147483647 so that "-2147483648" parses; the check after the loop
    // rejects that value when no '-' came first.
    if (acc > 2147483648u) return false;
  }
  if (!negative && acc > 2147483647u) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(acc)) : static_cast<int32_t>(acc);
  return true;
}

int32_t StrToIntDef(const QString& text, int32_t def) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : def;
}

int32_t ReadProfileInteger(const QString& text, int32_t def) {
  // The size above 2 leaves a bare "0x" to the ordinary path, where it fails at the 'x'.
  if (text.size() > 2 &&
      (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
    return StrToIntDef(QLatin1Char('$') + text.mid(2), def);
  }
  return StrToIntDef(text, def);
}

}  // namespace platform
