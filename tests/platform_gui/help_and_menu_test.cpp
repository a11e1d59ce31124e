/*
 * Tests the help engine and the system menu of the GUI platform layer. HelpEngineTest gives each
 * test a temporary current directory and program directory, and its Shown helper installs a
 * WinHelp hook so a call reports the view it would show instead of opening a window. The hook-less
 * tests check the single viewer window that WinHelp keeps, reuses and places on screen.
 * SystemMenuTest uses a window that records the window messages reaching it, checking the standard
 * and appended items, the order in which the application's message hook and the window see a
 * posted WM_SYSCOMMAND, the default handling of restore, minimize and close, and the Alt+Space
 * shortcut.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWidget>
#include <optional>

#include "platform/core/message_pump.h"
#include "platform/core/paths.h"
#include "platform/core/paths_test_hooks.h"
#include "platform/core/window_message.h"
#include "platform/gui/application.h"
#include "platform/gui/help_engine.h"
#include "platform/gui/system_menu.h"
#include "support/fake_desktop.h"

namespace {

// Both the open and a write of every byte are asserted; a failed ASSERT here returns from this
// helper only, so the calling test goes on and fails on its own later checks.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs what deleteLater() and close() with WA_DeleteOnClose left pending.
void FlushDeletes() {
  // Passing nullptr covers every receiver, and only DeferredDelete events are sent, so any other
  // posted event stays queued for the code under test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A current directory and a program directory of the test's own.
class HelpEngineTest : public ::testing::Test {
 protected:
  // The old current directory is saved before it is changed so TearDown can restore it. The
  // program directory is the second place a bare name is looked up, after the current one.
  // ShownBoxes is cleared so each test counts only its own message boxes.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkpath("cwd"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath("prog"));
    oldCurrent_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Cwd()));
    platform::SetProgramDirectory(Prog());
    testsupport::ShownBoxes().clear();
  }
  // The hook is reset first so no lambda capturing a finished test's locals stays installed. A
  // viewer still open is deleted so the next test starts without one, then the current and program
  // directories are put back.
  void TearDown() override {
    platform::SetWinHelpHook({});
    if (QWidget* viewer = platform::HelpViewerWindow()) delete viewer;
    QDir::setCurrent(oldCurrent_);
    platform::SetProgramDirectory(QString());
  }

  QString Cwd() const { return dir_.filePath("cwd"); }
  QString Prog() const { return dir_.filePath("prog"); }

  // Calls WinHelp with the hook installed; returns what it would show.
  std::optional<platform::THelpView> Shown(const QString& name, QWidget* owner = nullptr) {
    std::optional<platform::THelpView> shown;
    platform::SetWinHelpHook([&](const platform::THelpView& view) { shown = view; });
    platform::WinHelp(owner, name, platform::HELP_CONTENTS, 0);
    platform::SetWinHelpHook({});
    return shown;
  }

  QTemporaryDir dir_;
  QString oldCurrent_;
};

TEST_F(HelpEngineTest, FindsTheFileWithoutRegardToCase) {
  // Each case writes its files, asks for Asked, then removes them, so no case sees another's
  // files. Expected is the file that must be read; nullptr means one warning box and no view.
  const struct {
    const char* Name;
    std::vector<const char*> Files;  // "cwd/..." or "prog/..."
    QString Asked;
    const char* Expected;  // relative to the test directory; nullptr: not found
  } cases[] = {
      {"program directory", {"prog/VIMBLE.HLP"}, "VIMBLE.HLP", "prog/VIMBLE.HLP"},
      {"other case", {"prog/VIMBLE.HLP"}, "Vimble.hlp", "prog/VIMBLE.HLP"},
      {"current directory first",
       {"cwd/vimble.hlp", "prog/VIMBLE.HLP"},
       "Vimble.hlp",
       "cwd/vimble.hlp"},
      {"exact case wins", {"prog/vimble.hlp", "prog/Vimble.hlp"}, "Vimble.hlp", "prog/Vimble.hlp"},
      {"full path", {"prog/VIMBLE.HLP"}, dir_.filePath("prog/vimble.HLP"), "prog/VIMBLE.HLP"},
      {"backslashes",
       {"prog/VIMBLE.HLP"},
       dir_.filePath("prog") + "\\vimble.hlp",
       "prog/VIMBLE.HLP"},
      {"relative path", {"cwd/VIMBLE.HLP"}, "./vimble.hlp", "cwd/VIMBLE.HLP"},
      {"nowhere", {}, "VIMBLE.HLP", nullptr},
      {"a directory is no file", {}, dir_.filePath("prog"), nullptr},
      {"full path elsewhere", {"prog/VIMBLE.HLP"}, dir_.filePath("cwd/VIMBLE.HLP"), nullptr},
      {"empty name", {"prog/VIMBLE.HLP"}, "", nullptr},
  };
  // For a found file the view must carry its absolute path, the name as it is on disk (asked
  // "Vimble.hlp", title "VIMBLE.HLP"), and its exact bytes as text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each file holds "help from " plus its own relative path, so the text read tells which of
    // several candidate files was chosen.
    for (const char* f : c.Files) WriteFile(dir_.filePath(f), QByteArray("help from ") + f);
    // Cleared per case so the box count checked below belongs to this case alone.
    testsupport::ShownBoxes().clear();
    const auto shown = Shown(c.Asked);
    if (c.Expected != nullptr) {
      ASSERT_TRUE(shown.has_value());
      // The expected path is built from dir_, so the comparison holds however the name was asked:
      // bare, relative, with backslashes or in another case.
      EXPECT_EQ(shown->FilePath, QDir(dir_.filePath(c.Expected)).absolutePath());
      EXPECT_EQ(shown->Title, QString::fromLatin1(c.Expected).section('/', -1));
      EXPECT_EQ(shown->Text, QStringLiteral("help from ") + c.Expected);
      EXPECT_TRUE(testsupport::ShownBoxes().empty());
    } else {
      EXPECT_FALSE(shown.has_value());
      ASSERT_EQ(testsupport::ShownBoxes().size(), 1u);
      const testsupport::TShownBox& box = testsupport::ShownBoxes()[0];
      // Only the start is compared, so more text may follow the sentence naming the file.
      EXPECT_TRUE(box.Text.startsWith("Cannot find the " + c.Asked + " file."))
          << box.Text.toStdString();
      EXPECT_EQ(box.Caption, "Help");
      EXPECT_EQ(box.Icon, platform::TMsgIcon::Warning);
    }
    for (const char* f : c.Files) QFile::remove(dir_.filePath(f));
  }
}

// A file starting with a DOCTYPE or an html tag is shown as HTML; anything else is plain text kept
// byte for byte, so "<" in plain text stays. Bytes that are valid UTF-8 are decoded as UTF-8;
// "Caf\xE9" is not, and read as Latin-1 gives the same string.
TEST_F(HelpEngineTest, ShowsHtmlOrPlainText) {
  const struct {
    QByteArray Content;
    bool IsHtml;
    QString Text;
  } cases[] = {
      {"<!DOCTYPE html>\n<html><body><b>Bold</b></body></html>", true, {}},
      {"<html><body>x</body></html>", true, {}},
      {"Plain help.\nSecond line < third.\n", false, "Plain help.\nSecond line < third.\n"},
      {"Caf\xC3\xA9", false, QString::fromUtf8("Caf\xC3\xA9")},
      {"Caf\xE9", false, QString::fromUtf8("Caf\xC3\xA9")},  // not UTF-8: read as Latin-1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content.toStdString());
    // The same file is overwritten for every case.
    WriteFile(Prog() + "/VIMBLE.HLP", c.Content);
    const auto shown = Shown("VIMBLE.HLP");
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->IsHtml, c.IsHtml);
    // An empty Text in the table means only the HTML flag is checked for that case.
    if (!c.Text.isEmpty()) {
      EXPECT_EQ(shown->Text, c.Text);
    }
  }
}

// Without the hook: one non-modal, read-only viewer, reused and raised.
TEST_F(HelpEngineTest, OneViewerWindowAtATime) {
  // The HTML page's plain text is "First", which checks that the markup was rendered rather than
  // shown raw.
  WriteFile(Prog() + "/VIMBLE.HLP", "<html><body><h1>First</h1></body></html>");
  WriteFile(Prog() + "/OTHER.TXT", "Second text");
  // The owner is shown so the viewer has a visible window to be parented to and placed over.
  QWidget owner;
  owner.show();
  ASSERT_TRUE(platform::WinHelp(&owner, "vimble.hlp", platform::HELP_CONTENTS, 0));
  QWidget* viewer = platform::HelpViewerWindow();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isWindow());
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_FALSE(viewer->isModal());
  // The viewer is a top-level window yet a child of its owner, so the owner's destruction takes
  // the viewer with it, as the end of this test relies on.
  EXPECT_EQ(viewer->parentWidget(), &owner);
  EXPECT_EQ(viewer->windowTitle(), "VIMBLE.HLP");
  EXPECT_GE(viewer->width(), 400);
  EXPECT_GE(viewer->height(), 300);
  auto* browser = viewer->findChild<QTextBrowser*>();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->isReadOnly());
  EXPECT_EQ(browser->toPlainText(), "First");

  // A second file goes into the same window: its title and text are replaced.
  ASSERT_TRUE(platform::WinHelp(&owner, "OTHER.TXT", platform::HELP_CONTENTS, 0));
  EXPECT_EQ(platform::HelpViewerWindow(), viewer) << "the same window is reused";
  EXPECT_EQ(viewer->windowTitle(), "OTHER.TXT");
  EXPECT_EQ(browser->toPlainText(), "Second text");

  // A missing file leaves the viewer as it was.
  EXPECT_FALSE(platform::WinHelp(&owner, "MISSING.HLP", platform::HELP_CONTENTS, 0));
  EXPECT_EQ(viewer->windowTitle(), "OTHER.TXT");

  // HELP_QUIT closes the viewer with its deletion deferred, so FlushDeletes must run before
  // HelpViewerWindow can report nullptr.
  EXPECT_TRUE(platform::WinHelp(&owner, "VIMBLE.HLP", platform::HELP_QUIT, 0));
  FlushDeletes();
  EXPECT_EQ(platform::HelpViewerWindow(), nullptr);
  // Across every call above only MISSING.HLP raised a box.
  EXPECT_EQ(testsupport::ShownBoxes().size(), 1u) << "only the missing file was reported";

  // An open viewer keeps its first owner; a new one goes with its owner.
  ASSERT_TRUE(platform::WinHelp(&owner, "VIMBLE.HLP", platform::HELP_CONTENTS, 0));
  {
    // This call finds the viewer already open under owner, so it keeps that parent and survives
    // the destruction of other at the closing brace.
    QWidget other;
    ASSERT_TRUE(platform::WinHelp(&other, "VIMBLE.HLP", platform::HELP_CONTENTS, 0));
  }
  ASSERT_NE(platform::HelpViewerWindow(), nullptr);
  EXPECT_EQ(platform::HelpViewerWindow()->parentWidget(), &owner);
  // Deleting it here makes the next call build a new viewer.
  delete platform::HelpViewerWindow();
  {
    QWidget other;
    ASSERT_TRUE(platform::WinHelp(&other, "VIMBLE.HLP", platform::HELP_CONTENTS, 0));
    // A newly built viewer takes the caller's widget as parent.
    EXPECT_EQ(platform::HelpViewerWindow()->parentWidget(), &other);
  }
  // The viewer was destroyed with other, and HelpViewerWindow no longer reports it.
  EXPECT_EQ(platform::HelpViewerWindow(), nullptr);
}

// The title is the page's own title; without one, the file's name.
TEST_F(HelpEngineTest, TitleIsThePagesOwnElseTheFileName) {
  const struct {
    QByteArray Content;
    const char* Title;
  } cases[] = {
      {"<html><head><title> Some\n Help </title></head><body>x</body></html>", "Some Help"},
      {"<html><head><title></title></head><body>x</body></html>", "VIMBLE.HLP"},
      {"<html><body><h1>No title</h1></body></html>", "VIMBLE.HLP"},
      {"Plain text only", "VIMBLE.HLP"},
  };
  // Whitespace inside the page title is simplified: " Some\n Help " gives "Some Help". An empty
  // title, no title and plain text all fall back to the name as on disk, "VIMBLE.HLP", though
  // "vimble.hlp" is asked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content.toStdString());
    WriteFile(Prog() + "/VIMBLE.HLP", c.Content);
    const auto shown = Shown("vimble.hlp");
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->Title, c.Title);
  }
}

// A new viewer opens over its owner's window and wholly inside the available
// area of that window's screen, shrunk where the area is too small for it.
// The suite runs this on the default screen and on a 400 x 300 one.
TEST_F(HelpEngineTest, ViewerOpensInsideTheAvailableArea) {
  WriteFile(Prog() + "/VIMBLE.HLP", "<html><body><h1>Help</h1></body></html>");
  QWidget owner;
  // With an owner 401 x 237 the offsets below are worked out: the middle place subtracts about
  // half its size, and bottomRight minus (400, 236) puts the owner's last pixel on the area's last
  // pixel, since a QRect's right and bottom are inclusive.
  owner.resize(401, 237);
  owner.show();
  ASSERT_NE(owner.screen(), nullptr);
  const QRect area = owner.screen()->availableGeometry();
  // When the suite runs on a forced screen it names that size as "WIDTHxHEIGHT" in this variable,
  // and the available area must match it, or the smaller-screen checks would test nothing.
  const QByteArray asked = qgetenv("VIMBLE_TEST_SCREEN_SIZE");
  if (!asked.isEmpty()) {
    ASSERT_EQ(QStringLiteral("%1x%2").arg(area.width()).arg(area.height()), QString(asked))
        << "the screen the suite asked for";
  }
  // The size a viewer takes when the area has room for it.
  const QSize full(560, 460);
  const QPoint places[] = {
      area.center() - QPoint(200, 118),               // in the middle
      area.topLeft(),                                 // top left corner
      area.bottomRight() - QPoint(400, 236),          // bottom right corner
      QPoint(area.right() - 100, area.top() + 40),    // partly off the right edge
      QPoint(area.left() - 300, area.bottom() - 50),  // partly off the left and bottom
  };
  for (const QPoint& place : places) {
    SCOPED_TRACE(testing::Message() << "owner at " << place.x() << "," << place.y());
    owner.move(place);
    ASSERT_TRUE(platform::WinHelp(&owner, "VIMBLE.HLP", platform::HELP_CONTENTS, 0));
    QWidget* viewer = platform::HelpViewerWindow();
    ASSERT_NE(viewer, nullptr);
    // The frame includes the window decorations, so it is what must fit inside the area.
    const QRect frame = viewer->frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " in " << area.width() << "x" << area.height();
    // Room is the area less the decorations' thickness. On a 400 x 300 area with a frame 10 wider
    // and 30 taller than the client, room is 390 x 270, so a 560 x 460 viewer is shrunk to 390 x
    // 270.
    const QSize room = area.size() - (frame.size() - viewer->size());
    EXPECT_EQ(viewer->size(), full.boundedTo(room));
    EXPECT_EQ(viewer->screen(), owner.screen());
    // Only where the area is at least 100 pixels wider than the viewer and the owner is at least
    // partly in the area is overlap with the owner required; otherwise the viewer may have to
    // stand elsewhere to fit.
    if (area.width() >= frame.width() + 100 && owner.frameGeometry().intersects(area)) {
      // Where there is room, it stands over the owner, not just anywhere.
      EXPECT_TRUE(frame.intersects(owner.frameGeometry()));
    }
    // Deleted so each place gets a newly built viewer, the kind this test says is placed over its
    // owner.
    delete viewer;
  }
}

// The help file shipped with the program names every option of the menu.
TEST_F(HelpEngineTest, ShippedHelpFileDescribesTheProgram) {
  // The build defines this macro as the source tree's root, so the shipped file is read from the
  // sources and not from a copy in the build tree.
  const QString source = QStringLiteral(VIMBLE_SOURCE_DIR);
  ASSERT_TRUE(QFile::copy(source + "/src/resources/help/VIMBLE.HLP", Prog() + "/VIMBLE.HLP"));
  const auto shown = Shown("Vimble.hlp");
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->IsHtml);
  EXPECT_EQ(shown->Title, "Internet Vimble Help");
  // Rendering the HTML and then simplifying collapses line breaks and runs of spaces, so a phrase
  // split across lines in the markup still matches.
  QTextDocument doc;
  doc.setHtml(shown->Text);
  const QString text = doc.toPlainText().simplified();
  for (const char* words : {"Start Ping",
                            "Ping Now",
                            "Stop",
                            "Close",
                            "Ping Interval",
                            "Timeout",
                            "Stop after",
                            "Restore Vimble",
                            "Ping at random intervals",
                            "Rapid ping recovery",
                            "Randomly choose site",
                            "Ping over HTTPS",
                            "Ping and minimize on startup",
                            "Rough pinging (non-stop)",
                            "On ping failure, change site",
                            "Show animation",
                            "Bring to top on failure",
                            "Kill Vimble after 10 Errors",
                            "Track time statistics",
                            "Display rude comments",
                            "About Kestrova95",
                            "Help",
                            "Exit",
                            "SITES.TXT",
                            "BRIX.INI",
                            "[Pinger]",
                            "tray"}) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(words))) << words;
  }
}

// A window that records the window messages that reach it.
class TRecordingWindow : public QWidget {
 public:
  // Msg and WParam of each window message that reaches event, in arrival order.
  std::vector<std::pair<uint32_t, uintptr_t>> Received;
  // When set, "window" is appended on each message, so a test can interleave this with the hook's
  // entries in one list.
  std::vector<std::string>* Order = nullptr;

 protected:
  // The message is recorded and then handed to QWidget::event, whose result is returned, so
  // recording changes nothing about how it is handled.
  bool event(QEvent* e) override {
    if (e->type() == platform::TWindowMessage::EventType()) {
      const auto* msg = static_cast<platform::TWindowMessage*>(e);
      Received.emplace_back(msg->Msg, msg->WParam);
      if (Order != nullptr) Order->push_back("window");
    }
    return QWidget::event(e);
  }
};

class SystemMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A known geometry and a visible window are needed by the visibility checks and by the menu
    // position, which is mapped from this window's top-left.
    window_.setGeometry(50, 60, 300, 200);
    window_.show();
  }
  void TearDown() override {
    // OnMessage is cleared so a lambda capturing the ended test's locals is never called later;
    // Application() is checked for null before use.
    if (platform::Application() != nullptr) platform::Application()->OnMessage = {};
  }

  // Each action becomes its text and command id; a separator becomes "-" and shows command 0.
  static std::vector<std::pair<QString, uint32_t>> Items(QMenu* menu) {
    std::vector<std::pair<QString, uint32_t>> items;
    for (QAction* a : menu->actions()) {
      items.emplace_back(a->isSeparator() ? QStringLiteral("-") : a->text(),
                         platform::MenuItemCommand(a));
    }
    return items;
  }

  TRecordingWindow window_;
};

TEST_F(SystemMenuTest, MadeOnceWithTheStandardItems) {
  // A null window has no system menu; for a real one the same menu is returned on every call and
  // belongs to the window.
  EXPECT_EQ(platform::GetSystemMenu(nullptr), nullptr);
  QMenu* menu = platform::GetSystemMenu(&window_);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(platform::GetSystemMenu(&window_), menu);
  EXPECT_EQ(menu->parent(), &window_);
  using Items_t = std::vector<std::pair<QString, uint32_t>>;
  EXPECT_EQ(Items(menu), (Items_t{{"&Restore", platform::SC_RESTORE},
                                  {"Mi&nimize", platform::SC_MINIMIZE},
                                  {"&Close", platform::SC_CLOSE}}));

  // AppendMenu accepts separators, strings and the grayed and checked flags, but returns false for
  // a submenu or a null menu, and a refused call adds no item, so the menu ends with six.
  EXPECT_TRUE(platform::AppendMenu(menu, platform::MF_SEPARATOR, 0, QString()));
  EXPECT_TRUE(platform::AppendMenu(menu, platform::MF_STRING, 9999, "&About Kestrova95"));
  EXPECT_TRUE(platform::AppendMenu(menu, platform::MF_GRAYED | platform::MF_CHECKED, 42, "Grey"));
  EXPECT_FALSE(platform::AppendMenu(menu, 0x0010 /*a submenu*/, 43, "Sub"));
  EXPECT_FALSE(platform::AppendMenu(nullptr, platform::MF_STRING, 44, "None"));
  EXPECT_EQ(Items(menu), (Items_t{{"&Restore", platform::SC_RESTORE},
                                  {"Mi&nimize", platform::SC_MINIMIZE},
                                  {"&Close", platform::SC_CLOSE},
                                  {"-", 0},
                                  {"&About Kestrova95", 9999},
                                  {"Grey", 42}}));
  // MF_GRAYED becomes a disabled action and MF_CHECKED a checked one.
  QAction* grey = menu->actions().back();
  EXPECT_FALSE(grey->isEnabled());
  EXPECT_TRUE(grey->isChecked());
  EXPECT_EQ(platform::GetSystemMenu(&window_)->actions().size(), 6) << "appended items stay";
}

// Choosing an item posts WM_SYSCOMMAND: the application's message hook sees
// it first, then the window (which ignores a command it does not know).
TEST_F(SystemMenuTest, ChosenItemIsPostedAsSystemCommand) {
  std::vector<std::string> order;
  window_.Order = &order;
  std::vector<uintptr_t> hooked;
  // The hook records only WM_SYSCOMMAND and leaves handled false, so the message goes on to the
  // window after it.
  platform::Application()->OnMessage = [&](platform::TWindowMessage& msg, bool& handled) {
    if (msg.Msg != platform::WM_SYSCOMMAND) return;
    hooked.push_back(msg.WParam);
    order.push_back("hook");
    handled = false;
  };
  QMenu* menu = platform::GetSystemMenu(&window_);
  platform::AppendMenu(menu, platform::MF_SEPARATOR, 0, QString());
  platform::AppendMenu(menu, platform::MF_STRING, 9999, "&About Kestrova95");

  // Triggering posts the command; nothing has run until ProcessMessages.
  menu->actions().back()->trigger();
  EXPECT_TRUE(hooked.empty()) << "posted, not sent";
  platform::ProcessMessages();
  EXPECT_EQ(hooked, std::vector<uintptr_t>{9999});
  EXPECT_EQ(order, (std::vector<std::string>{"hook", "window"}));
  ASSERT_EQ(window_.Received.size(), 1u);
  EXPECT_EQ(window_.Received[0], std::make_pair(platform::WM_SYSCOMMAND, uintptr_t{9999}));
  // 9999 is not a default command, so the window passes it on and stays as it was.
  EXPECT_TRUE(window_.isVisible());

  // A separator carries no command.
  menu->actions()[3]->trigger();
  platform::ProcessMessages();
  EXPECT_EQ(hooked.size(), 1u);

  // "&Close" closes the window; the hook still sees the command first.
  order.clear();
  // Index 2 is "&Close", the third standard item.
  menu->actions()[2]->trigger();
  platform::ProcessMessages();
  EXPECT_EQ(hooked.back(), platform::SC_CLOSE);
  // SC_CLOSE is acted on by the default handling after the hook, and the recording window never
  // sees it.
  EXPECT_EQ(order, std::vector<std::string>{"hook"}) << "the default command is consumed";
  EXPECT_FALSE(window_.isVisible());
}

// What the window does when a system command reaches it.
TEST_F(SystemMenuTest, DefaultCommandsActOnTheWindow) {
  // The cases below run on a window that has its system menu; the returned menu itself is not
  // used.
  platform::GetSystemMenu(&window_);
  // Restore, minimize and close act on the window and are consumed; SC_RESTORE with the low bits
  // 0x2 set is still taken as restore, so those bits are ignored. Any other command reaches the
  // window unchanged.
  const struct {
    const char* Name;
    bool StartMinimized;
    uintptr_t Command;
    bool Visible;
    bool Minimized;
    bool ReachesWindow;
  } cases[] = {
      {"minimize", false, platform::SC_MINIMIZE, true, true, false},
      {"restore", true, platform::SC_RESTORE, true, false, false},
      {"restore with reserved low bits", true, platform::SC_RESTORE | 0x2, true, false, false},
      {"move is not handled", false, 0xF010, true, false, true},
      {"about is not handled", true, 9999, true, true, true},
      {"close", false, platform::SC_CLOSE, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case starts from a normal visible window, including the one after close has hidden it.
    window_.showNormal();
    if (c.StartMinimized) window_.setWindowState(Qt::WindowMinimized);
    window_.Received.clear();
    QCoreApplication::postEvent(
        &window_, new platform::TWindowMessage(platform::WM_SYSCOMMAND, c.Command, 0));
    platform::ProcessMessages();
    EXPECT_EQ(window_.isVisible(), c.Visible);
    EXPECT_EQ(window_.isMinimized(), c.Minimized);
    EXPECT_EQ(!window_.Received.empty(), c.ReachesWindow);
  }
  // Other messages pass untouched.
  window_.showNormal();
  window_.Received.clear();
  // An SC_CLOSE value in the wParam of any message other than WM_SYSCOMMAND is not a command, so
  // the window stays open and receives it.
  QCoreApplication::postEvent(
      &window_, new platform::TWindowMessage(platform::WM_USER, platform::SC_CLOSE, 0));
  platform::ProcessMessages();
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(window_.Received.size(), 1u);
}

TEST_F(SystemMenuTest, AltSpaceOpensTheMenuAtTheWindowsTopLeft) {
  QMenu* menu = platform::GetSystemMenu(&window_);
  QShortcut* shortcut = nullptr;
  // The shortcut is looked for among the window's children; any Alt+Space one found will do.
  for (QShortcut* s : window_.findChildren<QShortcut*>()) {
    if (s->key() == QKeySequence(Qt::ALT | Qt::Key_Space)) shortcut = s;
  }
  ASSERT_NE(shortcut, nullptr);
  // A window-context shortcut fires only while this window is the active one.
  EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
  EXPECT_FALSE(menu->isVisible());
  // The signal is emitted directly, so no key events or focus are needed.
  emit shortcut->activated();
  EXPECT_TRUE(menu->isVisible());
  // The menu opens at the window's top-left in global coordinates.
  EXPECT_EQ(menu->pos(), window_.mapToGlobal(QPoint(0, 0)));
  // Only what would change something is enabled.
  EXPECT_FALSE(menu->actions()[0]->isEnabled()) << "Restore, on a normal window";
  EXPECT_TRUE(menu->actions()[1]->isEnabled()) << "Minimize";
  EXPECT_TRUE(menu->actions()[2]->isEnabled()) << "Close";
  // Hidden so an open menu does not remain after the test.
  menu->hide();
}

}  // namespace
