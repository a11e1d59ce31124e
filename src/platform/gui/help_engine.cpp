#include "platform/gui/help_engine.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/core/paths.h"
#include "platform/core/regular_file.h"
#include "platform/gui/message_box.h"

namespace platform {

namespace {

std::function<void(const THelpView&)>& Hook() {
  static std::function<void(const THelpView&)> hook;
  return hook;
}

QPointer<QWidget>& Viewer() {
  static QPointer<QWidget> viewer;
  return viewer;
}

// The file called name in dir, matched without regard to case (an exact match
// wins when there are several).
QString FindInDirectory(const QString& dir, const QString& name) {
  if (name.isEmpty()) return QString();
  const QDir directory(dir);
  if (!directory.exists()) return QString();
  const QFileInfo exact(directory.filePath(name));
  if (exact.isFile()) return exact.absoluteFilePath();
  const QFileInfoList entries =
      directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries) {
    // A pipe, socket or device of that name is no help file.
    if (entry.isFile() && entry.fileName().compare(name, Qt::CaseInsensitive) == 0) {
      return entry.absoluteFilePath();
    }
  }
  return QString();
}

// The most of a help file that is shown.
constexpr qsizetype kMaxHelpBytes = 1024 * 1024;

// complete: the bytes are the whole file, so that an incomplete sequence at
// the end counts as an error too; else the bound may have cut a character.
QString DecodeText(const QByteArray& bytes, bool complete) {
  QStringDecoder utf8(QStringDecoder::Utf8,
                      complete ? QStringDecoder::Flag::Stateless : QStringDecoder::Flag::Default);
  const QString text = utf8(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// The size the viewer opens with when the screen has room for it.
constexpr QSize kViewerSize(560, 460);

// Places a new viewer over the owner's window, moved and if need be shrunk so
// that the whole window, frame included, lies in the available area of the
// screen that holds the owner's window.
void PlaceViewer(QWidget* viewer, QWidget* owner) {
  QWidget* ownerWindow = owner != nullptr ? owner->window() : nullptr;
  QScreen* screen = ownerWindow != nullptr ? ownerWindow->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The window manager's frame is known only once a window is shown: take
  // the owner's frame as the measure of the viewer's.
  QMargins frame;
  if (ownerWindow != nullptr && ownerWindow->isVisible()) {
    const QRect outer = ownerWindow->frameGeometry();
    const QRect inner = ownerWindow->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
  }
  const QSize room = area.size().shrunkBy(frame);
  const QSize size = kViewerSize.boundedTo(room).expandedTo(viewer->minimumSize());
  viewer->resize(size);
  const QSize outerSize = size.grownBy(frame);
  const QPoint centre = ownerWindow != nullptr && ownerWindow->isVisible()
                            ? ownerWindow->frameGeometry().center()
                            : area.center();
  QRect outer(QPoint(), outerSize);
  outer.moveCenter(centre);
  // Into the area: first off the right and bottom edges, then the left and
  // top ones, so that a window too big for the area keeps its top left corner
  // (and title bar) on the screen.
  outer.moveRight(std::min(outer.right(), area.right()));
  outer.moveBottom(std::min(outer.bottom(), area.bottom()));
  outer.moveLeft(std::max(outer.left(), area.left()));
  outer.moveTop(std::max(outer.top(), area.top()));
  // A window's position is that of its frame.
  viewer->move(outer.topLeft());
}

// The viewer's title: what the help text calls itself (an HTML page's
// <title>), else the file's name.
QString HelpTitle(const THelpView& view, const QString& path) {
  if (view.IsHtml) {
    QTextDocument document;
    document.setHtml(view.Text);
    const QString title = document.metaInformation(QTextDocument::DocumentTitle).simplified();
    if (!title.isEmpty()) return title;
  }
  return QFileInfo(path).fileName();
}

void ShowInViewer(QWidget* owner, const THelpView& view) {
  QPointer<QWidget>& viewer = Viewer();
  if (viewer == nullptr) {
    QWidget* parent = owner != nullptr ? owner->window() : nullptr;
    viewer = new QWidget(parent, Qt::Window);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setObjectName(QStringLiteral("HelpViewer"));
    auto* layout = new QVBoxLayout(viewer);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(viewer);
    browser->setObjectName(QStringLiteral("HelpText"));
    browser->setReadOnly(true);
    browser->setOpenExternalLinks(false);
    browser->setOpenLinks(true);
    layout->addWidget(browser);
    PlaceViewer(viewer, owner);
  }
  auto* browser = viewer->findChild<QTextBrowser*>(QStringLiteral("HelpText"));
  // Relative links and pictures resolve beside the help file.
  browser->setSearchPaths({QFileInfo(view.FilePath).absolutePath()});
  if (view.IsHtml) {
    browser->setHtml(view.Text);
  } else {
    browser->setPlainText(view.Text);
  }
  viewer->setWindowTitle(view.Title);
  if (viewer->isMinimized()) viewer->showNormal();
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

}  // namespace

QString FindHelpFile(const QString& helpFile) {
  QString name = helpFile.trimmed();
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (name.isEmpty()) return QString();
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) {
    const QString dir = slash == 0 ? QStringLiteral("/") : name.left(slash);
    return FindInDirectory(dir, name.mid(slash + 1));
  }
  for (const QString& dir : {QDir::currentPath(), ProgramDirectory(), ProgramDataDirectory()}) {
    const QString found = FindInDirectory(dir, name);
    if (!found.isEmpty()) return found;
  }
  return QString();
}

bool WinHelp(QWidget* owner, const QString& helpFile, uint32_t command, uintptr_t /*data*/) {
  if (command == HELP_QUIT) {
    if (Viewer() != nullptr) Viewer()->close();
    return true;
  }
  const QString path = FindHelpFile(helpFile);
  // Only a regular file, never waiting on a pipe, and at most its first
  // 1 MiB; anything else is as if there were no file.
  const TRegularFile file = path.isEmpty() ? TRegularFile() : ReadRegularFile(path, kMaxHelpBytes);
  if (file.Result != TFileRead::Read) {
    MessageBox(owner,
               QStringLiteral("Cannot find the ") + helpFile +
                   QStringLiteral(" file.\n\nThe help file belongs in the program's folder (") +
                   QDir::toNativeSeparators(ProgramDirectory()) +
                   QStringLiteral(") or in the current folder."),
               QStringLiteral("Help"), TMsgIcon::Warning);
    return false;
  }
  // Every command shows the contents: the file is a single page.
  THelpView view;
  view.FilePath = path;
  view.Text = DecodeText(file.Bytes, !file.Cut);
  view.IsHtml = Qt::mightBeRichText(view.Text);
  view.Title = HelpTitle(view, path);
  if (Hook()) {
    Hook()(view);
  } else {
    ShowInViewer(owner, view);
  }
  return true;
}

void SetWinHelpHook(std::function<void(const THelpView& view)> hook) {
  Hook() = std::move(hook);
}

QWidget* HelpViewerWindow() {
  return Viewer().data();
}

}  // namespace platform
