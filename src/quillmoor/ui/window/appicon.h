#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace quillmoor::ui {

// Icon sizes in pixels, in the order they are added; a size's file is icon_<size>.png.
inline constexpr std::array<int, 8> ICON_SIZES = {1024, 512, 256, 128, 64, 48, 32, 16};

// Where assets/icons is looked for, in order: beside the program, in the installed
// <prefix>/share/quillmoor beside its bin folder (and, on macOS, in the bundle's Resources), then,
// for a program inside its build tree only, the top of the source tree.
QStringList icon_roots();
// The first root whose assets/icons is a folder, as that folder; none when no root has one.
std::optional<QString> icons_dir(const QStringList& roots);
std::optional<QString> icons_dir();

// One icon from every size file present in the folder; an empty icon when the folder is missing
// or holds none of them.
QIcon app_icon(const std::optional<QString>& dir);
QIcon app_icon();

// The largest size an X11 window is given: the window manager is handed every size the icon
// offers at once, and draws a window's icon at most at this size (64 px on a doubled screen); the
// desktop entry's theme icons serve the larger places.
inline constexpr int X11_WINDOW_ICON_MAX = 128;
// The icon windows are given on this platform (a QGuiApplication platform name): under X11 the
// sizes up to X11_WINDOW_ICON_MAX, elsewhere every size, each read only when the platform asks.
QIcon window_icon(const std::optional<QString>& dir, const QString& platform);
QIcon window_icon();

} // namespace quillmoor::ui
