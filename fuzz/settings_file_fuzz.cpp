// The standalone settings file over arbitrary bytes; what reads writes back and reads the same.
#include "fuzz_targets.h"

#include "quillmoor/ui/app/settings.h"

#include <cstdlib>

namespace
{

using namespace quillmoor::ui;

std::vector<std::string> seeds()
{
    StoredSettings full;
    full.save_editor_theme = QStringLiteral("light");
    full.extra_save_dirs = {QStringLiteral("/saves"), QStringLiteral("C:\\Spiele\u00e4")};
    full.window_geometry = QStringLiteral("AdnQywADAAA=");
    return {settings_text(StoredSettings{}).toStdString(), settings_text(full).toStdString(),
            "{\"game_root\": 3, \"hak_item_icons\": \"no\"}"};
}

int run(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool readable = settings_readable(bytes);
    const StoredSettings read = parse_settings(bytes);
    if (!readable && !(read == StoredSettings{})) std::abort();
    const QByteArray text = settings_text(read);
    if (!settings_readable(text)) std::abort();
    const StoredSettings again = parse_settings(text);
    // Folders are kept only while they exist, so compare what does not depend on the disk.
    if (again.save_editor_theme != read.save_editor_theme || again.extra_save_dirs != read.extra_save_dirs ||
        again.window_geometry != read.window_geometry || again.hak_item_icons != read.hak_item_icons)
        std::abort();
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(settings_file, run, {}, {}, seeds);
