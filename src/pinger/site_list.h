#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

class TPingModel;

// The sites to ping: read once at start-up from SITES.TXT beside the program
// (else beside BRIX.INI), or the built-in list; after every ping the next one is chosen in turn or
// at random.
class TSiteList {
 public:
  explicit TSiteList(TPingModel& model) : M(model) {}

  void LoadSiteList();
  void ChooseNextSite();
  // With "Ping over HTTPS" on, a current site that serves no HTTPS gives way
  // to the next entry in turn that does; when no entry does, it stays (its
  // ping then fails and says why).
  void PassOverSitesWithoutHttps();

  // The path of the site file: beside the program, else in the folder that
  // holds BRIX.INI; when neither has one, the (missing) file beside the
  // program. An existing file whose name differs only in letter case is
  // taken too.
  static QString SiteFilePath();

  // The most of the site file that is read, and the longest line taken.
  static constexpr qsizetype kMaxFileBytes = 1024 * 1024;
  static constexpr qsizetype kMaxLineLength = 1024;

  // Splits the file's bytes into entries: lines end with CR, LF or CR LF; a
  // last line without a line end counts; a line end at the very end adds no
  // empty entry; a zero byte ends the text. Entries are kept as written. A
  // comment line (first non-blank character "#") is left out; so is a line
  // longer than kMaxLineLength characters, and an entry with a scheme other
  // than http:// or https://. longLines and otherSchemes (when given)
  // receive how many of the last two were left out.
  static QStringList SplitSiteText(const QByteArray& bytes, int* longLines = nullptr,
                                   int* otherSchemes = nullptr);

  // Reads at most kMaxFileBytes of the file; when it holds more, cut is set
  // and the line the bound goes through is left out.
  static QByteArray ReadSiteFile(QIODevice& file, bool& cut);
  // The same for bytes read already: at most one byte more than
  // kMaxFileBytes tells whether the file holds more.
  static QByteArray WholeLinesWithinBound(QByteArray bytes, bool& cut);

  static QStringList BuiltInSites();

 private:
  TPingModel& M;
};
