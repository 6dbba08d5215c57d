#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quillmoor::ui {

// Runs `fn` and shows any exception it raises in a themed critical message box titled `title`
// with the error's text, so that no exception crosses the event loop. Returns whether `fn`
// finished without raising. The box goes through the modal hook (dialog_style.h), so tests can
// answer it.
bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn);

} // namespace quillmoor::ui
