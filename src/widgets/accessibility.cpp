#include "widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <vector>

#include "widgets/caption_strip.h"
#include "widgets/digital_label.h"
#include "widgets/status_bar.h"

namespace {

const char* const kValueLabelProperty = "vimbleValueLabel";
const char* const kPanelNamesProperty = "vimblePanelNames";

// A widget whose shown text is its value (or, with an empty value getter,
// whose shown text is its name when it has no name of its own).
class TShownTextAccessible : public QAccessibleWidget {
 public:
  TShownTextAccessible(QWidget* widget, QAccessible::Role role, bool asValue)
      : QAccessibleWidget(widget, role), asValue_(asValue) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value && asValue_) return Shown();
    if (t == QAccessible::Name && !asValue_ && widget()->accessibleName().isEmpty()) {
      return Shown();
    }
    return QAccessibleWidget::text(t);
  }

 private:
  QString Shown() const {
    if (auto* led = qobject_cast<TDigitalLabel*>(widget())) return led->Caption();
    if (auto* strip = qobject_cast<TCaptionStrip*>(widget())) return strip->Caption();
    if (auto* label = qobject_cast<QLabel*>(widget())) return label->text();
    return QString();
  }

  bool asValue_;
};

// One panel of the status bar: not a widget of its own, so an interface
// that asks its bar for everything.
class TStatusPanelAccessible : public QAccessibleInterface {
 public:
  TStatusPanelAccessible(TStatusBar* bar, int index) : bar_(bar), index_(index) {}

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
    if (t == QAccessible::Value) return bar_->PanelText(index_);
    if (t == QAccessible::Name) {
      const QStringList names = bar_->property(kPanelNamesProperty).toStringList();
      return index_ < names.size() ? names.at(index_) : QStringLiteral("Panel %1").arg(index_ + 1);
    }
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
  if (auto* bar = qobject_cast<TStatusBar*>(object)) return new TStatusBarAccessible(bar);
  if (auto* led = qobject_cast<TDigitalLabel*>(object)) {
    return new TShownTextAccessible(led, QAccessible::Indicator, true);
  }
  if (auto* strip = qobject_cast<TCaptionStrip*>(object)) {
    return new TShownTextAccessible(strip, QAccessible::StaticText, false);
  }
  auto* label = qobject_cast<QLabel*>(object);
  if (label != nullptr && label->property(kValueLabelProperty).toBool()) {
    return new TShownTextAccessible(label, QAccessible::StaticText, true);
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

void MarkValueLabel(QLabel* label) {
  label->setProperty(kValueLabelProperty, true);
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
