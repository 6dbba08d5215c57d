#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace quillmoor::ui {

// Runs `fn` and shows any exception it raises in a themed critical message box titled `title`
// with the error's text, so that no exception crosses the event loop. Returns whether `fn`
// finished without raising. The box goes through the modal hook (dialog_style.h), so tests can
// answer it.
bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn);

// The text a failure is shown with: the error's own, or "Unexpected error" for one that is not a
// std::exception.
QString failure_text(const std::exception_ptr& failure);

} // namespace quillmoor::ui
