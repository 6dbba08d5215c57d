#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quillmoor::ui {

// Runs `fn` and shows any exception it raises in a critical message box titled `title`
// with the error's text, so that no exception crosses the event loop. Returns whether
// `fn` finished without raising.
bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn);

// The hook every critical box of `guarded` goes through; tests replace it to answer boxes.
using CriticalHook = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
void set_critical_hook(CriticalHook hook);

} // namespace quillmoor::ui
