// Every stored fuzz input, replayed through its target: the seeds of each
// corpus and every input that ever found a fault. A property that fails
// aborts the test program with its name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include "fuzz_targets.h"

namespace {

class FuzzReplayTest : public ::testing::TestWithParam<fuzz::TTarget> {};

TEST_P(FuzzReplayTest, EveryStoredInputPasses) {
  const fuzz::TTarget& target = GetParam();
  int replayed = 0;
  for (const char* folder : {"corpus", "crashes"}) {
    const QDir dir(QStringLiteral(VIMBLE_SOURCE_DIR "/fuzz/%1/%2")
                       .arg(QLatin1String(folder), QLatin1String(target.Name)));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      SCOPED_TRACE(dir.filePath(name).toStdString());
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QByteArray input = file.readAll();
      target.Run(reinterpret_cast<const uint8_t*>(input.constData()),
                 static_cast<size_t>(input.size()));
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0) << "no stored input for " << target.Name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(fuzz::kTargets),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
