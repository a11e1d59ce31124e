#include "platform/core/private_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <atomic>

#include "platform/core/paths.h"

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

// The section name of a header line ("[name]", blanks allowed around), or a
// null string when the line is no header.
QString HeaderName(const QString& line) {
  const QString t = line.trimmed();
  if (!t.startsWith(QLatin1Char('['))) return QString();
  qsizetype close = t.indexOf(QLatin1Char(']'));
  if (close < 0) close = t.size();
  QString name = t.mid(1, close - 1).trimmed();
  if (name.isNull()) name = QLatin1String("");
  return name;
}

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
  const QFileInfo info(path_);
  if (!info.exists()) return;
  QFile file(path_);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    loadFailed_ = true;
    return;
  }
  ++fileReads;
  Parse(file.readAll());
  if (file.error() != QFileDevice::NoError) {
    loadFailed_ = true;
    lines_.clear();
  }
}

// Declared in private_profile_test_hooks.h, which only tests include.
int PrivateProfileFileReads() {
  return fileReads.load();
}

TPrivateProfile::TLine TPrivateProfile::MakeLine(QByteArray text, QByteArray ending) {
  TLine line;
  line.Text = std::move(text);
  line.Ending = std::move(ending);
  const QString decoded = Decode(line.Text);
  const QString trimmed = decoded.trimmed();
  line.Blank = trimmed.isEmpty();
  line.Section = HeaderName(decoded);
  if (line.Section.isNull() && !line.Blank && !trimmed.startsWith(QLatin1Char(';'))) {
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (eq > 0) line.Key = trimmed.left(eq).trimmed();
  }
  return line;
}

void TPrivateProfile::Parse(const QByteArray& data) {
  // Only the file's very first bytes can be a byte order mark; it must not
  // hide the first header, and it is written back as it was.
  qsizetype start = 0;
  if (data.startsWith(kUtf8ByteOrderMark)) {
    byteOrderMark_ = kUtf8ByteOrderMark;
    start = kUtf8ByteOrderMark.size();
  }
  bool endingSeen = false;
  const qsizetype n = data.size();
  for (qsizetype i = start; i < n; ++i) {
    const char c = data.at(i);
    if (c != '\r' && c != '\n') continue;
    const QByteArray text = data.mid(start, i - start);
    QByteArray ending;
    if (c == '\r' && i + 1 < n && data.at(i + 1) == '\n') {
      ending = "\r\n";
      ++i;
    } else {
      ending = QByteArray(1, c);
    }
    if (!endingSeen) {
      lineEnding_ = ending;
      endingSeen = true;
    }
    lines_.push_back(MakeLine(text, ending));
    start = i + 1;
  }
  if (start < n) lines_.push_back(MakeLine(data.mid(start), QByteArray()));
}

QByteArray TPrivateProfile::Text() const {
  QByteArray out = byteOrderMark_;
  for (const TLine& line : lines_) {
    out += line.Text;
    out += line.Ending;
  }
  return out;
}

int TPrivateProfile::FindSection(const QString& section) const {
  const QString wanted = section.trimmed();
  for (size_t i = 0; i < lines_.size(); ++i) {
    const QString& name = lines_[i].Section;
    if (!name.isNull() && name.compare(wanted, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int TPrivateProfile::SectionEnd(int header) const {
  size_t i = static_cast<size_t>(header) + 1;
  while (i < lines_.size() && lines_[i].Section.isNull()) ++i;
  return static_cast<int>(i);
}

int TPrivateProfile::FindKey(int header, const QString& key, int* valuePos) const {
  const QString wanted = key.trimmed();
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    const QString& name = lines_[i].Key;
    if (name.isNull() || name.compare(wanted, Qt::CaseInsensitive) != 0) continue;
    if (valuePos != nullptr) {
      // '=' is ASCII, so its first byte in the raw line is the same '='.
      const QByteArray& raw = lines_[i].Text;
      int pos = static_cast<int>(raw.indexOf('=')) + 1;
      while (pos < raw.size() && IsBlank(raw.at(pos))) ++pos;
      *valuePos = pos;
    }
    return i;
  }
  return -1;
}

QString TPrivateProfile::ReadString(const QString& section, const QString& key,
                                    const QString& defaultValue) const {
  QString fallback = defaultValue;
  while (fallback.endsWith(QLatin1Char(' ')) || fallback.endsWith(QLatin1Char('\t'))) {
    fallback.chop(1);
  }
  fallback = CutValue(fallback);
  if (key.trimmed().isEmpty()) return fallback;
  const int header = FindSection(section);
  if (header < 0) return fallback;
  int valuePos = 0;
  const int line = FindKey(header, key, &valuePos);
  if (line < 0) return fallback;
  return CutValue(Decode(lines_[line].Text.mid(valuePos)).trimmed());
}

bool TPrivateProfile::WriteString(const QString& section, const QString& key,
                                  const QString& value) {
  const QString sectionName = section.trimmed();
  const QString keyName = key.trimmed();
  // Anything that would read back as something else is refused.
  if (sectionName.isEmpty() || HasLineBreak(sectionName) ||
      sectionName.contains(QLatin1Char(']'))) {
    return false;
  }
  if (keyName.isEmpty() || HasLineBreak(keyName) || keyName.contains(QLatin1Char('=')) ||
      keyName.startsWith(QLatin1Char('[')) || keyName.startsWith(QLatin1Char(';'))) {
    return false;
  }
  if (HasLineBreak(value)) return false;

  const QByteArray valueBytes = value.toUtf8();
  const int header = FindSection(sectionName);
  if (header < 0) {
    EnsureLastLineEnded();
    if (!lines_.empty() && !lines_.back().Blank) lines_.push_back(MakeLine({}, lineEnding_));
    lines_.push_back(MakeLine("[" + sectionName.toUtf8() + "]", lineEnding_));
    lines_.push_back(MakeLine(keyName.toUtf8() + "=" + valueBytes, lineEnding_));
    modified_ = true;
    return true;
  }

  int valuePos = 0;
  const int existing = FindKey(header, keyName, &valuePos);
  if (existing >= 0) {
    TLine& line = lines_[existing];
    // The key part stays as it was written, so the line keeps what it is.
    TLine changed = MakeLine(line.Text.left(valuePos) + valueBytes, line.Ending);
    // Unless the new value changes how the key decodes: the key of a line
    // that is not UTF-8 as a whole is read as Latin-1, so a new value can turn
    // a foreign line into UTF-8 (or back) and the line into another key. Then
    // the whole line is written anew, in UTF-8.
    if (changed.Key.compare(keyName, Qt::CaseInsensitive) != 0) {
      changed = MakeLine(keyName.toUtf8() + "=" + valueBytes, line.Ending);
    }
    if (changed.Text != line.Text) {
      line = std::move(changed);
      modified_ = true;
    }
    return true;
  }

  // Append after the last non-blank line of the section, so that blank lines
  // separating it from the next section stay where they are.
  int last = header;
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    if (!lines_[i].Blank) last = i;
  }
  if (lines_[last].Ending.isEmpty()) lines_[last].Ending = lineEnding_;
  lines_.insert(lines_.begin() + last + 1,
                MakeLine(keyName.toUtf8() + "=" + valueBytes, lineEnding_));
  modified_ = true;
  return true;
}

void TPrivateProfile::EnsureLastLineEnded() {
  if (!lines_.empty() && lines_.back().Ending.isEmpty()) lines_.back().Ending = lineEnding_;
}

bool TPrivateProfile::UpdateFile() {
  if (loadFailed_) return false;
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
