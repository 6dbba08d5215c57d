#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// Real game files for corpus tests: ../shared/fixtures when it exists, plus the folder named
// by QUILLMOOR_EXTRA_CORPUS (same layout: gff/, erf/, key/, tlk/, 2da/, img/).
namespace corpus {

// Every root that exists, fixtures first.
QStringList roots();

// Files below <root>/<folder> for every root and folder, recursively, whose lower-cased name
// ends with one of `suffixes` (every file when empty), sorted within each root.
QStringList files(const QStringList& folders, const QStringList& suffixes = {});

// The first existing <root>/<relative> path, or an empty string.
QString find(const QString& relative);

QByteArray read(const QString& path);

// Path shown in failure messages: relative to its corpus root when it lies below one.
QString display_name(const QString& path);

// The corpus root `path` lies below, or an empty string.
QString root_of(const QString& path);

// The GFF files of `root` that must write back byte for byte: the lines of its byte-exact.txt,
// each a file name or archive:resource, lower-cased (blank lines and lines starting with # are
// skipped). The fixtures folder has no such file; its list is kept here in the same form.
QSet<QString> byte_exact(const QString& root);

} // namespace corpus

// Skips the current test when no corpus root holds `folder`.
#define CORPUS_SKIP_IF_ABSENT(folder)                                                         \
    do {                                                                                       \
        if (corpus::files(QStringList{QStringLiteral(folder)}).isEmpty())                     \
            GTEST_SKIP() << "no real files under " folder " (../shared/fixtures is absent)"; \
    } while (0)
