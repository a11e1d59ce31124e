#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>

#include "fuzz_targets.h"
#include "platform/core/private_profile.h"

namespace fuzz {

namespace {

QString TempPath(const char* name) {
  static QTemporaryDir* dir = new QTemporaryDir;  // lives as long as the process
  return dir->filePath(QString::fromLatin1(name));
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "temporary file opens");
  Check(file.write(bytes) == bytes.size(), "temporary file takes the bytes");
}

// The text between the first `open` and the next `close` (or line end).
QString Between(const QString& text, QChar open, QChar close) {
  const qsizetype start = text.indexOf(open);
  if (start < 0) return QString();
  qsizetype end = start + 1;
  while (end < text.size() && text.at(end) != close && text.at(end) != QLatin1Char('\n')) ++end;
  return text.mid(start + 1, end - start - 1);
}

// Lines of `before` found unchanged in `after`: the run they share at the
// start plus the run they share at the end (without overlap).
qsizetype LinesKept(const QList<QByteArray>& before, const QList<QByteArray>& after) {
  const qsizetype most = std::min(before.size(), after.size());
  qsizetype head = 0;
  while (head < most && before[head] == after[head]) ++head;
  qsizetype tail = 0;
  while (tail < most - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  return head + tail;
}

// The text after a UTF-16 byte order mark as UTF-8, or an empty text when
// the bytes are no UTF-16 that comes back from that byte for byte (the
// profile takes those as bytes).
QByteArray Utf16AsUtf8(const QByteArray& bytes) {
  const bool big = bytes.startsWith("\xFE\xFF");
  if (!big && !bytes.startsWith("\xFF\xFE")) return QByteArray();
  const QByteArrayView units = QByteArrayView(bytes).sliced(2);
  QStringDecoder decode(big ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString text = decode(units);
  QStringEncoder encode(big ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
  return !decode.hasError() && QByteArray(encode(text)) == units ? text.toUtf8() : QByteArray();
}

}  // namespace

int Profile(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString path = TempPath("fuzz.ini");
  WriteBytes(path, bytes);

  platform::TPrivateProfile before(path);
  Check(before.Loaded(), "the file loads");
  Check(before.Text() == bytes, "an unchanged file round-trips byte for byte");

  // A section and a key named in the input itself, and two fixed ones.
  const QString text = QString::fromLatin1(bytes);
  const QString section = Between(text, QLatin1Char('['), QLatin1Char(']')).trimmed();
  const QString key = Between(text, QLatin1Char('\n'), QLatin1Char('=')).trimmed();
  const QString value = QStringLiteral("v%1").arg(size);
  const struct {
    QString Section;
    QString Key;
  } probes[] = {{section, key},
                {QStringLiteral("Pinger"), QStringLiteral("Timeout")},
                {QStringLiteral("Other"), QStringLiteral("Seconds Ping")}};

  for (const auto& target : probes) {
    platform::TPrivateProfile changed(path);
    if (!changed.WriteString(target.Section, target.Key, value)) continue;
    const QByteArray written = changed.Text();
    WriteBytes(TempPath("written.ini"), written);
    const platform::TPrivateProfile reread(TempPath("written.ini"));
    Check(reread.ReadString(target.Section, target.Key, QStringLiteral("<none>")) == value,
          "a written key reads back");
    for (const auto& other : probes) {
      const bool same = other.Section.compare(target.Section, Qt::CaseInsensitive) == 0 &&
                        other.Key.compare(target.Key, Qt::CaseInsensitive) == 0;
      if (same || other.Section.isEmpty() || other.Key.isEmpty()) continue;
      Check(reread.ReadString(other.Section, other.Key, QStringLiteral("<none>")) ==
                before.ReadString(other.Section, other.Key, QStringLiteral("<none>")),
            "a write leaves the other keys alone");
    }
    // Foreign text is kept byte for byte: lines only come in, and at most the
    // changed line and the last line (which may gain a line end) differ.
    const bool utf16 = !Utf16AsUtf8(bytes).isEmpty();
    const QList<QByteArray> oldLines = (utf16 ? Utf16AsUtf8(bytes) : bytes).split('\n');
    const QList<QByteArray> newLines = (utf16 ? Utf16AsUtf8(written) : written).split('\n');
    Check(LinesKept(oldLines, newLines) >= oldLines.size() - 2, "a write keeps the other lines");
  }
  return 0;
}

}  // namespace fuzz
