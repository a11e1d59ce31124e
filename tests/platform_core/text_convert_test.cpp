/*
 * Pins down three text-to-integer conversions: TryStrToInt, which reports whether the whole text
 * is a 32-bit integer and writes its output only on success; StrToIntDef, expected to give the
 * same number or else its default; and ReadProfileInteger, which also takes a leading 0x or 0X as
 * hexadecimal and falls back to the default it is given. Each table pairs a text with its expected
 * result, and the loops check every function against the same row.
 */
#include "platform/core/text_convert.h"

#include <gtest/gtest.h>

#include <QString>
#include <optional>

namespace {

// Expected is nullopt where TryStrToInt must fail and StrToIntDef must return its default.
struct TConvertCase {
  const char* Text;
  std::optional<int32_t> Expected;  // nullopt: not a number
};

TEST(TextConvertTest, TryStrToIntFollowsTheClassicRules) {
  // Decimal takes one optional sign and leading spaces only; a dollar sign starts hexadecimal,
  // whose 32 bits are read as two's complement, so "$FFFFFFFF" gives -1 and "-$FFFFFFFF" negates
  // that to 1, while a ninth significant hex digit, a tab, a trailing blank or a sign after the
  // dollar fails.
  const TConvertCase cases[] = {
      {"0", 0},
      {"5000", 5000},
      {"-5", -5},
      {"+7", 7},
      {"   7", 7},
      {"007", 7},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"000000000000000000002147483647", 2147483647},
      {"$1E", 30},
      {"$1e", 30},
      {"$aBcD", 0xABCD},
      {"  $10", 16},
      {"-$1E", -30},
      {"+$1E", 30},
      {"$7FFFFFFF", 2147483647},
      // Hexadecimal fills all 32 bits: the top bit is the sign.
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},
      {"$000000000001", 1},
      // Not numbers.
      {"", std::nullopt},
      {" ", std::nullopt},
      {"7 ", std::nullopt},
      {"30s", std::nullopt},
      {"yes", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"- 5", std::nullopt},
      {"$ 1", std::nullopt},
      {"$1G", std::nullopt},
      {"1E", std::nullopt},
      {"0x1E", std::nullopt},
      {"1.5", std::nullopt},
      {"1,000", std::nullopt},
      {"\t7", std::nullopt},
      {"$-1", std::nullopt},
      // Beyond 32 bits.
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"$FFFFFFFFFFFFFFFFFFFF", std::nullopt},
  };
  for (const TConvertCase& c : cases) {
    SCOPED_TRACE(std::string("text: \"") + c.Text + "\"");
    // 12345 is no row's expected value, so a failed call that wrote anything to value would show
    // here.
    int32_t value = 12345;
    const bool ok = platform::TryStrToInt(QString::fromLatin1(c.Text), value);
    EXPECT_EQ(ok, c.Expected.has_value());
    if (c.Expected) {
      EXPECT_EQ(value, *c.Expected);
    } else {
      EXPECT_EQ(value, 12345) << "a failed conversion leaves the value alone";
    }
    // -77 is likewise no row's result, so a converted number and the default cannot be confused.
    EXPECT_EQ(platform::StrToIntDef(QString::fromLatin1(c.Text), -77), c.Expected.value_or(-77));
  }
}

TEST(TextConvertTest, NonAsciiDigitsAreNotDigits) {
  int32_t value = 0;
  // Arabic-Indic digit three, and a full-width seven.
  EXPECT_FALSE(platform::TryStrToInt(QString(QChar(0x0663)), value));
  EXPECT_FALSE(platform::TryStrToInt(QString(QChar(0xFF17)), value));
  // Hexadecimal digits are also ASCII only: a full-width A after the dollar sign fails.
  EXPECT_FALSE(platform::TryStrToInt(QStringLiteral("$") + QChar(0xFF21), value));
}

// How a settings value is read, with 15 as the key's default.
TEST(TextConvertTest, ReadProfileIntegerTurnsLeading0xIntoHex) {
  // 15 stands for the default throughout; "0x123456789" fails because nine hex digits exceed 32
  // bits, as "123456789012" does in decimal.
  const struct {
    const char* Text;
    int32_t Expected;
  } cases[] = {
      {"", 15},
      {"2", 2},
      {"5000", 5000},
      {"-5", -5},
      {"-1", -1},
      {"0x1E", 30},
      {"0X1e", 30},
      {"0x1e", 30},
      {"$1E", 30},
      {"0xFFFFFFFF", -1},
      {"30s", 15},
      {"yes", 15},
      {"2147483647", 2147483647},
      {"2147483648", 15},
      {"-2147483648", INT32_MIN},
      {"  7", 7},
      {"7 ", 15},
      {"+7", 7},
      // Only a text longer than "0x" is rewritten; "0x" alone stays invalid.
      {"0x", 15},
      {"0X", 15},
      {"0", 0},
      {"00", 0},
      {"0x0", 0},
      // The prefix counts only at the very start.
      {" 0x1E", 15},
      {"-0x1E", 15},
      {"0x-5", 15},
      {"0x$1E", 15},
      {"0x123456789", 15},
      {"123456789012", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text: \"") + c.Text + "\"");
    EXPECT_EQ(platform::ReadProfileInteger(QString::fromLatin1(c.Text), 15), c.Expected);
  }
  // A null string counts as an absent value and gives the default.
  EXPECT_EQ(platform::ReadProfileInteger(QString(), 15), 15) << "an absent value";
  // The default returned is the one passed in, 1 here, not the table's 15.
  EXPECT_EQ(platform::ReadProfileInteger(QStringLiteral("yes"), 1), 1) << "the key's own default";
}

}  // namespace
