#pragma once

#include <QString>

// Where the editor keeps its own files: the standalone settings and the PRC feat-index cache.
namespace quillmoor::ui {

enum class SettingsPlatform { MacOS, Windows, Other };
// The settings folder for a platform, a home folder, the value of APPDATA and, on the others,
// of XDG_CONFIG_HOME (honoured when it is an absolute path, as the XDG rules say).
QString settings_dir_for(SettingsPlatform platform, const QString& home, const QString& appdata,
                         const QString& xdg_config_home = {});
// The settings folder of the running platform; it also holds the PRC feat-index cache.
QString default_settings_dir();

} // namespace quillmoor::ui
