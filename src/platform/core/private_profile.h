#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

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
// - A file that starts with a UTF-16 byte order mark (little or big endian)
//   is read as UTF-16 and written back in the same encoding, with its byte
//   order mark and line endings: a line nobody changed stays byte for byte.
//   A UTF-16 file that would not come back byte for byte (an odd length, a
//   lone surrogate) is taken as bytes, as any other file.
// - Only a regular file is read, and at most kMaxFileBytes of it: a file
//   larger than that, a folder, a pipe or a device reads as unreadable (the
//   defaults apply, a write fails). Reading never waits on a pipe, and holds
//   at most about three times the file in memory.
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
  // The largest file that is read or written.
  static constexpr qsizetype kMaxFileBytes = 1024 * 1024;

  // False when the file exists but could not be read (then UpdateFile fails).
  bool Loaded() const { return !loadFailed_; }
  // The file exists but is larger than kMaxFileBytes (it was not read; Loaded
  // is false).
  bool TooLarge() const { return tooLarge_; }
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
  // A line of text_: its bytes are [Start, End), its line ending [End, Next).
  struct TSpan {
    qsizetype Start = 0;
    qsizetype End = 0;
    qsizetype Next = 0;
  };
  enum class TEncoding { EightBit, Utf16LE, Utf16BE };

  void Parse(QByteArray data);
  TSpan LineAt(qsizetype start) const;
  QByteArrayView Bytes(const TSpan& line) const;
  // The header line of the first matching section.
  std::optional<TSpan> FindSection(const QString& section) const;
  // The line of the first matching key in the section whose header is given;
  // valuePos receives the offset of the value's first byte in that line.
  std::optional<TSpan> FindKey(const TSpan& header, const QString& key, qsizetype* valuePos) const;
  void EnsureLastLineEnded();
  bool LastLineBlank() const;

  QString path_;
  bool bareName_ = false;
  bool loadFailed_ = false;
  bool tooLarge_ = false;
  // Read as bytes although it starts with a UTF-16 byte order mark: never
  // written (see Parse).
  bool ambiguous_ = false;
  bool modified_ = false;
  TEncoding encoding_ = TEncoding::EightBit;
  QByteArray lineEnding_ = "\n";
  QByteArray byteOrderMark_;  // the file's leading byte order mark, if any
  // The lines after the byte order mark, one buffer for all of them (a
  // UTF-16 file is held as UTF-8). Lines are found by scanning it: an index
  // of short lines would cost many times the file.
  QByteArray text_;
};

}  // namespace platform
