#pragma once

// The game's own tables as an install: every 2DA of the fixtures but those `left_out` names (in
// lower case), in one BIF under a KEY, so that what reads a game folder reads the real tables;
// null without the fixtures.
#include "support/corpus.h"
#include "support/key_bif_builder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace fixture_install
{

struct Install {
    QTemporaryDir dir;
    QString root;
};
inline std::unique_ptr<Install> make_install(const QStringList& left_out = {})
{
    const QString classes = corpus::find(QStringLiteral("2da/classes.2da"));
    if (classes.isEmpty()) return nullptr;
    auto out = std::make_unique<Install>();
    out->root = out->dir.filePath(QStringLiteral("game"));
    fixtures::BifArchive bif{QStringLiteral("data\\2da.bif"), {}};
    for (const QFileInfo& f :
         QDir(QFileInfo(classes).path()).entryInfoList({QStringLiteral("*.2da")}, QDir::Files))
        if (!left_out.contains(f.completeBaseName().toLower()))
            bif.resources.push_back({f.completeBaseName().toLower(), 2017, corpus::read(f.filePath())});
    if (!fixtures::write_install(out->root, {bif})) return nullptr;
    return out;
}
// Every table, built once.
inline const Install* install()
{
    static const std::unique_ptr<Install> made = make_install();
    return made.get();
}

} // namespace fixture_install
