// The window from the keyboard alone: Tab order, the options menu on
// Shift+F10, and the buttons' mnemonics where two captions share a letter.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSlider>

#include "form_fixture.h"
#include "pinger/run_controller.h"
#include "widgets/flat_button.h"

namespace {

using testsupport::TFormTest;

class KeyboardTest : public TFormTest {
 protected:
  TfrmPing& ShowForm() {
    TfrmPing& form = MakeForm();
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    EXPECT_TRUE(form.isActiveWindow());
    return form;
  }

  // A key pressed and released where the keyboard focus is (or on the open
  // popup menu, which has the keyboard while it is shown).
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
  }

  static QString Focused() {
    QWidget* w = QApplication::focusWidget();
    return w != nullptr ? w->objectName() : QStringLiteral("(none)");
  }
};

TEST_F(KeyboardTest, TabRunsFromTheLogThroughTheSlidersToTheButtons) {
  struct TCase {
    const char* Name;
    bool RandomInterval;  // greys out the interval slider, which Tab then skips
    QStringList Order;
  };
  const TCase cases[] = {
      {"all enabled",
       false,
       {"Memo1", "trkTimeout", "trkInterval", "trkStopAfter", "btnConnect", "btnStop", "btnExit",
        "Memo1"}},
      {"interval greyed",
       true,
       {"Memo1", "trkTimeout", "trkStopAfter", "btnConnect", "btnStop", "btnExit", "Memo1"}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    ShowForm();
    if (k.RandomInterval) W().randomIntervalAction->trigger();
    ASSERT_EQ(W().intervalSlider->isEnabled(), !k.RandomInterval);
    QStringList seen{Focused()};
    for (int i = 1; i < k.Order.size(); ++i) {
      Key(Qt::Key_Tab);
      seen << Focused();
    }
    EXPECT_EQ(seen, k.Order);
    // Shift+Tab goes back the same way.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), k.Order.at(k.Order.size() - 2));
    // The log keeps its text when Tab passes through it.
    EXPECT_FALSE(W().logView->toPlainText().contains(QLatin1Char('\t')));
  }
}

TEST_F(KeyboardTest, ShiftF10OpensTheMenuAtTheFocusedControlAndEscapeClosesIt) {
  ShowForm();
  TfrmPing::TControls& c = W();
  for (QWidget* control :
       std::initializer_list<QWidget*>{c.logView, c.timeoutSlider, c.stopButton}) {
    SCOPED_TRACE(control->objectName().toStdString());
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
    Key(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(c.optionsMenu->isVisible());
    const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
    // Qt moves a menu that would leave the screen up or flips it above the
    // point, so the menu starts inside the control's width and covers it.
    const QRect menu = c.optionsMenu->geometry();
    EXPECT_TRUE(menu.intersects(at) && menu.left() >= at.left() && menu.left() <= at.right())
        << "menu at " << menu.x() << "," << menu.y() << " " << menu.width() << "x" << menu.height();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(c.optionsMenu->isVisible());
    // The menu gave the keyboard back to the control.
    EXPECT_EQ(QApplication::focusWidget(), control);
  }
}

TEST_F(KeyboardTest, SharedMnemonicMovesTheFocusAndSpacePresses) {
  ShowForm();
  TfrmPing::TControls& c = W();
  M().Run().Stop();
  // After Stop both captions mark S.
  ASSERT_EQ(c.startButton->Caption(), "&Start Ping");
  ASSERT_EQ(c.stopButton->Caption(), "&Stop");
  int connectClicks = 0, stopClicks = 0;
  QObject::connect(c.startButton, &QAbstractButton::clicked, [&] { ++connectClicks; });
  QObject::connect(c.stopButton, &QAbstractButton::clicked, [&] { ++stopClicks; });

  QStringList visited;
  for (int i = 0; i < 3; ++i) {
    Key(Qt::Key_S, Qt::AltModifier);
    visited << Focused();
  }
  // The key takes turns between the two and presses neither.
  EXPECT_EQ(connectClicks + stopClicks, 0);
  ASSERT_TRUE(visited.contains("btnConnect") && visited.contains("btnStop"))
      << visited.join(' ').toStdString();
  EXPECT_NE(visited[0], visited[1]);
  EXPECT_EQ(visited[0], visited[2]);

  for (int i = 0; i < 2 && Focused() != "btnStop"; ++i) Key(Qt::Key_S, Qt::AltModifier);
  ASSERT_EQ(Focused(), QStringLiteral("btnStop"));
  Key(Qt::Key_Space);
  EXPECT_EQ(stopClicks, 1);
  EXPECT_EQ(connectClicks, 0);
}

}  // namespace
