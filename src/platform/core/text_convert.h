#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// Text to signed 32-bit integer, by the classic rules:
// - leading blanks (spaces) are skipped;
// - then an optional '+' or '-';
// - then decimal digits, or '$' followed by hexadecimal digits (either case);
// - nothing else: no trailing blanks, no letters after the number, no empty
//   text, no lone sign or '$'.
// Decimal values must fit in -2147483648..2147483647. Hexadecimal values may
// use all 32 bits and are taken as two's complement, so "$FFFFFFFF" is -1 and
// "$80000000" is -2147483648; a sign in front of '$' negates that value
// ("-$1E" is -30). More than 32 bits fails.
// Returns false when the text is not such a number; value is then unchanged.
bool TryStrToInt(const QString& text, int32_t& value);

// The number in text, or def when it is not one (see TryStrToInt).
int32_t StrToIntDef(const QString& text, int32_t def);

// How the settings file reads a whole number: a text longer than two
// characters that starts with "0x" or "0X" has those two replaced by '$';
// the result is converted as above, and anything unreadable gives def.
int32_t ReadProfileInteger(const QString& text, int32_t def);

}  // namespace platform
