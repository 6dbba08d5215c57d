#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QScrollArea;
class QSpinBox;
class QWidget;

namespace quillmoor::ui {

// Hides the widget and detaches it at once; destroys it no earlier than the next turn of the
// event loop, and never while a nested loop (a modal dialog, a blocking job) runs, since the
// rebuild that retires it is usually set off by one of the widgets it tears down.
void retire(QWidget* widget);

// Puts `fresh` in the place of `old` in the layout that holds it, with `fresh`'s focusable widgets
// in the Tab chain where `old`'s were, and retires `old`: a row or a cell rebuilt alone keeps its
// place for the keyboard too. The focus, when `old` held it, goes to `fresh`'s first widget that
// takes it. False, and nothing done, when `old` is in no layout.
bool replace_in_place(QWidget* old, QWidget* fresh);
// Whether the widget or one of its ancestors was retired and waits to be destroyed.
bool is_retired(const QWidget* widget);

// Replaces a scroll area's content during a rebuild, keeping both scroll positions in the same turn.
void set_scroll_widget(QScrollArea* area, QWidget* content);
// The same, with `fill` run once the content is in place and before the positions are restored:
// widgets added to a styled tree then are styled once, where each move of a tree restyles all
// that is in it.
void set_scroll_widget(QScrollArea* area, QWidget* content, const std::function<void()>& fill);
// Puts a scroll area at these positions against its content's real size, and again a turn later,
// when its viewport may only then have its final size.
void scroll_to(QScrollArea* area, int vertical, int horizontal);

// Numeric fields stage when editing finishes, never on each change.
void commit_on_finish(QSpinBox* spin, std::function<void(int)> callback);

// Counts an editor-run nested event loop while it lives (the modal runner uses it),
// so deferred deletion waits until control is back in the outer loop.
class NestedLoopScope {
public:
    NestedLoopScope();
    ~NestedLoopScope();
    NestedLoopScope(const NestedLoopScope&) = delete;
    NestedLoopScope& operator=(const NestedLoopScope&) = delete;
};
bool nested_loop_running();

// Runs `fn`, logging and swallowing whatever it throws: the last line of defence of a kit slot
// that calls a caller's callback, so that no exception leaves a slot.
void call_from_slot(const char* what, const std::function<void()>& fn);

// The application-wide wait cursor for as long as it lives, restored on every way out (an error
// box must never come up under an hourglass).
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace quillmoor::ui
