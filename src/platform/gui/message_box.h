#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace platform {

enum class TMsgIcon { None, Information, Warning, Error, Question };

// A modal message box with an OK button. Returns when the user closes it.
void MessageBox(QWidget* owner, const QString& text, const QString& caption,
                TMsgIcon icon = TMsgIcon::None);

// Test hook: when set, MessageBox() calls it instead of opening a box, so a
// test never blocks on a modal dialog. Pass an empty function to undo.
using TMessageBoxHook =
    std::function<void(const QString& text, const QString& caption, TMsgIcon icon)>;
void SetMessageBoxHook(TMessageBoxHook hook);

}  // namespace platform
