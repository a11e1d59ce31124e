#include "platform/core/private_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "platform/core/paths.h"

namespace platform {

namespace {

// Longest value text handed back, as with a 1024-character buffer.
constexpr qsizetype kMaxValueLength = 1023;

QString Decode(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  // A byte order mark in front of the first line must not hide a header.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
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
  Parse(file.readAll());
  if (file.error() != QFileDevice::NoError) {
    loadFailed_ = true;
    lines_.clear();
  }
}

void TPrivateProfile::Parse(const QByteArray& data) {
  bool endingSeen = false;
  qsizetype start = 0;
  const qsizetype n = data.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = data.at(i);
    if (c != '\r' && c != '\n') continue;
    TLine line;
    line.Text = data.mid(start, i - start);
    if (c == '\r' && i + 1 < n && data.at(i + 1) == '\n') {
      line.Ending = "\r\n";
      ++i;
    } else {
      line.Ending = QByteArray(1, c);
    }
    if (!endingSeen) {
      lineEnding_ = line.Ending;
      endingSeen = true;
    }
    lines_.push_back(std::move(line));
    start = i + 1;
  }
  if (start < n) lines_.push_back({data.mid(start), QByteArray()});
}

QByteArray TPrivateProfile::Text() const {
  QByteArray out;
  for (const TLine& line : lines_) {
    out += line.Text;
    out += line.Ending;
  }
  return out;
}

int TPrivateProfile::FindSection(const QString& section) const {
  const QString wanted = section.trimmed();
  for (size_t i = 0; i < lines_.size(); ++i) {
    const QString name = HeaderName(Decode(lines_[i].Text));
    if (!name.isNull() && name.compare(wanted, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int TPrivateProfile::SectionEnd(int header) const {
  size_t i = static_cast<size_t>(header) + 1;
  while (i < lines_.size() && HeaderName(Decode(lines_[i].Text)).isNull()) ++i;
  return static_cast<int>(i);
}

int TPrivateProfile::FindKey(int header, const QString& key, int* valuePos) const {
  const QString wanted = key.trimmed();
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    const QByteArray& raw = lines_[i].Text;
    const QString line = Decode(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    if (line.left(eq).trimmed().compare(wanted, Qt::CaseInsensitive) != 0) continue;
    if (valuePos != nullptr) {
      // '=' is ASCII, so its first byte in the raw line is the same '='.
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
    if (!lines_.empty() && !Decode(lines_.back().Text).trimmed().isEmpty()) {
      lines_.push_back({QByteArray(), lineEnding_});
    }
    lines_.push_back({"[" + sectionName.toUtf8() + "]", lineEnding_});
    lines_.push_back({keyName.toUtf8() + "=" + valueBytes, lineEnding_});
    modified_ = true;
    return true;
  }

  int valuePos = 0;
  const int existing = FindKey(header, keyName, &valuePos);
  if (existing >= 0) {
    TLine& line = lines_[existing];
    const QByteArray text = line.Text.left(valuePos) + valueBytes;
    if (text != line.Text) {
      line.Text = text;
      modified_ = true;
    }
    return true;
  }

  // Append after the last non-blank line of the section, so that blank lines
  // separating it from the next section stay where they are.
  int last = header;
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    if (!Decode(lines_[i].Text).trimmed().isEmpty()) last = i;
  }
  if (lines_[last].Ending.isEmpty()) lines_[last].Ending = lineEnding_;
  lines_.insert(lines_.begin() + last + 1, TLine{keyName.toUtf8() + "=" + valueBytes, lineEnding_});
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
