/*
 * Chooses the settings folder purely from the arguments of settings_dir_for, which
 * default_settings_dir fills from the running system; the folder is only named here, not created.
 */
#include "quillmoor/ui/services/settings_dir.h"

#include <QDir>
#include <QtGlobal>

namespace quillmoor::ui {

QString settings_dir_for(SettingsPlatform platform, const QString& home, const QString& appdata,
                         const QString& xdg_config_home)
{
    switch (platform) {
    case SettingsPlatform::MacOS:
        return QDir(home).filePath(QStringLiteral("Library/Application Support/quillmoor"));
    case SettingsPlatform::Windows:
        // Without APPDATA the case breaks out to the .config folder under home at the end.
        if (!appdata.isEmpty())
            return QDir(appdata).filePath(QStringLiteral("quillmoor"));
        break;
    case SettingsPlatform::Other:
        // A relative value is ignored: home /home/a with "conf" gives /home/a/.config/quillmoor,
        // while "/conf" gives /conf/quillmoor.
        if (!xdg_config_home.isEmpty() && QDir::isAbsolutePath(xdg_config_home))
            return QDir(xdg_config_home).filePath(QStringLiteral("quillmoor"));
        break;
    }
    return QDir(home).filePath(QStringLiteral(".config/quillmoor"));
}

QString default_settings_dir()
{
#if defined(Q_OS_MACOS)
    constexpr SettingsPlatform platform = SettingsPlatform::MacOS;
#elif defined(Q_OS_WIN)
    constexpr SettingsPlatform platform = SettingsPlatform::Windows;
#else
    constexpr SettingsPlatform platform = SettingsPlatform::Other;
#endif
    return settings_dir_for(platform, QDir::homePath(), qEnvironmentVariable("APPDATA"),
                            qEnvironmentVariable("XDG_CONFIG_HOME"));
}

} // namespace quillmoor::ui
