#include "platform/core/private_profile.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <optional>

#include "platform/core/paths.h"

namespace {

class PrivateProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    oldWindir_ = qEnvironmentVariableIsSet("WINDIR") ? std::optional<QByteArray>(qgetenv("WINDIR"))
                                                     : std::nullopt;
    qputenv("WINDIR", Path("windows").toLocal8Bit());
  }
  void TearDown() override {
    if (oldWindir_) {
      qputenv("WINDIR", *oldWindir_);
    } else {
      qunsetenv("WINDIR");
    }
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  static void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  static QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll();
  }
  // The names in a directory, to see that a failed write leaves no
  // temporary file behind.
  static QStringList Entries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QTemporaryDir dir_;
  std::optional<QByteArray> oldWindir_;
};

TEST_F(PrivateProfileTest, ReadsMatchNamesWithoutRegardToCase) {
  const QString file = Path("read.ini");
  WriteBytes(file,
             "; Pinger settings=none\r\n"
             "[Other]\r\n"
             "Seconds Ping=99\r\n"
             "\r\n"
             "  [ pinger ]  trailing text\r\n"
             "  seconds PING  =   30   \r\n"
             "Timeout=\r\n"
             "odd line\r\n"
             "Stop After=1=2\r\n"
             ";Random=1\r\n"
             "=5\r\n"
             "Seconds Ping=77\r\n"
             "Quoted=\"a b\"\r\n"
             "[Pinger]\r\n"
             "Animation=0\r\n"
             "[Last]\r\n"
             "Tail=\xC3\xA9t\xC3\xA9");
  const struct {
    const char* Section;
    const char* Key;
    const char* Expected;  // nullptr: the default
  } cases[] = {
      {"Pinger", "Seconds Ping", "30"},
      {"PINGER", "seconds ping", "30"},
      {" Pinger ", " Seconds Ping ", "30"},
      {"other", "SECONDS PING", "99"},
      {"Pinger", "Timeout", ""},  // present but empty: empty, not the default
      {"Pinger", "Stop After", "1=2"},
      {"Pinger", "Quoted", "\"a b\""},
      {"Pinger", "Random", nullptr},     // commented out
      {"Pinger", "odd line", nullptr},   // no '='
      {"Pinger", "Animation", nullptr},  // only in a second section of that name
      {"Pinger", "", nullptr},
      {"Missing", "Seconds Ping", nullptr},
      {"Pinger", "Missing", nullptr},
      {"Last", "Tail", "\xC3\xA9t\xC3\xA9"},  // last line without a line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Section) + " / " + c.Key);
    const QString expected = c.Expected ? QString::fromUtf8(c.Expected) : QStringLiteral("dflt");
    EXPECT_EQ(
        platform::GetPrivateProfileString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key),
                                          QStringLiteral("dflt"), file),
        expected);
  }
}

TEST_F(PrivateProfileTest, MissingOrUnreadableFileGivesTheDefault) {
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Timeout", "10", Path("none.ini")), "10");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Timeout", "10", Path("folder.ini")), "10");
  // The default loses its trailing blanks, as a value loses its own.
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Timeout", " 10  ", Path("none.ini")),
            " 10");
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Timeout", QString(), Path("none.ini")),
            "");
}

TEST_F(PrivateProfileTest, LatinOneFileIsReadAndKeptAsItIs) {
  const QString file = Path("latin.ini");
  const QByteArray before = "[Pinger]\n\xE9t\xE9=\xE0 la plage\nA=1\n";
  WriteBytes(file, before);
  EXPECT_EQ(
      platform::GetPrivateProfileString("Pinger", QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "", file),
      QString::fromUtf8("\xC3\xA0 la plage"));
  ASSERT_TRUE(platform::WritePrivateProfileString("Pinger", "A", "2", file));
  EXPECT_EQ(ReadBytes(file), "[Pinger]\n\xE9t\xE9=\xE0 la plage\nA=2\n");
}

TEST_F(PrivateProfileTest, AWrittenKeyReadsBackAsWrittenWhateverTheLineWas) {
  const QString e = QString::fromUtf8("\xC3\xA9");           // é
  const QString mojibake = QString::fromLatin1("\xC3\xA9");  // "Ã©", é's UTF-8 read as Latin-1
  const struct {
    const char* Name;
    QByteArray Before;
    QString Key;
    QString Value;
    QByteArray After;  // the file after the write
  } cases[] = {
      // UTF-8 key, Latin-1 value: the line reads as Latin-1, its key as "Ã©".
      // A UTF-8 value would make it read as "é": the line is written anew.
      {"UTF-8 key beside a Latin-1 value", "[S]\nK\xC3\xA9=\xFF\nZ=1\n", "K" + mojibake, "v",
       "[S]\nK\xC3\x83\xC2\xA9=v\nZ=1\n"},
      {"the same, with a value that is no ASCII", "[S]\nK\xC3\xA9=\xFF\n", "K" + mojibake, e,
       "[S]\nK\xC3\x83\xC2\xA9=\xC3\xA9\n"},
      // A Latin-1 key stays Latin-1 whatever the value: kept byte for byte.
      {"Latin-1 key", "[S]\nK\xE9 = old\n", "K" + e, "new", "[S]\nK\xE9 = new\n"},
      {"Latin-1 key, value that is no ASCII", "[S]\nK\xE9=old\n", "K" + e, e,
       "[S]\nK\xE9=\xC3\xA9\n"},
      // Plain keys are kept as written, blanks and letter case included.
      {"ASCII key", "[S]\n  Key  =\xFF\n", "KEY", e, "[S]\n  Key  =\xC3\xA9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Path("mixed.ini");
    WriteBytes(file, c.Before);
    ASSERT_TRUE(platform::WritePrivateProfileString("S", c.Key, c.Value, file));
    EXPECT_EQ(ReadBytes(file), c.After);
    EXPECT_EQ(platform::GetPrivateProfileString("S", c.Key, "<none>", file), c.Value);
    // The profile object sees its own change the same way before the file does.
    platform::TPrivateProfile profile(file);
    ASSERT_TRUE(profile.WriteString("S", c.Key, c.Value + c.Value));
    EXPECT_EQ(profile.ReadString("S", c.Key, "<none>"), c.Value + c.Value);
  }
}

TEST_F(PrivateProfileTest, LongValuesAreCutTo1023Characters) {
  const QString file = Path("long.ini");
  const QString longValue = QString(2000, QLatin1Char('v'));
  ASSERT_TRUE(platform::WritePrivateProfileString("Pinger", "Long", longValue, file));
  EXPECT_TRUE(ReadBytes(file).contains(longValue.toLatin1())) << "the file keeps the whole value";
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Long", "", file),
            QString(1023, QLatin1Char('v')));
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "None", longValue, file),
            QString(1023, QLatin1Char('v')));
  const QString exact = QString(1023, QLatin1Char('w'));
  ASSERT_TRUE(platform::WritePrivateProfileString("Pinger", "Exact", exact, file));
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Exact", "", file), exact);
}

// Each write changes only the one line it must; everything else stays byte
// for byte, in the file's own line-ending style.
TEST_F(PrivateProfileTest, WritesKeepEveryOtherLine) {
  const struct {
    const char* Name;
    QByteArray Before;  // empty: no file
    const char* Section;
    const char* Key;
    const char* Value;
    QByteArray After;
  } cases[] = {
      {"replace in place, spacing kept",
       "; top\r\n[Other]\r\nTimeout=1\r\n\r\n[Pinger]\r\n"
       "  Timeout =  30  \r\nodd line\r\n[Z]\r\nq=1\r\n",
       "Pinger", "Timeout", "15",
       "; top\r\n[Other]\r\nTimeout=1\r\n\r\n[Pinger]\r\n"
       "  Timeout =  15\r\nodd line\r\n[Z]\r\nq=1\r\n"},
      {"names matched without regard to case", "[PINGER]\nSECONDS PING=1\n", "pinger",
       "Seconds Ping", "5", "[PINGER]\nSECONDS PING=5\n"},
      {"empty value replaced", "[Pinger]\nTimeout=\n", "Pinger", "Timeout", "3",
       "[Pinger]\nTimeout=3\n"},
      {"only the first of duplicate keys", "[Pinger]\nA=1\nA=2\n", "Pinger", "A", "9",
       "[Pinger]\nA=9\nA=2\n"},
      {"new key after the section's last line, before blank lines",
       "[Pinger]\r\nA=1\r\n\r\n\r\n[Other]\r\nB=2\r\n", "Pinger", "C", "3",
       "[Pinger]\r\nA=1\r\nC=3\r\n\r\n\r\n[Other]\r\nB=2\r\n"},
      {"new key in an empty section", "[Pinger]\n[Other]\n", "Pinger", "C", "3",
       "[Pinger]\nC=3\n[Other]\n"},
      {"new key at the end without a line end", "[Pinger]\r\nA=1", "Pinger", "B", "2",
       "[Pinger]\r\nA=1\r\nB=2\r\n"},
      {"commented key is not the key", "[Pinger]\n;A=1\n", "Pinger", "A", "2",
       "[Pinger]\n;A=1\nA=2\n"},
      {"new section after a blank line", "[Other]\nB=2", "Pinger", "A", "1",
       "[Other]\nB=2\n\n[Pinger]\nA=1\n"},
      {"new section after an existing blank line", "[Other]\r\nB=2\r\n\r\n", "Pinger", "A", "1",
       "[Other]\r\nB=2\r\n\r\n[Pinger]\r\nA=1\r\n"},
      {"carriage-return-only file", "[Pinger]\rA=1\r", "Pinger", "B", "2", "[Pinger]\rA=1\rB=2\r"},
      {"mixed endings: new lines follow the first", "[Pinger]\r\nA=1\nB=2\n", "Pinger", "C", "3",
       "[Pinger]\r\nA=1\nB=2\nC=3\r\n"},
      {"empty file", "", "Pinger", "A", "1", "[Pinger]\nA=1\n"},
      {"names written trimmed", "", " Pinger ", " A ", " 1", "[Pinger]\nA= 1\n"},
      {"trailing blanks of the old value go", "[Pinger]\r\nA = 1 \r\n", "Pinger", "A", "1",
       "[Pinger]\r\nA = 1\r\n"},
      {"non-ASCII value", "[Pinger]\nA=1\n", "Pinger", "A", "\xC3\xA9", "[Pinger]\nA=\xC3\xA9\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Path(QStringLiteral("w%1.ini").arg(n++));
    if (!c.Before.isEmpty() || QByteArray(c.Name) == "empty file") WriteBytes(file, c.Before);
    ASSERT_TRUE(platform::WritePrivateProfileString(
        QString::fromUtf8(c.Section), QString::fromUtf8(c.Key), QString::fromUtf8(c.Value), file));
    EXPECT_EQ(ReadBytes(file), c.After);
    EXPECT_EQ(platform::GetPrivateProfileString(QString::fromUtf8(c.Section),
                                                QString::fromUtf8(c.Key), "?", file),
              QString::fromUtf8(c.Value).trimmed());
  }
}

TEST_F(PrivateProfileTest, BareNameLivesInTheWindowsDirectory) {
  const QString windows = Path("windows");
  ASSERT_FALSE(QFileInfo::exists(windows));
  EXPECT_EQ(platform::ProfilePath("BRIX.INI"), windows + "/BRIX.INI");
  EXPECT_EQ(platform::ProfilePath("/etc/x.ini"), "/etc/x.ini");
  EXPECT_EQ(platform::ProfilePath("sub/x.ini"), "sub/x.ini");

  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Timeout", "10", "BRIX.INI"), "10");
  // The first write creates the directory and the file.
  ASSERT_TRUE(platform::WritePrivateProfileString("Pinger", "Timeout", "20", "BRIX.INI"));
  EXPECT_EQ(ReadBytes(windows + "/BRIX.INI"), "[Pinger]\nTimeout=20\n");
  EXPECT_EQ(platform::GetPrivateProfileString("pinger", "TIMEOUT", "10", "BRIX.INI"), "20");
  EXPECT_EQ(Entries(windows), QStringList{"BRIX.INI"});
}

TEST_F(PrivateProfileTest, FailedWriteLeavesEverythingAsItWas) {
  // The target is a directory: it can neither be read nor replaced.
  const QString folder = Path("folder.ini");
  ASSERT_TRUE(QDir(dir_.path()).mkpath("folder.ini/inner"));
  EXPECT_FALSE(platform::WritePrivateProfileString("Pinger", "A", "1", folder));
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(Entries(folder), QStringList{"inner"});

  // A name so long that no temporary file fits beside it: the old file must
  // survive the failed replacement untouched.
  const QString longName = Path(QString(250, QLatin1Char('n')));
  WriteBytes(longName, "[Pinger]\nA=old\n");
  EXPECT_FALSE(platform::WritePrivateProfileString("Pinger", "A", "new", longName));
  EXPECT_EQ(ReadBytes(longName), "[Pinger]\nA=old\n");

  // A directory that does not exist is not made up for an explicit path.
  EXPECT_FALSE(platform::WritePrivateProfileString("Pinger", "A", "1", Path("no/such/x.ini")));
  EXPECT_FALSE(QFileInfo::exists(Path("no")));

  // A Windows directory below a plain file cannot be created.
  WriteBytes(Path("plain"), "x");
  qputenv("WINDIR", Path("plain/windows").toLocal8Bit());
  EXPECT_FALSE(platform::WritePrivateProfileString("Pinger", "A", "1", "BRIX.INI"));
  EXPECT_EQ(ReadBytes(Path("plain")), "x");

  QStringList expected{QString(250, QLatin1Char('n')), "folder.ini", "plain"};
  expected.sort();
  QStringList entries = Entries(dir_.path());
  entries.sort();
  EXPECT_EQ(entries, expected) << "no temporary file is left behind";
}

TEST_F(PrivateProfileTest, RefusesWhatAnIniLineCannotHold) {
  const QString file = Path("refuse.ini");
  const QByteArray before = "[Pinger]\nA=1\n";
  WriteBytes(file, before);
  const struct {
    const char* Section;
    const char* Key;
    const char* Value;
  } cases[] = {
      {"", "A", "1"},          {"  ", "A", "1"},       {"Pin]ger", "A", "1"},
      {"Pin\nger", "A", "1"},  {"Pinger", "", "1"},    {"Pinger", "A=B", "1"},
      {"Pinger", "[A", "1"},   {"Pinger", ";A", "1"},  {"Pinger", "A\rB", "1"},
      {"Pinger", "A", "1\n2"}, {"Pinger", "A", "1\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Section) + " / " + c.Key + " / " + c.Value);
    EXPECT_FALSE(platform::WritePrivateProfileString(c.Section, c.Key, c.Value, file));
    EXPECT_EQ(ReadBytes(file), before);
  }
}

// A byte order mark counts only as the file's first bytes: there it hides
// nothing and stays; in front of a later name or value it is part of it.
TEST_F(PrivateProfileTest, ByteOrderMarkOnlyAtTheStartOfTheFile) {
  const QByteArray bom = "\xEF\xBB\xBF";
  const QString feff = QString(QChar(0xFEFF));
  const QString file = Path("bom.ini");
  const QByteArray before = bom + "[Pinger]\r\n" + bom + "Marked=1\r\nPlain=" + bom + "2\r\n" +
                            bom + "[Marked]\r\nX=3\r\n";
  WriteBytes(file, before);
  const struct {
    QString Section;
    QString Key;
    QString Expected;
  } cases[] = {
      {"Pinger", "Marked", "dflt"},  // the mark belongs to the key's name
      {"Pinger", feff + "Marked", "1"},
      {"Pinger", "Plain", feff + "2"},  // and to the value
      {"Marked", "X", "dflt"},          // a marked line is no header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.Section + " / " + c.Key).toStdString());
    EXPECT_EQ(platform::GetPrivateProfileString(c.Section, c.Key, "dflt", file), c.Expected);
  }
  // A write keeps the leading mark and every other byte.
  ASSERT_TRUE(platform::WritePrivateProfileString("Pinger", "Plain", "4", file));
  QByteArray expected = before;
  expected.replace("Plain=" + bom + "2", "Plain=4");
  EXPECT_EQ(ReadBytes(file), expected);
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Plain", "dflt", file), "4");
}

// Many keys in one replacement: nothing reaches the file before UpdateFile.
TEST_F(PrivateProfileTest, ProfileObjectWritesManyKeysAtOnce) {
  const QString file = Path("batch.ini");
  const QByteArray before = "[Other]\r\nX=1\r\n[Pinger]\r\nB=old\r\n";
  WriteBytes(file, before);
  platform::TPrivateProfile profile(file);
  EXPECT_TRUE(profile.Loaded());
  EXPECT_EQ(profile.Path(), file);
  EXPECT_TRUE(profile.WriteString("Pinger", "B", "old"));
  EXPECT_FALSE(profile.Modified()) << "writing the same value changes nothing";
  for (int i = 0; i < 14; ++i) {
    ASSERT_TRUE(profile.WriteString("Pinger", QStringLiteral("K%1").arg(i), QString::number(i)));
  }
  EXPECT_TRUE(profile.WriteString("pinger", "b", "new"));
  EXPECT_TRUE(profile.Modified());
  EXPECT_EQ(profile.ReadString("Pinger", "K13", ""), "13");
  EXPECT_EQ(ReadBytes(file), before);
  ASSERT_TRUE(profile.UpdateFile());
  EXPECT_FALSE(profile.Modified());
  QByteArray expected = "[Other]\r\nX=1\r\n[Pinger]\r\nB=new\r\n";
  for (int i = 0; i < 14; ++i) expected += QStringLiteral("K%1=%1\r\n").arg(i).toLatin1();
  EXPECT_EQ(ReadBytes(file), expected);

  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
  platform::TPrivateProfile unreadable(Path("folder.ini"));
  EXPECT_FALSE(unreadable.Loaded());
  EXPECT_FALSE(unreadable.UpdateFile());
}

// A file with a UTF-16 byte order mark, as the system's own profile functions
// write it, is read as such and written back in its encoding: mark, line
// endings and every line not written stay byte for byte.
TEST_F(PrivateProfileTest, Utf16FilesAreReadAndWrittenInTheirOwnEncoding) {
  const QString before = QString::fromUtf8(
      "; r\xC3\xA9glages\r\n[Other]\r\nTimeout=9\r\n\r\n[Pinger]\r\nTimeout=4\r\n"
      "Seconds Ping=30\r\n\r\n[Last]\r\nNom=\xC3\xBC\xF0\x9F\x98\x80\r\n");
  const struct {
    const char* Name;
    const char* Mark;
    QStringEncoder::Encoding Encoding;
  } encodings[] = {{"little endian", "\xFF\xFE", QStringEncoder::Utf16LE},
                   {"big endian", "\xFE\xFF", QStringEncoder::Utf16BE}};
  const struct {
    const char* Name;
    const char* Section;
    const char* Key;
    const char* Value;
    QString After;
  } writes[] = {
      {"a key replaced", "Pinger", "Timeout", "7",
       QString(before).replace("Timeout=4", "Timeout=7")},
      {"a key added", "Pinger", "Random", "1",
       QString(before).replace("Seconds Ping=30\r\n", "Seconds Ping=30\r\nRandom=1\r\n")},
      {"a section added", "New", "A", "\xC3\xA9",
       before + QString::fromUtf8("\r\n[New]\r\nA=\xC3\xA9\r\n")},
  };
  int n = 0;
  for (const auto& encoding : encodings) {
    SCOPED_TRACE(encoding.Name);
    QStringEncoder encode(encoding.Encoding);
    const QByteArray mark(encoding.Mark);
    for (const auto& w : writes) {
      SCOPED_TRACE(w.Name);
      const QString file = Path(QStringLiteral("utf16-%1.ini").arg(n++));
      WriteBytes(file, mark + QByteArray(encode(before)));
      EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Timeout", "10", file), "4");
      EXPECT_EQ(platform::GetPrivateProfileString("Other", "Timeout", "10", file), "9");
      EXPECT_EQ(platform::GetPrivateProfileString("Last", "nom", "", file),
                QString::fromUtf8("\xC3\xBC\xF0\x9F\x98\x80"));
      ASSERT_TRUE(
          platform::WritePrivateProfileString(w.Section, w.Key, QString::fromUtf8(w.Value), file));
      const QByteArray expected = mark + QByteArray(encode(w.After));
      EXPECT_EQ(ReadBytes(file).toHex(' '), expected.toHex(' '));
    }
  }
}

// A file over 1 MiB is neither read nor written; up to 1 MiB it is.
TEST_F(PrivateProfileTest, AFileOverOneMebibyteIsNeitherReadNorWritten) {
  const QByteArray head = "[Pinger]\nTimeout=4\n";
  const qsizetype bound = platform::TPrivateProfile::kMaxFileBytes;
  const QByteArray atBound = head + QByteArray(bound - head.size() - 1, ';') + "\n";
  const struct {
    const char* Name;
    QByteArray Bytes;
    bool TooLarge;
  } cases[] = {
      {"exactly 1 MiB", atBound, false},
      {"one byte more", atBound + "\n", true},
      {"25 MB", head + QByteArray(25'000'000, '\n'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Path("large.ini");
    WriteBytes(file, c.Bytes);
    platform::TPrivateProfile profile(file);
    EXPECT_EQ(profile.TooLarge(), c.TooLarge);
    EXPECT_EQ(profile.Loaded(), !c.TooLarge);
    EXPECT_EQ(profile.ReadString("Pinger", "Timeout", "10"), c.TooLarge ? "10" : "4");
    EXPECT_TRUE(profile.WriteString("Pinger", "Timeout", "5"));
    EXPECT_EQ(profile.UpdateFile(), !c.TooLarge);
    if (c.TooLarge) {
      EXPECT_TRUE(ReadBytes(file) == c.Bytes);
    }
  }
}

// Short lines by the million cost no more than a few times the file: the
// lines are not kept one by one.
TEST_F(PrivateProfileTest, AFileOfShortLinesCostsAFewTimesItsSize) {
  const qsizetype bound = platform::TPrivateProfile::kMaxFileBytes;
  const QByteArray line = "[s]\nk=v\n\n";
  const QByteArray bytes = line.repeated(bound / line.size());
  const QString file = Path("short.ini");
  WriteBytes(file, bytes);
  // Large blocks are mapped on their own, small ones come from the heap.
  const auto inUse = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const size_t before = inUse();
  platform::TPrivateProfile profile(file);
  const size_t held = inUse() - before;
  EXPECT_LT(held, 3 * static_cast<size_t>(bytes.size()));
  EXPECT_EQ(profile.ReadString("S", "K", ""), "v");
  for (const char* key : {"A", "B", "C"}) EXPECT_TRUE(profile.WriteString("Pinger", key, "1"));
  EXPECT_TRUE(profile.Text().startsWith(bytes));
}

}  // namespace
