#pragma once

// What a delegate that paints its rows itself takes from the kit's stylesheet texts, so that
// its rows look as the sheets make the widgets beside them look.
#include <QColor>
#include <QFont>
#include <QString>

namespace quillmoor::ui {

// A font of one of the kit's stacks as its stylesheets give it: the stack's first name, which
// stands for the first installed family of the stack, at the whole pixel size font_px writes
// for `size` (a sheet drops any other).
QFont stack_font(const char* stack, double size, QFont::Weight weight = QFont::Normal);

// A colour token as stylesheet text ("#rrggbb" or "rgba(r, g, b, alpha)").
QColor css_colour(const QString& text);

} // namespace quillmoor::ui
