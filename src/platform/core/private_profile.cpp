#include "platform/core/private_profile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <atomic>

#include "platform/core/paths.h"
#include "platform/core/regular_file.h"

namespace platform {

namespace {

// Longest value text handed back, as with a 1024-character buffer.
constexpr qsizetype kMaxValueLength = 1023;

const QByteArray kUtf8ByteOrderMark("\xEF\xBB\xBF");

std::atomic<int> fileReads{0};

// Decodes a piece of a line. A U+FEFF there is text like any other: the
// decoder must not take it for a byte order mark.
QString Decode(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = utf8(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

QString CutValue(QString value) {
  if (value.size() > kMaxValueLength) {
    qsizetype n = kMaxValueLength;
    // Never split a surrogate pair.
    if (value.at(n - 1).isHighSurrogate()) --n;
    value.truncate(n);
  }
  return value;
}

bool HasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// What a line is, and the name it gives when it is a section header or a
// "Key=Value" line.
struct TLineName {
  enum TKind { Other, Blank, Header, Key } Kind = Other;
  bool Ascii = true;
  QLatin1StringView AsciiName;  // the name, when the line is plain ASCII
  QString DecodedName;          // else the name as the line decodes

  bool Is(const QString& wanted) const {
    return Ascii ? QString::compare(wanted, AsciiName, Qt::CaseInsensitive) == 0
                 : DecodedName.compare(wanted, Qt::CaseInsensitive) == 0;
  }
};

// The blanks QString::trimmed() removes, as far as ASCII goes.
bool IsAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

QByteArrayView TrimAscii(QByteArrayView text) {
  while (!text.isEmpty() && IsAsciiSpace(text.front())) text = text.sliced(1);
  while (!text.isEmpty() && IsAsciiSpace(text.back())) text.chop(1);
  return text;
}

// The same rules for a decoded line.
TLineName DecodedLineName(const QString& line) {
  TLineName result;
  result.Ascii = false;
  const QString t = line.trimmed();
  if (t.isEmpty()) {
    result.Kind = TLineName::Blank;
  } else if (t.startsWith(QLatin1Char('['))) {
    qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) close = t.size();
    result.Kind = TLineName::Header;
    result.DecodedName = t.mid(1, close - 1).trimmed();
  } else if (!t.startsWith(QLatin1Char(';'))) {
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq > 0) {
      result.Kind = TLineName::Key;
      result.DecodedName = t.left(eq).trimmed();
    }
  }
  return result;
}

// A header line is "[name]" (blanks allowed around; a missing ']' ends the
// name at the line's end); a key line "Key=Value", unless it starts with ';'.
// A line of plain ASCII (nearly every line) is looked at without decoding
// it, since every lookup scans the lines anew. blankMatters: whether a line
// that is neither header nor key must be told apart as blank.
TLineName LineName(QByteArrayView line, bool blankMatters = true) {
  const bool ascii =
      std::all_of(line.begin(), line.end(), [](char c) { return static_cast<uchar>(c) < 0x80; });
  if (!ascii) {
    // '[' and '=' are ASCII: a line without either can only be blank or odd.
    if (!blankMatters && !line.contains('[') && !line.contains('=')) {
      TLineName odd;
      odd.Ascii = false;
      return odd;
    }
    return DecodedLineName(Decode(line.toByteArray()));
  }
  TLineName result;
  const QByteArrayView t = TrimAscii(line);
  if (t.isEmpty()) {
    result.Kind = TLineName::Blank;
  } else if (t.front() == '[') {
    qsizetype close = t.indexOf(']');
    if (close < 0) close = t.size();
    result.Kind = TLineName::Header;
    const QByteArrayView name = TrimAscii(t.sliced(1, close - 1));
    result.AsciiName = QLatin1StringView(name.data(), name.size());
  } else if (t.front() != ';') {
    const qsizetype eq = t.indexOf('=');
    if (eq > 0) {
      result.Kind = TLineName::Key;
      const QByteArrayView name = TrimAscii(t.first(eq));
      result.AsciiName = QLatin1StringView(name.data(), name.size());
    }
  }
  return result;
}

// Whether the bytes are UTF-16 that decodes and encodes back to the same
// bytes: whole code units, every surrogate in a pair.
bool WellFormedUtf16(QByteArrayView bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return false;
  bool wantLow = false;
  for (qsizetype i = 0; i < bytes.size(); i += 2) {
    const auto first = static_cast<uchar>(bytes.at(i));
    const auto second = static_cast<uchar>(bytes.at(i + 1));
    const char16_t unit = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low != wantLow) return false;
    wantLow = high;
  }
  return !wantLow;
}

const QByteArray kUtf16LeByteOrderMark("\xFF\xFE");
const QByteArray kUtf16BeByteOrderMark("\xFE\xFF");

}  // namespace

QString ProfilePath(const QString& fileName) {
  if (fileName.contains(QLatin1Char('/'))) return fileName;
  return WindowsDirectory() + QLatin1Char('/') + fileName;
}

QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& defaultValue, const QString& fileName) {
  return TPrivateProfile(fileName).ReadString(section, key, defaultValue);
}

bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& fileName) {
  TPrivateProfile profile(fileName);
  return profile.WriteString(section, key, value) && profile.UpdateFile();
}

TPrivateProfile::TPrivateProfile(const QString& fileName)
    : path_(ProfilePath(fileName)), bareName_(!fileName.contains(QLatin1Char('/'))) {
  TRegularFile file = ReadRegularFile(path_, kMaxFileBytes);
  if (file.Result == TFileRead::Missing) return;
  if (file.Result == TFileRead::Unreadable || file.Cut) {
    loadFailed_ = true;
    tooLarge_ = file.Cut;
    return;
  }
  ++fileReads;
  Parse(std::move(file.Bytes));
}

// Declared in private_profile_test_hooks.h, which only tests include.
int PrivateProfileFileReads() {
  return fileReads.load();
}

void TPrivateProfile::Parse(QByteArray data) {
  // Only the file's very first bytes can be a byte order mark; it must not
  // hide the first header, and it is written back as it was.
  // A UTF-16 file is held as UTF-8 when it comes back from that byte for
  // byte; one that would not (an odd length, a lone surrogate) is read as
  // bytes, as any other file.
  const bool bigEndian = data.startsWith(kUtf16BeByteOrderMark);
  if ((bigEndian || data.startsWith(kUtf16LeByteOrderMark)) &&
      WellFormedUtf16(QByteArrayView(data).sliced(2), bigEndian)) {
    encoding_ = bigEndian ? TEncoding::Utf16BE : TEncoding::Utf16LE;
    byteOrderMark_ = data.left(2);
    const QByteArrayView units = QByteArrayView(data).sliced(2);
    // A second U+FEFF after the mark is text.
    QStringDecoder decoder(
        bigEndian ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder(units);
    data = QByteArray();
    text_ = decoded.toUtf8();
  } else {
    if (data.startsWith(kUtf8ByteOrderMark)) {
      byteOrderMark_ = kUtf8ByteOrderMark;
      data.remove(0, kUtf8ByteOrderMark.size());
    }
    text_ = std::move(data);
    // Bytes that start like UTF-16 but are none: a change could make them
    // whole UTF-16, which the next read would decode, so that no key read
    // back as written. Such a file is read but never written.
    ambiguous_ = byteOrderMark_.isEmpty() && (text_.startsWith(kUtf16LeByteOrderMark) ||
                                              text_.startsWith(kUtf16BeByteOrderMark));
  }
  const TSpan first = LineAt(0);
  if (first.Next > first.End) lineEnding_ = text_.mid(first.End, first.Next - first.End);
}

TPrivateProfile::TSpan TPrivateProfile::LineAt(qsizetype start) const {
  const char* bytes = text_.constData();
  const qsizetype n = text_.size();
  qsizetype i = start;
  while (i < n && bytes[i] != '\r' && bytes[i] != '\n') ++i;
  TSpan line{start, i, i};
  if (i < n) line.Next = bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n' ? i + 2 : i + 1;
  return line;
}

QByteArrayView TPrivateProfile::Bytes(const TSpan& line) const {
  return QByteArrayView(text_).sliced(line.Start, line.End - line.Start);
}

QByteArray TPrivateProfile::Text() const {
  if (encoding_ == TEncoding::EightBit) return byteOrderMark_ + text_;
  QStringEncoder encoder(
      encoding_ == TEncoding::Utf16BE ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE,
      QStringEncoder::Flag::Stateless);
  // A U+FEFF at the start of the text is text (it followed the mark), which
  // QString::fromUtf8 would drop as a mark of its own.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return byteOrderMark_ + encoder(decoder(text_));
}

std::optional<TPrivateProfile::TSpan> TPrivateProfile::FindSection(const QString& section) const {
  const QString wanted = section.trimmed();
  for (qsizetype pos = 0; pos < text_.size();) {
    const TSpan line = LineAt(pos);
    const TLineName name = LineName(Bytes(line), false);
    if (name.Kind == TLineName::Header && name.Is(wanted)) return line;
    pos = line.Next;
  }
  return std::nullopt;
}

std::optional<TPrivateProfile::TSpan> TPrivateProfile::FindKey(const TSpan& header,
                                                               const QString& key,
                                                               qsizetype* valuePos) const {
  const QString wanted = key.trimmed();
  for (qsizetype pos = header.Next; pos < text_.size();) {
    const TSpan line = LineAt(pos);
    const TLineName name = LineName(Bytes(line), false);
    if (name.Kind == TLineName::Header) break;
    if (name.Kind == TLineName::Key && name.Is(wanted)) {
      // '=' is ASCII, so its first byte in the raw line is the same '='.
      const QByteArrayView raw = Bytes(line);
      qsizetype at = raw.indexOf('=') + 1;
      while (at < raw.size() && IsBlank(raw.at(at))) ++at;
      *valuePos = at;
      return line;
    }
    pos = line.Next;
  }
  return std::nullopt;
}

QString TPrivateProfile::ReadString(const QString& section, const QString& key,
                                    const QString& defaultValue) const {
  QString fallback = defaultValue;
  while (fallback.endsWith(QLatin1Char(' ')) || fallback.endsWith(QLatin1Char('\t'))) {
    fallback.chop(1);
  }
  fallback = CutValue(fallback);
  if (key.trimmed().isEmpty()) return fallback;
  const std::optional<TSpan> header = FindSection(section);
  if (!header) return fallback;
  qsizetype valuePos = 0;
  const std::optional<TSpan> line = FindKey(*header, key, &valuePos);
  if (!line) return fallback;
  return CutValue(Decode(Bytes(*line).sliced(valuePos).toByteArray()).trimmed());
}

bool TPrivateProfile::WriteString(const QString& section, const QString& key,
                                  const QString& value) {
  const QString sectionName = section.trimmed();
  const QString keyName = key.trimmed();
  // Anything that would read back as something else is refused.
  if (ambiguous_) return false;
  if (sectionName.isEmpty() || HasLineBreak(sectionName) ||
      sectionName.contains(QLatin1Char(']'))) {
    return false;
  }
  if (keyName.isEmpty() || HasLineBreak(keyName) || keyName.contains(QLatin1Char('=')) ||
      keyName.startsWith(QLatin1Char('[')) || keyName.startsWith(QLatin1Char(';'))) {
    return false;
  }
  if (HasLineBreak(value)) return false;

  const QByteArray newLine = keyName.toUtf8() + "=" + value.toUtf8();
  const std::optional<TSpan> header = FindSection(sectionName);
  if (!header) {
    EnsureLastLineEnded();
    if (!text_.isEmpty() && !LastLineBlank()) text_ += lineEnding_;
    text_ += "[" + sectionName.toUtf8() + "]" + lineEnding_ + newLine + lineEnding_;
    modified_ = true;
    return true;
  }

  qsizetype valuePos = 0;
  const std::optional<TSpan> existing = FindKey(*header, keyName, &valuePos);
  if (existing) {
    // The key part stays as it was written, so the line keeps what it is.
    QByteArray changed = Bytes(*existing).first(valuePos).toByteArray() + value.toUtf8();
    // Unless the new value changes how the key decodes: the key of a line
    // that is not UTF-8 as a whole is read as Latin-1, so a new value can turn
    // a foreign line into UTF-8 (or back) and the line into another key. Then
    // the whole line is written anew, in UTF-8.
    const TLineName name = LineName(changed);
    if (name.Kind != TLineName::Key || !name.Is(keyName)) changed = newLine;
    if (Bytes(*existing) != changed) {
      text_.replace(existing->Start, existing->End - existing->Start, changed);
      modified_ = true;
    }
    return true;
  }

  // Append after the last non-blank line of the section, so that blank lines
  // separating it from the next section stay where they are.
  TSpan last = *header;
  for (qsizetype pos = header->Next; pos < text_.size();) {
    const TSpan line = LineAt(pos);
    const TLineName::TKind kind = LineName(Bytes(line)).Kind;
    if (kind == TLineName::Header) break;
    if (kind != TLineName::Blank) last = line;
    pos = line.Next;
  }
  // Only the file's last line can lack a line end.
  const QByteArray before = last.Next == last.End ? lineEnding_ : QByteArray();
  text_.insert(last.Next, before + newLine + lineEnding_);
  modified_ = true;
  return true;
}

void TPrivateProfile::EnsureLastLineEnded() {
  if (!text_.isEmpty() && !text_.endsWith('\n') && !text_.endsWith('\r')) text_ += lineEnding_;
}

bool TPrivateProfile::LastLineBlank() const {
  // The text ends with a line end: the last line lies between it and the
  // line end before it (a CR LF at the end is one line end).
  qsizetype end = text_.size() - (text_.endsWith("\r\n") ? 2 : 1);
  qsizetype start = end;
  while (start > 0 && text_.at(start - 1) != '\n' && text_.at(start - 1) != '\r') --start;
  return LineName(QByteArrayView(text_).sliced(start, end - start)).Kind == TLineName::Blank;
}

bool TPrivateProfile::UpdateFile() {
  if (loadFailed_ || ambiguous_) return false;
  const QFileInfo info(path_);
  if (bareName_ && !QDir().mkpath(info.absolutePath())) return false;
  // A read-only file is left alone, even though the rename would replace it.
  if (info.exists() && !info.isWritable()) return false;

  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = Text();
  if (file.write(text) != text.size()) {
    file.cancelWriting();
    file.commit();
    return false;
  }
  if (!file.commit()) return false;
  modified_ = false;
  return true;
}

}  // namespace platform
