/*
 * Checks the program's text-to-integer conversions against a second, plain reading of the same
 * rules. Number reads the raw input twice, as Latin-1 and as UTF-8. For each text, CheckText
 * compares TryStrToInt with Reference and checks that a value written out reads back and that a
 * failed read leaves its output alone. It also checks that StrToIntDef agrees and that
 * ReadProfileInteger takes a leading "0x" as '$'.
 */
#include <QString>
#include <optional>
#include <string>

#include "fuzz_targets.h"
#include "platform/core/text_convert.h"

namespace fuzz {

namespace {

// The rules spelled out a second time, plainly: leading spaces, a sign, then
// decimal digits within 32 signed bits or '$' and hexadecimal digits within
// 32 bits (two's complement).
std::optional<int32_t> Reference(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text.at(i) == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
    negative = text.at(i) == QLatin1Char('-');
    ++i;
  }
  const bool hex = i < text.size() && text.at(i) == QLatin1Char('$');
  if (hex) ++i;
  std::string digits;
  for (; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    const bool ok =
        (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    if (!ok) return std::nullopt;
    digits += static_cast<char>(c);
  }
  if (digits.empty()) return std::nullopt;
  const size_t first = digits.find_first_not_of('0');
  // Leading zeros are dropped so the length limit counts only significant digits: "007" becomes
  // "7", and an all-zero run becomes "0".
  digits = first == std::string::npos ? "0" : digits.substr(first);
  // Eight hex digits fill 32 bits and ten decimal digits fit a long long, so the stoll below
  // cannot overflow.
  if (digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  const long long magnitude = std::stoll(digits, nullptr, hex ? 16 : 10);
  if (hex) {
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    // Negative hex wraps in 32 bits: "-$1" gives 0u - 1, all bits set, which reads as -1.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  const long long v = negative ? -magnitude : magnitude;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

void CheckText(const QString& text) {
  // The starting value shows whether a failed read writes to it.
  int32_t value = 12345;
  const bool ok = platform::TryStrToInt(text, value);
  const std::optional<int32_t> expected = Reference(text);
  Check(ok == expected.has_value(), "a number is read exactly when the rules allow it");
  if (ok) {
    Check(value == *expected, "the value read is the reference value");
    int32_t again = 0;
    Check(platform::TryStrToInt(QString::number(value), again) && again == value,
          "a number written out reads back");
  } else {
    Check(value == 12345, "a failed read leaves the value alone");
  }
  Check(platform::StrToIntDef(text, -7) == (ok ? value : -7), "StrToIntDef agrees");
  const bool zeroX = text.size() > 2 &&
                     (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")));
  // "0x1F" becomes "$1F"; a bare "0x" stays as it is.
  const QString profileText = zeroX ? QLatin1Char('$') + text.mid(2) : text;
  Check(platform::ReadProfileInteger(text, 99) == platform::StrToIntDef(profileText, 99),
        "the settings rule is \"0x\" as '$'");
}

}  // namespace

int Number(const uint8_t* data, size_t size) {
  const auto* chars = reinterpret_cast<const char*>(data);
  const qsizetype n = static_cast<qsizetype>(size);
  CheckText(QString::fromLatin1(chars, n));
  CheckText(QString::fromUtf8(chars, n));
  return 0;
}

}  // namespace fuzz
