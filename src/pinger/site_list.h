#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "pinger/pinger.h"

// The sites to ping: read once at start-up from SITES.TXT beside the program
// (else beside BRIX.INI), or the built-in list; after every ping the next one is chosen in turn or at
// random.
class TSiteList {
 public:
  explicit TSiteList(TPinger& p) : P(p) {}

  void LoadSiteList();
  void ChooseNextSite();

  // The path of the site file: beside the program, else in the folder that
  // holds BRIX.INI; when neither has one, the (missing) file beside the
  // program. An existing file whose name differs only in letter case is
  // taken too.
  static QString SiteFilePath();

  // Splits the file's bytes into entries: lines end with CR, LF or CR LF; a
  // last line without a line end counts; a line end at the very end adds no
  // empty entry; a zero byte ends the text. Entries are kept as written.
  static QStringList SplitSiteText(const QByteArray& bytes);

  static QStringList BuiltInSites();

 private:
  TPinger& P;
};
