/*
 * Writes a repair's haks into the hak folder, lists them in a JSON manifest kept there, and can
 * put back or delete what it wrote. write replaces one hak and returns a Previous, which restore
 * needs to undo it; record then adds the name to the manifest as a separate step. The manifest on
 * disk is the shared state: it decides which existing files write may replace and, together with
 * the name pattern, which files remove_all deletes. Record a name only after its write, since a
 * listed name counts as the repair's own.
 */
#include "quillmoor/edits/hak_writer.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/small_file.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/session/save_editor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

using brinmarch::Bytes;
using brinmarch::HakEntry;
using brinmarch::IoError;

namespace quillmoor
{

namespace
{

// A manifest lists a few file names; anything near this is not one this program wrote.
constexpr qint64 MAX_MANIFEST_BYTES = qint64(1) << 20;
// A repair's hak holds scripts, tables and the few models it extracted; one past this is not
// one it wrote, and is not read into memory to be kept.
constexpr qint64 MAX_OWN_HAK_BYTES = qint64(256) << 20;

// Whole, through a temporary file flushed to disk before it takes the name.
void save_whole(const QString& path, const QByteArray& bytes)
{
    file_ops().write_file(path, bytes);
}

QString json_string(const QString& text)
{
    // Python's json.dumps form: everything outside printable ASCII as \uXXXX.
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"')
            out += QStringLiteral("\\\"");
        else if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u > 0x7e)
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

// Throws only when the restore failed too, joining both messages. Otherwise it returns, and the
// caller still has to rethrow the original error, which so keeps its type.
void rethrow_with_restore(const std::exception& error, const std::optional<QString>& restore_failure)
{
    if (restore_failure)
        throw SaveEditError(QStringLiteral("%1; and %2").arg(QString::fromUtf8(error.what()), *restore_failure));
}

// For a failure that carries no message of its own; it too returns when the restore went well.
void rethrow_with_restore(const std::optional<QString>& restore_failure)
{
    if (restore_failure) throw SaveEditError(QStringLiteral("the repair failed; and %1").arg(*restore_failure));
}

void check_hak_list_extendable(SaveEditor& editor)
{
    // An absent list and an empty one are refused alike.
    const brinmarch::GffList* list = editor.module_root().get_list("Mod_HakList");
    if (!list || list->structs.empty())
        throw SaveEditError(QStringLiteral("module has no Mod_HakList to extend"));
}

QByteArray manifest_json(const QStringList& files)
{
    // The joined form below would leave a blank line between the brackets for an empty list. One
    // name, a.hak, gives the lines {, "files": [, "a.hak", ] and }, indented by one space per
    // level and with no newline at the end.
    if (files.isEmpty()) return QByteArrayLiteral("{\n \"files\": []\n}");
    QStringList lines;
    for (const QString& name : files)
        lines << QStringLiteral("  ") + json_string(name);
    return (QStringLiteral("{\n \"files\": [\n") + lines.join(QStringLiteral(",\n")) +
            QStringLiteral("\n ]\n}"))
        .toUtf8();
}

// own_names is a regular expression that has to match a whole file name: anchoring keeps a pattern
// for x1.hak from accepting my-x1.hak.
HakWriter::HakWriter(QString hak_folder, QString manifest_name, const QString& own_names)
    : m_folder(std::move(hak_folder)), m_manifest(std::move(manifest_name)),
      m_own(QRegularExpression::anchoredPattern(own_names))
{
}

QString HakWriter::path_of(const QString& file_name) const
{
    return QDir(m_folder).filePath(file_name);
}

bool HakWriter::owns(const QString& file_name) const
{
    // Tested apart from the pattern, because path_of would follow a name such as ../a.hak or an
    // absolute path out of the hak folder, however loose the pattern is.
    if (file_name.contains(u'/') || file_name.contains(u'\\') || file_name.contains(u':')) return false;
    return m_own.match(file_name).hasMatch();
}

// Nothing means the list is missing or unusable, which differs from a valid list with no names. A
// single entry that is not a string discards the whole list, so no caller acts on half of it.
std::optional<QStringList> HakWriter::read_manifest() const
{
    const brinmarch::SmallFile read = brinmarch::read_small_file(path_of(m_manifest), MAX_MANIFEST_BYTES);
    if (!read.bytes) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*read.bytes);
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue files = doc.object().value(QStringLiteral("files"));
    if (!files.isArray()) return std::nullopt;
    QStringList names;
    for (const QJsonValue& v : files.toArray()) {
        if (!v.isString()) return std::nullopt;
        names << v.toString();
    }
    return names;
}

QStringList HakWriter::manifest() const
{
    // Missing and unreadable both read as empty here. A caller about to record names has to set an
    // unreadable list aside first, or record would overwrite it with the new names alone.
    return read_manifest().value_or(QStringList());
}

bool HakWriter::manifest_unreadable() const
{
    const QFileInfo info(path_of(m_manifest));
    // exists() follows links and is false for a dangling one, so isSymLink is asked as well; a
    // name that is merely absent is not unreadable.
    return (info.exists() || info.isSymLink()) && !read_manifest();
}

std::optional<QString> HakWriter::set_aside_unreadable_manifest() const
{
    if (!manifest_unreadable()) return std::nullopt;
    const QString path = path_of(m_manifest);
    // The first free name is taken: .unreadable, then .unreadable-2, up to .unreadable-999. A
    // failed rename ends the search, and the error below is thrown with the manifest still in
    // place.
    for (int n = 1; n < 1000; ++n) {
        const QString aside =
            path + QStringLiteral(".unreadable") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        const QFileInfo taken(aside);
        if (taken.exists() || taken.isSymLink()) continue;
        if (!QFile::rename(path, aside)) break;
        return aside;
    }
    throw IoError(path, QStringLiteral("cannot be read as a list of files, nor moved aside"));
}

QStringList HakWriter::set_aside_manifests() const
{
    // QDir::System also lists dangling links, and QDir::Hidden covers a manifest whose name starts
    // with a dot.
    return QDir(m_folder).entryList({m_manifest + QStringLiteral(".unreadable*")},
                                    QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// A listed name counts only if it fits the own-name pattern and something is there under it, a
// dangling link included.
QStringList HakWriter::removable() const
{
    QStringList names;
    for (const QString& name : manifest()) {
        const QFileInfo info(path_of(name));
        if (owns(name) && (info.exists() || info.isSymLink())) names << name;
    }
    // Once a list has been set aside, the names it held are unknown, so every file in the folder
    // that fits the pattern is offered too. A name can then come from both sources, hence the
    // removal of duplicates.
    if (!set_aside_manifests().isEmpty())
        for (const QString& name : QDir(m_folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name))
            if (owns(name)) names << name;
    names.sort();
    names.removeDuplicates();
    return names;
}

void HakWriter::write_manifest(const QStringList& sorted) const
{
    save_whole(path_of(m_manifest), manifest_json(sorted));
}

void HakWriter::record(const QStringList& file_names) const
{
    // Adds to what is listed, so recording twice changes nothing: b.hak listed, with a.hak and
    // b.hak recorded, gives a.hak, b.hak.
    QStringList names = manifest() + file_names;
    names.sort();
    names.removeDuplicates();
    write_manifest(names);
}

// Every refusal and every read comes before the first change on disk, so an exception up to
// build_hak leaves the folder as it was. The manifest is not touched here.
HakWriter::Previous HakWriter::write(const QString& file_name, const std::vector<HakEntry>& entries,
                                     bool keep_earlier) const
{
    if (!owns(file_name))
        throw SaveEditError(QStringLiteral("%1 is not a hak name this repair writes").arg(file_name));
    const QString path = path_of(file_name);
    const QFileInfo info(path);
    // Whether the name is listed has to be read now, before record adds it: restore uses it to
    // decide if the name leaves the manifest again.
    Previous previous{file_name, std::nullopt, manifest().contains(file_name)};
    if (info.exists() || info.isSymLink()) {
        const QStringList aside = set_aside_manifests();
        // With a list set aside, an unlisted file may still be the repair's own, so the message
        // asks for a removal first instead of calling it foreign.
        if (!previous.listed && !aside.isEmpty() && info.isFile() && !info.isSymLink())
            throw SaveEditError(
                QStringLiteral("the hak folder already holds %1, which the list of this repair's files "
                               "does not name: that list could not be read and was kept as %2; remove "
                               "the repair's files first, then run it again")
                    .arg(file_name, path_of(aside.constLast())));
        // A link or a folder is refused even under a listed name, as the repair writes plain files
        // only.
        if (!previous.listed || info.isSymLink() || !info.isFile())
            throw SaveEditError(
                QStringLiteral(
                    "the hak folder already holds %1, which this repair did not write; it is left as it is")
                    .arg(file_name));
        // The old hak is held in memory whole for restore; one that cannot be read could not be
        // put back, so it is not overwritten.
        brinmarch::SmallFile old = brinmarch::read_small_file(path, MAX_OWN_HAK_BYTES);
        if (!old.bytes)
            throw SaveEditError(
                QStringLiteral("the hak folder's %1 cannot be read (%2); it is left as it is").arg(file_name, old.problem));
        previous.bytes = std::move(old.bytes);
    }

    std::vector<HakEntry> all = entries;
    if (keep_earlier && previous.bytes) {
        // build_hak keeps the first of two entries with one key, so the new ones win.
        brinmarch::ErfReader reader;
        // Reads the old hak from disk, so it has to run before save_whole replaces it. With x new
        // and x, y in the old hak, the result holds the new x and the old y.
        for (const brinmarch::ErfResource& r : reader.list_resources(path))
            all.push_back({r.resref, r.res_type, reader.read_resource_bytes(path, r)});
    }
    const Bytes hak = brinmarch::build_hak(all);
    if (!QDir().mkpath(m_folder)) throw IoError(m_folder, QStringLiteral("cannot create the folder"));
    save_whole(path, hak);
    return previous;
}

// Reports failure as text instead of throwing, since it runs while another error is being handled;
// rethrow_with_restore joins the two. Nothing returned means all is back as it was.
std::optional<QString> HakWriter::restore(const Previous& previous) const noexcept
{
    try {
        const QString path = path_of(previous.file_name);
        // Bytes exist only for a hak that was already listed, as write refuses the others, so the
        // manifest needs no change on this path.
        if (previous.bytes) {
            try {
                save_whole(path, *previous.bytes);
            } catch (const std::exception& e) {
                return QStringLiteral("the hak %1, which the repair wrote over, could not be put back as it was "
                                      "(%2)")
                    .arg(path, QString::fromUtf8(e.what()));
            }
            return std::nullopt;
        }
        QFile written(path);
        // remove also fails when the write never got as far as creating the file; that is no
        // failure here, so what counts is whether something is still there.
        if (!written.remove() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
            return QStringLiteral("the hak %1, which the repair wrote, could not be deleted again (%2)")
                .arg(path, written.errorString());
        // A name listed before the write, though its file was missing, stays listed.
        if (previous.listed) return std::nullopt;
        QStringList names = manifest();
        // Zero means record had not run yet, so the manifest never gained the name.
        if (names.removeAll(previous.file_name) == 0) return std::nullopt;
        const QString list = path_of(m_manifest);
        // The last name takes the manifest with it, rather than leaving an empty list behind.
        if (names.isEmpty()) {
            QFile file(list);
            if (!file.remove() && QFileInfo::exists(list))
                return QStringLiteral("the list of this repair's files %1 still names %2, which is gone, as it "
                                      "could not be deleted (%3)")
                    .arg(list, previous.file_name, file.errorString());
            return std::nullopt;
        }
        try {
            write_manifest(names);
        } catch (const std::exception& e) {
            return QStringLiteral("the list of this repair's files %1 still names %2, which is gone, as it could "
                                  "not be rewritten (%3)")
                .arg(list, previous.file_name, QString::fromUtf8(e.what()));
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return QStringLiteral("what the repair wrote could not be put back (%1)").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("what the repair wrote could not be put back");
    }
}

int HakWriter::remove_all() const
{
    const QStringList names = removable();
    int removed = 0;
    QStringList kept, failures;
    for (const QString& name : names) {
        const QString path = path_of(name);
        QFile file(path);
        // A file that vanished since removable looked counts as removed, because the goal is its
        // absence.
        if (file.remove() || !(QFileInfo::exists(path) || QFileInfo(path).isSymLink())) {
            ++removed;
            continue;
        }
        kept << name;
        failures << QStringLiteral("%1 (%2)").arg(name, file.errorString());
    }
    const QString list = path_of(m_manifest);
    QString list_failure;
    // Also reached when there was nothing to remove, so a manifest naming only missing files is
    // deleted as well.
    if (kept.isEmpty()) {
        QFile file(list);
        if (!file.remove() && (QFileInfo::exists(list) || QFileInfo(list).isSymLink()))
            list_failure = QStringLiteral("the list of this repair's files %1 could not be deleted (%2)")
                               .arg(list, file.errorString());
    } else {
        // What is still there stays listed, so the removal can be offered again.
        try {
            write_manifest(kept);
        } catch (const std::exception& e) {
            list_failure = QStringLiteral("the list of this repair's files %1 could not be rewritten (%2), so it "
                                          "still names every hak it did")
                               .arg(list, QString::fromUtf8(e.what()));
        }
    }
    // The count is returned only when everything went; a partial removal throws, with the count in
    // its message. If one of three files resists, it says 2 of 3.
    if (failures.isEmpty() && list_failure.isEmpty()) return removed;
    QStringList parts;
    // The folder and the failures go into one arg call, so a %4 inside a folder name is not taken
    // for a placeholder.
    if (!failures.isEmpty())
        parts << QStringLiteral("deleted %1 of %2 hak file(s) in %3; could not delete %4, kept in the hak folder "
                                "and in the list of this repair's files, so the removal can be tried again")
                     .arg(removed)
                     .arg(names.size())
                     .arg(m_folder, failures.join(QStringLiteral(", ")));
    else
        parts << QStringLiteral("deleted %1 hak file(s) in %2").arg(removed).arg(m_folder);
    if (!list_failure.isEmpty()) parts << list_failure;
    throw SaveEditError(parts.join(QStringLiteral("; but ")));
}

} // namespace quillmoor
