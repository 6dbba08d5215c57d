/*
 * Puts an item into the player's inventory and the script it runs into a hak, as one operation on
 * a save. add_widget reads the script, stages the item, writes the hak, then records the hak and
 * stages its entry in the module's list. Two kinds of state have to be undone on failure: the
 * editor's staged edits, through a mark taken at the start, and the hak folder, through the
 * Previous that the write returned.
 */
#include "quillmoor/edits/prc_recompute.h"

#include "quillmoor/edits/hak_writer.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace brinmarch;

namespace quillmoor
{

namespace
{

// The pattern spells out the file name that RECOMPUTE_HAK_NAME gives, with the dot escaped, so a
// change to that name needs the pattern changed with it.
HakWriter recompute_haks(const QString& hak_folder)
{
    return HakWriter(hak_folder, RECOMPUTE_MANIFEST, QStringLiteral("hmrecomp\\.hak"));
}

} // namespace

QString default_script_path()
{
    // applicationDirPath needs an application object. The empty path returned here makes
    // script_bytes give none.
    if (!QCoreApplication::instance()) return {};
    const QString app = QCoreApplication::applicationDirPath();
    const QString tail = QStringLiteral("prc_recompute/prc_recompute.ncs");
    QStringList candidates{app + QStringLiteral("/data/") + tail,
                           app + QStringLiteral("/../share/quillmoor/data/") + tail};
#if defined(QUILLMOOR_SOURCE_DIR) && defined(QUILLMOOR_BINARY_DIR)
    // A program still inside the build tree takes the checkout's copy; an installed one never
    // leans on a checkout that may change or go.
    const QString build = QDir::cleanPath(QStringLiteral(QUILLMOOR_BINARY_DIR));
    // The added slash keeps a sibling folder out: with the build in /work/build, a program in
    // /work/build2 does not count as inside it.
    const QString here = QDir::cleanPath(app);
    if (here == build || here.startsWith(build + QLatin1Char('/')))
        candidates << QStringLiteral(QUILLMOOR_SOURCE_DIR "/src/quillmoor/data/") + tail;
#endif
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) return candidate;
    // With no candidate on disk the caller still gets a path, and script_bytes then fails to open
    // it.
    return candidates.front();
}

std::optional<Bytes> script_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Bytes bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a cut-short
    // read from a full one.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

bool has_widget(const GffStruct& player)
{
    const GffList* carried = player.get_list("ItemList");
    if (!carried) return false;
    for (const GffStruct& item : carried->structs) {
        const Bytes* tag = item.get_bytes("Tag");
        if (tag && *tag == RECOMPUTE_TAG) return true;
    }
    return false;
}

RecomputeSummary add_widget(SaveEditor& editor, const GffStruct& player, const QString& hak_folder,
                            const QString& hak_name, const QString& script_path,
                            const InventoryFootprints& footprints)
{
    RecomputeSummary summary;
    const std::optional<Bytes> script = script_bytes(script_path);
    if (!script) {
        summary.notes << QStringLiteral("Recompute widget unavailable: prc_recompute.ncs is not bundled.");
        return summary;
    }
    // Taken before the item is staged, so that a rollback removes the item as well as the hak list
    // entry.
    const SaveEditor::Mark mark = editor.mark();
    const SaveEditor::Flow flow(editor); // one undo step
    // An item already carried skips only the staging. The hak is still written and listed below,
    // in case the script is gone.
    if (has_widget(player)) {
        summary.notes << QStringLiteral("Recompute widget already in inventory — not added again.");
    } else {
        try {
            add_recompute_item(editor, QStringLiteral("Recompute PRC Features"), footprints);
        } catch (const std::exception& e) {
            summary.notes
                << QStringLiteral("Recompute widget not added: %1").arg(QString::fromUtf8(e.what()));
            return summary;
        }
        summary.widget_added = true;
    }

    const HakWriter haks = recompute_haks(hak_folder);
    const QString file_name = hak_name + QStringLiteral(".hak");
    std::optional<HakWriter::Previous> written;
    try {
        // Asked before the write, so that a module without a usable hak list is refused while the
        // hak folder is still untouched.
        check_hak_list_extendable(editor);
    } catch (...) {
        editor.rollback_to(mark);
        throw;
    }
    try {
        written = haks.write(file_name, {{RECOMPUTE_SCRIPT, RECOMPUTE_SCRIPT_TYPE, *script}}, false);
    } catch (const std::exception& e) {
        // An item whose script never arrives does nothing in the game.
        editor.rollback_to(mark);
        summary.widget_added = false;
        summary.notes
            << QStringLiteral("Could not write the widget hak: %1").arg(QString::fromUtf8(e.what()));
        return summary;
    }
    // From here the disk has changed too, so a failure must undo both the staged edits and the
    // written hak.
    try {
        haks.record({file_name});
        add_module_hak(editor, hak_name, QStringLiteral("PRC recompute widget"));
    } catch (const std::exception& e) {
        editor.rollback_to(mark);
        rethrow_with_restore(e, haks.restore(*written));
        throw;
    } catch (...) {
        editor.rollback_to(mark);
        rethrow_with_restore(haks.restore(*written));
        throw;
    }
    summary.hak = file_name;
    return summary;
}

QStringList installed_files(const QString& hak_folder)
{
    return recompute_haks(hak_folder).manifest();
}

int remove_installed(const QString& hak_folder)
{
    return recompute_haks(hak_folder).remove_all();
}

} // namespace quillmoor
