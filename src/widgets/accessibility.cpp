#include "widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QTextCursor>
#include <algorithm>
#include <vector>

#include "widgets/caption_strip.h"
#include "widgets/digital_label.h"
#include "widgets/log_view.h"
#include "widgets/status_bar.h"

namespace {

const char* const kCaptionLabelProperty = "vimbleCaptionLabel";
const char* const kPanelNamesProperty = "vimblePanelNames";

// Text a reader may read but not change: nothing selected, no caret of its
// own, no place per character.
class TReadOnlyText : public QAccessibleTextInterface {
 public:
  virtual QString AllText() const = 0;

  QString text(int start, int end) const override {
    const QString all = AllText();
    if (end < 0 || end > all.size()) end = int(all.size());
    start = std::clamp(start, 0, end);
    return all.mid(start, end - start);
  }
  int characterCount() const override { return int(AllText().size()); }
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }
};

// A widget that shows one line of text: the caption labels, the caption
// strip and the LED display. Named by what it shows, or (the LED display,
// whose text changes every second and is read when asked) by its role.
class TShownTextAccessible : public QAccessibleWidget,
                             public TReadOnlyText,
                             public QAccessibleValueInterface {
 public:
  enum class TNaming { ByShownText, ByOwnName };

  TShownTextAccessible(QWidget* widget, TNaming naming, bool numeric)
      : QAccessibleWidget(widget, QAccessible::StaticText), naming_(naming), numeric_(numeric) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::ValueInterface && numeric_) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return AllText();
    if (t == QAccessible::Name && naming_ == TNaming::ByShownText) {
      const QString shown = AllText();
      if (!shown.isEmpty()) return shown;
      const QString what = widget()->accessibleDescription();
      if (!what.isEmpty()) return what;
    }
    return QAccessibleWidget::text(t);
  }
  QString text(int start, int end) const override { return TReadOnlyText::text(start, end); }

  QString AllText() const override {
    if (auto* led = qobject_cast<TDigitalLabel*>(widget())) return led->Caption();
    if (auto* strip = qobject_cast<TCaptionStrip*>(widget())) return strip->Caption();
    if (auto* label = qobject_cast<QLabel*>(widget())) return label->text();
    return QString();
  }

  // The value of a numeric display: what it shows, as a number.
  QVariant currentValue() const override { return AllText().trimmed().toInt(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 999; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TNaming naming_;
  bool numeric_;
};

// The log: read-only text with several lines. Qt would offer its plain text
// views as editable; a reader must hear that this one is not.
class TLogAccessible : public QAccessibleWidget, public TReadOnlyText {
 public:
  explicit TLogAccessible(TLogView* log) : QAccessibleWidget(log, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.editable = false;
    s.multiLine = true;
    return s;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return AllText();
    return QAccessibleWidget::text(t);
  }
  QString text(int start, int end) const override { return TReadOnlyText::text(start, end); }

  QString AllText() const override { return Log()->toPlainText(); }

  // The view's own cursor and selection (a mouse may select text).
  int cursorPosition() const override { return Log()->textCursor().position(); }
  int selectionCount() const override { return Log()->textCursor().hasSelection() ? 1 : 0; }
  void selection(int index, int* start, int* end) const override {
    const QTextCursor cursor = Log()->textCursor();
    *start = *end = 0;
    if (index != 0 || !cursor.hasSelection()) return;
    *start = cursor.selectionStart();
    *end = cursor.selectionEnd();
  }
  QRect characterRect(int offset) const override {
    QTextCursor cursor(Log()->document());
    if (offset < 0 || offset > characterCount()) return QRect();
    cursor.setPosition(offset);
    const QRect r = Log()->cursorRect(cursor);
    return QRect(Log()->viewport()->mapToGlobal(r.topLeft()), r.size());
  }

 private:
  TLogView* Log() const { return static_cast<TLogView*>(widget()); }
};

// One panel of the status bar: not a widget of its own, so an interface
// that asks its bar for everything.
class TStatusPanelAccessible : public QAccessibleInterface, public TReadOnlyText {
 public:
  TStatusPanelAccessible(TStatusBar* bar, int index) : bar_(bar), index_(index) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return nullptr;
  }
  QString AllText() const override { return isValid() ? bar_->PanelText(index_) : QString(); }
  QString text(int start, int end) const override { return TReadOnlyText::text(start, end); }

  bool isValid() const override { return bar_ != nullptr && index_ < bar_->PanelCount(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return Parent()->window(); }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return Parent(); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::StaticText; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    if (t == QAccessible::Value) return AllText();
    if (t == QAccessible::Description) return What();
    // The shown text, or what the panel is for while it shows nothing.
    if (t == QAccessible::Name) return AllText().isEmpty() ? What() : AllText();
    return QString();
  }

  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect r = bar_->PanelRect(index_);
    return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    s.invisible = !isValid() || !bar_->isVisible();
    return s;
  }

 private:
  QAccessibleInterface* Parent() const { return QAccessible::queryAccessibleInterface(bar_); }
  QString What() const {
    const QStringList names = bar_->property(kPanelNamesProperty).toStringList();
    return index_ < names.size() ? names.at(index_) : QStringLiteral("Panel %1").arg(index_ + 1);
  }

  QPointer<TStatusBar> bar_;
  int index_;
};

// The status bar: its panels are its children. Their interfaces live in
// Qt's registry and go when the bar's interface goes.
class TStatusBarAccessible : public QAccessibleWidget {
 public:
  explicit TStatusBarAccessible(TStatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}
  ~TStatusBarAccessible() override {
    for (QAccessible::Id id : panels_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return Bar()->PanelCount(); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    while (static_cast<int>(panels_.size()) <= index) {
      const int next = static_cast<int>(panels_.size());
      panels_.push_back(
          QAccessible::registerAccessibleInterface(new TStatusPanelAccessible(Bar(), next)));
    }
    return QAccessible::accessibleInterface(panels_[static_cast<size_t>(index)]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (size_t i = 0; i < panels_.size(); ++i) {
      if (QAccessible::accessibleInterface(panels_[i]) == child) return static_cast<int>(i);
    }
    return -1;
  }

  QString text(QAccessible::Text t) const override {
    // A reader that does not walk into the panels still hears them all.
    if (t == QAccessible::Value) {
      QStringList texts;
      for (int i = 0; i < Bar()->PanelCount(); ++i) texts << Bar()->PanelText(i);
      return texts.join(QStringLiteral(" - "));
    }
    return QAccessibleWidget::text(t);
  }

 private:
  TStatusBar* Bar() const { return static_cast<TStatusBar*>(widget()); }

  mutable std::vector<QAccessible::Id> panels_;
};

QAccessibleInterface* VimbleAccessibleFactory(const QString& /*className*/, QObject* object) {
  using TNaming = TShownTextAccessible::TNaming;
  if (auto* bar = qobject_cast<TStatusBar*>(object)) return new TStatusBarAccessible(bar);
  if (auto* log = qobject_cast<TLogView*>(object)) return new TLogAccessible(log);
  if (auto* led = qobject_cast<TDigitalLabel*>(object)) {
    return new TShownTextAccessible(led, TNaming::ByOwnName, true);
  }
  if (auto* strip = qobject_cast<TCaptionStrip*>(object)) {
    return new TShownTextAccessible(strip, TNaming::ByShownText, false);
  }
  auto* label = qobject_cast<QLabel*>(object);
  if (label != nullptr && label->property(kCaptionLabelProperty).toBool()) {
    return new TShownTextAccessible(label, TNaming::ByShownText, false);
  }
  return nullptr;
}

}  // namespace

void InstallVimbleAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(VimbleAccessibleFactory);
}

void MarkCaptionLabel(QLabel* label, const QString& what) {
  label->setProperty(kCaptionLabelProperty, true);
  // Named by its text: Qt then announces each new text as a name change.
  label->setAccessibleName(QString());
  label->setAccessibleDescription(what);
  // Qt may have made the label's interface already (a label given its text
  // at construction reports the change); drop it so the next query gets ours.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
  if (made != nullptr && dynamic_cast<TShownTextAccessible*>(made) == nullptr) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

void SetPanelNames(TStatusBar* bar, const QStringList& names) {
  bar->setProperty(kPanelNamesProperty, names);
}
