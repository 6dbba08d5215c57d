#pragma once

// The haks a repair generates in the user's hak folder and the manifest that lists them. Saves
// list these haks, so a hak is written whole through a temporary file, a file the repair did
// not write is never replaced, and a removal deletes only names of the repair's own form.
#include "brinmarch/formats/erf_writer.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmoor
{

// A repair takes a mark, stages its edits, checks the hak list (check_hak_list_extendable),
// writes its hak, records it, then stages adding it; on any failure it rolls back to the mark and
// restores what write() returned.
class HakWriter
{
public:
    // `manifest_name` is a file of `hak_folder`; `own_names` is a regular expression the whole
    // file names this repair writes match ("hm_[0-9a-f]{8}\\.hak").
    HakWriter(QString hak_folder, QString manifest_name, const QString& own_names);

    const QString& folder() const { return m_folder; }
    QString path_of(const QString& file_name) const;
    // Whether `file_name` is a plain file name of this repair's form.
    bool owns(const QString& file_name) const;

    // The manifest's list as stored; empty when it is missing, unreadable or malformed.
    QStringList manifest() const;
    // Whether a manifest is there but cannot be read as one (malformed, too large, not a file).
    bool manifest_unreadable() const;
    // Moves an unreadable manifest to the first free "<name>.unreadable[-n]" beside it, as the
    // settings file is, so the repair can go on; the new path, or none when nothing was moved.
    // Raises IoError when it cannot be moved.
    std::optional<QString> set_aside_unreadable_manifest() const;
    // The files a removal deletes: the listed ones of this repair's form, and once a manifest
    // was set aside, every file of this repair's form in the folder (it may have listed them).
    QStringList removable() const;
    // Adds the names to the manifest (a sorted set) and writes it whole. Raises IoError.
    void record(const QStringList& file_names) const;

    // What stood at a hak's name before a write, so a failed repair can put it back.
    struct Previous {
        QString file_name;
        std::optional<brinmarch::Bytes> bytes; // none: there was no file
        bool listed = false;                   // the manifest listed it
    };
    // Writes a hak of `entries` under `file_name`, creating the folder when missing. A hak this
    // repair wrote before keeps its resources that `entries` do not replace (`keep_earlier`),
    // so what an earlier run packed survives. Refuses, with a SaveEditError and nothing written,
    // a name not of this repair's form and a file there that the manifest does not list.
    // Raises IoError when the folder or file cannot be written.
    Previous write(const QString& file_name, const std::vector<brinmarch::HakEntry>& entries,
                   bool keep_earlier) const;
    // Undoes a write: the old bytes back, or the file deleted and dropped from the manifest.
    // Never raises: returns what could not be put back and why, for the player, or none.
    std::optional<QString> restore(const Previous& previous) const noexcept;

    // Deletes every removable hak, then the manifest. A hak that cannot be deleted stays listed
    // in the manifest, and the removal then raises SaveEditError naming each one and why, once
    // all the others are gone. Returns how many haks were deleted.
    int remove_all() const;

private:
    QString m_folder;
    QString m_manifest;
    QRegularExpression m_own;
    void write_manifest(const QStringList& sorted) const;
    std::optional<QStringList> read_manifest() const;
    QStringList set_aside_manifests() const;
};

// After a repair failed with `error` and its write was undone: when the undo left something
// (`restore_failure`, from HakWriter::restore), raises SaveEditError saying both; else returns.
void rethrow_with_restore(const std::exception& error, const std::optional<QString>& restore_failure);
void rethrow_with_restore(const std::optional<QString>& restore_failure);

class SaveEditor;

// Refuses, as adding a hak would, a module whose hak list cannot take one, so that a repair
// finds out before it writes anything.
void check_hak_list_extendable(SaveEditor& editor);

// The manifest's JSON text: {"files": [...]} indented by one blank per level.
QByteArray manifest_json(const QStringList& files);

} // namespace quillmoor
