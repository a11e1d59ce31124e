#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace platform {

// Private-profile (INI) files: "[Section]" header lines followed by
// "Key=Value" lines.
//
// Rules shared by every function here:
// - Section and key names match without regard to case; blanks around them
//   are ignored. The first matching section, and in it the first matching
//   key, wins. Lines starting with ';' are comments.
// - A value is returned without surrounding blanks and cut to 1023
//   characters. A missing file, section or key gives the default text (its
//   trailing blanks removed, also cut to 1023 characters).
// - A write keeps every other line of the file byte for byte: other sections,
//   other keys, comments, blank and odd lines. A key that exists has its value
//   replaced in place (the text up to and including '=' and the blanks after
//   it stay); a new key is appended after the last non-blank line of its
//   section; a new section is appended at the end of the file, after one
//   blank line. New lines use the line ending of the file's first line; a new
//   file gets "\n".
// - A write replaces the file atomically: the new text goes to a temporary
//   file beside it, which is then renamed over the old one. On any failure the
//   old file stays as it was and the write returns false. A file that exists
//   but cannot be read, or is read-only, is never replaced.
// - Text is stored as UTF-8; a line that is not valid UTF-8 is read as
//   Latin-1. A written key always reads back as written: where a new value
//   would change how a foreign line's key decodes, that line is written anew
//   in UTF-8. A UTF-8 byte order mark at the very start of the file is skipped
//   when reading (and kept when writing); anywhere else U+FEFF is an ordinary
//   character of a name or value.
// - A bare file name (no '/') lives in WindowsDirectory(), which a write
//   creates when it is missing.

// The full path used for an INI file name: a bare name is placed in
// WindowsDirectory(); a name with a '/' is used as given.
QString ProfilePath(const QString& fileName);

// The value of the key, or defaultValue when the file, the section or the key
// is missing.
QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& defaultValue, const QString& fileName);

// Sets the key to the value, creating the file and the section when missing.
// Returns false when the file could not be written (it is then unchanged) or
// when a name or the value cannot be stored in an INI line (line breaks, '='
// in a key, ']' in a section name, an empty name).
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& fileName);

// An INI file read and split into lines once, then read and changed in
// memory, and written back in one atomic replace: lets a caller read or write
// many keys with one pass over the file. The per-key functions above are
// built on it.
class TPrivateProfile {
 public:
  // Reads the file (a missing file reads as empty).
  explicit TPrivateProfile(const QString& fileName);

  const QString& Path() const { return path_; }
  // False when the file exists but could not be read (then UpdateFile fails).
  bool Loaded() const { return !loadFailed_; }
  bool Modified() const { return modified_; }

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // Changes the text in memory only. False when the names or the value cannot
  // be stored (see WritePrivateProfileString); nothing is changed then.
  bool WriteString(const QString& section, const QString& key, const QString& value);
  // Writes the text back to the file in one atomic replace. False on failure;
  // the file is then as it was.
  bool UpdateFile();

  // The file's text as it would be written.
  QByteArray Text() const;

 private:
  struct TLine {
    QByteArray Text;    // the line without its ending
    QByteArray Ending;  // "\r\n", "\n", "\r", or empty for a last line without one
    // What the line is, worked out once when the line is read or made:
    QString Section;     // the section name of a header line, else a null text
    QString Key;         // the trimmed key name of a "Key=Value" line, else a null text
    bool Blank = false;  // nothing but blanks
  };
  static TLine MakeLine(QByteArray text, QByteArray ending);

  void Parse(const QByteArray& data);
  // Index of the header line of the first matching section, or -1.
  int FindSection(const QString& section) const;
  // One past the last line of the section whose header is at index header.
  int SectionEnd(int header) const;
  // Index of the first line of the section holding the key, or -1; valuePos
  // receives the byte offset of the value's first character in that line.
  int FindKey(int header, const QString& key, int* valuePos) const;
  void EnsureLastLineEnded();

  QString path_;
  bool bareName_ = false;
  bool loadFailed_ = false;
  bool modified_ = false;
  QByteArray lineEnding_ = "\n";
  QByteArray byteOrderMark_;  // the file's leading byte order mark, if any
  std::vector<TLine> lines_;
};

}  // namespace platform
