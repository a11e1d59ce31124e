#include "pinger/site_list.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "pinger/ping_model.h"
#include "pinger/site_entry.h"
#include "platform/core/paths.h"
#include "platform/core/random.h"
#include "platform/core/regular_file.h"

namespace {
const QString kSiteFileName = QStringLiteral("SITES.TXT");

// The site file in dir, also when its name differs in letter case (an exact
// match wins); empty when there is none.
QString FindSiteFile(const QString& directory) {
  const QDir dir(directory);
  if (dir.exists(kSiteFileName)) return dir.filePath(kSiteFileName);
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (name.compare(kSiteFileName, Qt::CaseInsensitive) == 0) return dir.filePath(name);
  }
  return QString();
}

// The notice for lines of the file left out: "has 1 line <what> - skipping
// it" or "has N lines <what> - skipping them"; none for none.
void AddSkippedLines(QStringList& problems, const QString& name, int count, const QString& what) {
  if (count == 1) {
    problems.append(name + QStringLiteral("has 1 line ") + what + QStringLiteral(" - skipping it"));
  } else if (count > 1) {
    problems.append(name + QStringLiteral("has %1 lines ").arg(count) + what +
                    QStringLiteral(" - skipping them"));
  }
}

}  // namespace

QStringList TSiteList::BuiltInSites() {
  // Twenty public web servers that answer on port 80. The first repeated host
  // stands at places 3, 6, 9, 18, 21 and 25, the second at 17 and 19; that
  // one serves no HTTPS, so "Ping over HTTPS" passes over it.
  const QString a = QStringLiteral("www.example.com");
  const QString b = QStringLiteral("neverssl.com");
  return {
      QStringLiteral("www.debian.org"),
      QStringLiteral("www.kernel.org"),
      a,
      QStringLiteral("www.gnu.org"),
      QStringLiteral("www.apache.org"),
      a,
      QStringLiteral("www.python.org"),
      QStringLiteral("www.mozilla.org"),
      a,
      QStringLiteral("www.w3.org"),
      QStringLiteral("www.ietf.org"),
      QStringLiteral("www.nasa.gov"),
      QStringLiteral("www.bbc.co.uk"),
      QStringLiteral("www.mit.edu"),
      QStringLiteral("www.stanford.edu"),
      QStringLiteral("www.cam.ac.uk"),
      b,
      a,
      b,
      QStringLiteral("www.archive.org"),
      a,
      QStringLiteral("www.cern.ch"),
      QStringLiteral("www.nist.gov"),
      QStringLiteral("www.ox.ac.uk"),
      a,
      QStringLiteral("www.openbsd.org"),
  };
}

QString TSiteList::SiteFilePath() {
  // Beside the program first; an installed program's folder is not the
  // user's to write, so a personal list lives beside the settings instead.
  for (const QString& dir : {platform::ProgramDirectory(), platform::WindowsDirectory()}) {
    const QString found = FindSiteFile(dir);
    if (!found.isEmpty()) return found;
  }
  return QDir(platform::ProgramDirectory()).filePath(kSiteFileName);
}

QStringList TSiteList::SplitSiteText(const QByteArray& bytes, int* longLines, int* otherSchemes) {
  QByteArray data = bytes;
  const qsizetype nul = data.indexOf('\0');
  if (nul >= 0) data.truncate(nul);
  const QString text = QString::fromLocal8Bit(data);
  QStringList lines;
  int skipped = 0;
  int unusable = 0;
  // A line cut to fit would ping another host: a long line is left out whole.
  // A comment of any length is no site and worth no word.
  const auto add = [&](qsizetype start, qsizetype length) {
    const QString line = text.mid(start, length);
    if (site_entry::IsComment(line)) return;
    if (length > kMaxLineLength) {
      ++skipped;
    } else if (site_entry::SchemeOf(line) == site_entry::TScheme::Other) {
      ++unusable;
    } else {
      lines.append(line);
    }
  };
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    add(start, i - start);
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < text.size()) add(start, text.size() - start);
  if (longLines != nullptr) *longLines = skipped;
  if (otherSchemes != nullptr) *otherSchemes = unusable;
  return lines;
}

QByteArray TSiteList::ReadSiteFile(QIODevice& file, bool& cut) {
  return WholeLinesWithinBound(file.read(kMaxFileBytes + 1), cut);
}

QByteArray TSiteList::WholeLinesWithinBound(QByteArray bytes, bool& cut) {
  cut = bytes.size() > kMaxFileBytes;
  if (!cut) return bytes;
  // The line the bound cuts through is left out: only whole lines count.
  const char next = bytes.at(kMaxFileBytes);
  bytes.truncate(kMaxFileBytes);
  if (next != '\n' && next != '\r') {
    const qsizetype lineEnd = std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
    bytes.truncate(lineEnd + 1);
  }
  return bytes;
}

void TSiteList::LoadSiteList() {
  M.S.SiteIndex = 0;
  M.Sites.clear();
  const QString path = SiteFilePath();
  QStringList problems;
  const QString name = QFileInfo(path).fileName() + QLatin1Char(' ');
  // Only a regular file is read: a pipe or a device in its place could hold
  // the start-up forever or never end.
  platform::TRegularFile file = platform::ReadRegularFile(path, kMaxFileBytes + 1);
  if (file.Result != platform::TFileRead::Missing) {
    if (file.Result == platform::TFileRead::Read) {
      bool cut = false;
      int longLines = 0;
      int otherSchemes = 0;
      M.Sites = SplitSiteText(WholeLinesWithinBound(std::move(file.Bytes), cut), &longLines,
                              &otherSchemes);
      if (cut)
        problems.append(name + QStringLiteral("is larger than 1 MiB - using its first 1 MiB"));
      AddSkippedLines(problems, name, longLines, QStringLiteral("longer than 1,024 characters"));
      AddSkippedLines(problems, name, otherSchemes,
                      QStringLiteral("with a scheme other than http:// or https://"));
      if (M.Sites.isEmpty()) {
        problems.append(name + QStringLiteral("holds no sites - using the built-in list"));
      }
    } else {
      problems.append(name + QStringLiteral("cannot be read - using the built-in list"));
    }
  }
  if (M.Sites.isEmpty()) M.Sites = BuiltInSites();
  if (!problems.isEmpty()) {
    // Said once, in the first panel; every ping needs at least one site.
    M.ShowPanel(0, problems.join(QStringLiteral(" - ")));
  }
  M.S.CurrentSite = M.Sites.at(M.S.SiteIndex);
}

void TSiteList::ChooseNextSite() {
  const int count = static_cast<int>(M.Sites.size());
  if (count == 0) return;
  ++M.S.SiteIndex;
  if (M.S.SiteIndex > count - 1) M.S.SiteIndex = 0;
  if (M.Option(TSetting::RandomSite)) {
    platform::Randomize();
    M.S.SiteIndex = platform::Random(count);
  }
  M.S.CurrentSite = M.Sites.at(M.S.SiteIndex);
  PassOverSitesWithoutHttps();
  M.ShowSiteLine(QStringLiteral("waiting...  next: ") + M.S.CurrentSite);
}

void TSiteList::PassOverSitesWithoutHttps() {
  if (!M.Option(TSetting::Https) || !site_entry::ServesNoHttps(M.S.CurrentSite)) return;
  const int count = static_cast<int>(M.Sites.size());
  // At most one round: a list of nothing but such hosts keeps its choice.
  for (int step = 1; step < count; ++step) {
    const int index = (M.S.SiteIndex + step) % count;
    if (!site_entry::ServesNoHttps(M.Sites.at(index))) {
      M.S.SiteIndex = index;
      M.S.CurrentSite = M.Sites.at(index);
      return;
    }
  }
}
