// The window as a screen reader sees it: every control has a name, and the
// controls that show a value give it.
#include <QAccessible>
#include <QLabel>
#include <QSlider>

#include "form_fixture.h"
#include "pinger/run_controller.h"
#include "widgets/digital_label.h"
#include "widgets/status_bar.h"

namespace {

using testsupport::TFormTest;

class AccessibilityTest : public TFormTest {
 protected:
  // Every interface below root, depth first.
  static void Walk(QAccessibleInterface* root, QList<QAccessibleInterface*>& out) {
    for (int i = 0; i < root->childCount(); ++i) {
      QAccessibleInterface* child = root->child(i);
      if (child == nullptr) continue;
      out << child;
      Walk(child, out);
    }
  }

  QList<QAccessibleInterface*> Tree() {
    QList<QAccessibleInterface*> all;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&Form());
    if (root != nullptr) Walk(root, all);
    return all;
  }

  // The value a reader hears for the control (or panel) called name.
  QString ValueOf(const QString& name) {
    for (QAccessibleInterface* i : Tree()) {
      // A panel is named by its text; what it is for is its description.
      const QString id =
          i->object() ? i->object()->objectName() : i->text(QAccessible::Description);
      if (id == name) return i->text(QAccessible::Value);
    }
    ADD_FAILURE() << "no control " << name.toStdString() << " in the tree";
    return QString();
  }
};

TEST_F(AccessibilityTest, EveryShownControlHasAName) {
  TfrmPing& form = MakeForm();
  form.show();
  QStringList seen;
  for (QAccessibleInterface* i : Tree()) {
    if (i->state().invisible) continue;
    const QString id = i->object() ? i->object()->objectName() : QStringLiteral("(panel)");
    SCOPED_TRACE(id.toStdString());
    EXPECT_FALSE(i->text(QAccessible::Name).trimmed().isEmpty());
    seen << id;
  }
  // The walk reached every control of the window.
  for (const char* name : {"KitLabelFill1", "btnConnect", "btnStop", "btnExit", "imgMain", "Label1",
                           "Digital1", "Memo1", "lblInterval", "trkInterval", "lblTimeout",
                           "trkTimeout", "lblStopAfter", "trkStopAfter", "lblSite", "StatusBar1"}) {
    EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
  }
  EXPECT_EQ(seen.count(QStringLiteral("(panel)")), 2);
}

TEST_F(AccessibilityTest, ValuesFollowWhatTheControlsShow) {
  MakeForm();
  TfrmPing::TControls& c = W();
  c.intervalSlider->setValue(42);
  c.countdown->SetCaption(QStringLiteral("17"));
  c.logView->setPlainText(QStringLiteral("Connecting to alpha\nOpening connection"));
  c.siteLine->setText(QStringLiteral("waiting...  next: beta"));
  c.statusBar->SetPanelText(0, QStringLiteral("Ping sent"));
  c.statusBar->SetPanelText(1, QStringLiteral("3 Pings"));

  struct TCase {
    const char* Control;
    QString Expected;
  };
  const TCase cases[] = {
      {"Digital1", "17"},
      {"Memo1", "Connecting to alpha\nOpening connection"},
      {"trkInterval", "42"},
      {"lblInterval", c.intervalCaption->text()},
      {"lblTimeout", c.timeoutCaption->text()},
      {"lblStopAfter", c.stopAfterCaption->text()},
      {"lblSite", "waiting...  next: beta"},
      {"Last event", "Ping sent"},
      {"Pings and errors", "3 Pings"},
  };
  EXPECT_TRUE(c.intervalCaption->text().contains("42"));
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Control);
    EXPECT_EQ(ValueOf(QString::fromLatin1(k.Control)), k.Expected);
  }
}

}  // namespace

namespace {

// What Qt's Linux bridge passes on to a reader: the name, the description,
// the Text and Value interfaces and the states. (QAccessible's Value text
// above stays in the process.)
TEST_F(AccessibilityTest, EachShownTextReachesAReaderAsNameOrText) {
  MakeForm();
  TfrmPing::TControls& c = W();
  c.countdown->SetCaption(QStringLiteral("17"));
  c.siteLine->setText(QStringLiteral("waiting...  next: beta"));
  c.statusBar->SetPanelText(1, QStringLiteral("3 Pings"));
  c.logView->setPlainText(QStringLiteral("Connecting to alpha\nOpening connection"));

  struct TCase {
    const char* Control;  // object name, or a panel's description
    QString Name;
    QString Description;
    QString Text;  // through the Text interface
  };
  const TCase cases[] = {
      {"lblInterval", c.intervalCaption->text(), "Ping interval", c.intervalCaption->text()},
      {"lblSite", "waiting...  next: beta", "Site", "waiting...  next: beta"},
      {"KitLabelFill1", "Internet Vimble", "", "Internet Vimble"},
      {"Digital1", "Seconds to the next ping", "", "17"},
      {"Pings and errors", "3 Pings", "Pings and errors", "3 Pings"},
      // A panel that shows nothing is heard as what it is for.
      {"Last event", "Last event", "Last event", ""},
      {"Memo1", "Ping log", "", "Connecting to alpha\nOpening connection"},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Control);
    QAccessibleInterface* found = nullptr;
    for (QAccessibleInterface* i : Tree()) {
      const QString id =
          i->object() ? i->object()->objectName() : i->text(QAccessible::Description);
      if (id == QLatin1String(k.Control)) found = i;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text(QAccessible::Name), k.Name);
    EXPECT_EQ(found->text(QAccessible::Description), k.Description);
    QAccessibleTextInterface* text = found->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), k.Text);
    EXPECT_EQ(text->characterCount(), k.Text.size());
    // Nothing a reader could change.
    EXPECT_EQ(found->editableTextInterface(), nullptr);
  }

  // The countdown is also a number; the log is read-only.
  QAccessibleInterface* countdown = QAccessible::queryAccessibleInterface(c.countdown);
  ASSERT_NE(countdown->valueInterface(), nullptr);
  EXPECT_EQ(countdown->valueInterface()->currentValue().toInt(), 17);
  EXPECT_EQ(countdown->role(), QAccessible::StaticText);
  const QAccessible::State log = QAccessible::queryAccessibleInterface(c.logView)->state();
  EXPECT_TRUE(log.readOnly);
  EXPECT_FALSE(log.editable);
  EXPECT_TRUE(log.multiLine);
}

TEST_F(AccessibilityTest, AnEmptySiteLineIsHeardAsWhatItIsFor) {
  MakeForm();
  TfrmPing::TControls& c = W();
  c.siteLine->setText(QStringLiteral("alpha"));
  M().Run().Stop();
  EXPECT_TRUE(c.siteLine->text().isEmpty());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(c.siteLine)->text(QAccessible::Name), "Site");
}

}  // namespace
