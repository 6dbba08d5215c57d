/*
 * Finds real game files for tests below one or two root folders and tells which of them must
 * survive a rewrite unchanged. roots() decides where to look, and the search functions go through
 * its result in order, so the fixtures come before the extra corpus. display_name() and root_of()
 * go the other way, from a path back to its root, which byte_exact() can then take to give the
 * names listed for it. Nothing is cached: disk and environment are looked at again on each call.
 */
#include "support/corpus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace corpus {

namespace {

// The fixtures' byte-exact.txt: every GFF file there but the eight the toolset wrote with its
// own order of field indices (module_30haks.ifo, repute.fac, test_area.git, las_spiked.uti,
// and repute.fac and the .git inside both modules), which write back as an equal tree.
const char* const FIXTURES_BYTE_EXACT = "cazmaghui.bic\n"
                                        "cloth028.uti\n"
                                        "daeris1.bic\n"
                                        "damienoneknife.bic\n"
                                        "drorry.utc\n"
                                        "handwish.uti\n"
                                        "keriiherbstwind.bic\n"
                                        "module.ifo\n"
                                        "nw_chicken.utc\n"
                                        "pl_aleu_shuriken.uti\n"
                                        "sorcrdd.utc\n"
                                        "spell_test_2.utc\n"
                                        "test_area.are\n"
                                        "testbardrddpc1.bic\n"
                                        "testclericpc1.bic\n"
                                        "testmonkpc.bic\n"
                                        "testsorcpc1.bic\n"
                                        "testwizardpc1.bic\n"
                                        "wduersc004.uti\n"
                                        "wizard_pm.utc\n"
                                        "DockerDemo.mod:creaturepalcus.itp\n"
                                        "DockerDemo.mod:doorpalcus.itp\n"
                                        "DockerDemo.mod:encounterpalcus.itp\n"
                                        "DockerDemo.mod:itempalcus.itp\n"
                                        "DockerDemo.mod:module.ifo\n"
                                        "DockerDemo.mod:placeablepalcus.itp\n"
                                        "DockerDemo.mod:soundpalcus.itp\n"
                                        "DockerDemo.mod:start.are\n"
                                        "DockerDemo.mod:start.gic\n"
                                        "DockerDemo.mod:storepalcus.itp\n"
                                        "DockerDemo.mod:triggerpalcus.itp\n"
                                        "DockerDemo.mod:waypointpalcus.itp\n"
                                        "test_module.mod:arrowcorpse001.utp\n"
                                        "test_module.mod:cloth028.uti\n"
                                        "test_module.mod:creaturepalcus.itp\n"
                                        "test_module.mod:doorpalcus.itp\n"
                                        "test_module.mod:door_ttr_002.utd\n"
                                        "test_module.mod:encounterpalcus.itp\n"
                                        "test_module.mod:itempalcus.itp\n"
                                        "test_module.mod:it_crewpsp015.uti\n"
                                        "test_module.mod:module.ifo\n"
                                        "test_module.mod:newtransition001.utt\n"
                                        "test_module.mod:placeablepalcus.itp\n"
                                        "test_module.mod:soundpalcus.itp\n"
                                        "test_module.mod:storepalcus.itp\n"
                                        "test_module.mod:storethief002.utm\n"
                                        "test_module.mod:test_area.are\n"
                                        "test_module.mod:test_area.gic\n"
                                        "test_module.mod:test_creature.utc\n"
                                        "test_module.mod:triggerpalcus.itp\n"
                                        "test_module.mod:waypointpalcus.itp\n"
                                        "test_module.mod:wduersc004.uti\n"
                                        "test_module.mod:wp_behexit001.utw\n";

QString fixtures_root() { return QDir::cleanPath(QStringLiteral(QUILLMOOR_FIXTURES_DIR)); }

// Names are lower-cased, so a lookup has to be in lower case too: "DockerDemo.mod:start.are" is
// held as "dockerdemo.mod:start.are". Trimming also takes off the carriage return that a file with
// Windows line ends leaves, and a name listed twice counts once.
QSet<QString> parse_names(const QString& text)
{
    QSet<QString> out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('#')))
            out.insert(name.toLower());
    }
    return out;
}

} // namespace

QStringList roots()
{
    QStringList out;
    const QString fixtures = fixtures_root();
    if (QFileInfo(fixtures).isDir())
        out << fixtures;
    const QString extra = qEnvironmentVariable("QUILLMOOR_EXTRA_CORPUS");
    // Made absolute and cleaned of a trailing slash, because display_name and root_of add a slash
    // of their own before they compare the start of a path.
    if (!extra.isEmpty() && QFileInfo(extra).isDir())
        out << QDir::cleanPath(QFileInfo(extra).absoluteFilePath());
    return out;
}

// Results come grouped by root, then by folder in the order given. Only the path is lower-cased
// before the comparison, so suffixes must be passed in lower case: ".utc" finds HERO.UTC, while
// ".UTC" finds nothing. A folder that a root lacks adds no files.
QStringList files(const QStringList& folders, const QStringList& suffixes)
{
    QStringList out;
    for (const QString& root : roots()) {
        for (const QString& folder : folders) {
            QStringList found;
            QDirIterator it(root + QLatin1Char('/') + folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString lower = path.toLower();
                if (suffixes.isEmpty() ||
                    std::any_of(suffixes.begin(), suffixes.end(),
                                [&](const QString& s) { return lower.endsWith(s); }))
                    found << path;
            }
            // QDirIterator promises no order, so sorting is what makes test runs repeat in the
            // same sequence.
            found.sort();
            out << found;
        }
    }
    return out;
}

// When both roots hold the same relative path, the fixtures win, since roots() lists them first.
QString find(const QString& relative)
{
    for (const QString& root : roots()) {
        const QString path = root + QLatin1Char('/') + relative;
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

// An empty result stands for a file that cannot be opened as well as for one without content; a
// caller who cares must tell them apart.
QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString display_name(const QString& path)
{
    // The slash is part of the comparison so that a sibling folder with a longer name does not
    // match: with the root /c/fix, /c/fix/gff/a.utc becomes gff/a.utc, but /c/fix2/a.utc comes
    // back whole.
    for (const QString& root : roots())
        if (path.startsWith(root + QLatin1Char('/')))
            return path.mid(root.size() + 1);
    return path;
}

QString root_of(const QString& path)
{
    for (const QString& root : roots())
        if (path.startsWith(root + QLatin1Char('/')))
            return root;
    return QString();
}

// A byte-exact.txt on disk goes before the built-in list, even in the fixtures folder. The root is
// compared as text, so pass it as roots() or root_of() gives it. For another root without a list
// the set is empty.
QSet<QString> byte_exact(const QString& root)
{
    const QString listed = root + QStringLiteral("/byte-exact.txt");
    if (QFileInfo::exists(listed))
        return parse_names(QString::fromUtf8(read(listed)));
    if (root == fixtures_root())
        return parse_names(QString::fromLatin1(FIXTURES_BYTE_EXACT));
    return {};
}

} // namespace corpus
