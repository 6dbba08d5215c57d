// Fills the reference data folder from the user's own copy of the game (and the PRC pack when
// it is installed): feat, skill, class, race, spell, base-item and item-property names and
// descriptions, which the program cannot ship.

#include "brinmarch/game_data/reference_data_writer.h"
#include "brinmarch/game_data/reference_files.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The editor's name, so that the default output is the per-user data folder the editor reads.
    QCoreApplication::setApplicationName(QString::fromLatin1(brinmarch::EDITOR_APPLICATION_NAME));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the reference data files (names and descriptions) from an installed game."));
    parser.addHelpOption();
    const QCommandLineOption game({QStringLiteral("g"), QStringLiteral("game")},
                                  QStringLiteral("The installed game's folder (holding data/nwn_base.key, or chitin.key "
                                                 "in older installs)."),
                                  QStringLiteral("folder"));
    const QCommandLineOption user(
        {QStringLiteral("u"), QStringLiteral("user-dir")},
        QStringLiteral("The user's game folder; its PRC 2DA hak and talk table are used "
                       "when present."),
        QStringLiteral("folder"));
    const QCommandLineOption hak(QStringLiteral("prc-hak"),
                                 QStringLiteral("A PRC hak holding 2DA tables (repeatable, first wins)."),
                                 QStringLiteral("file"));
    const QCommandLineOption tlk(QStringLiteral("prc-tlk"), QStringLiteral("The PRC pack's talk table."),
                                 QStringLiteral("file"));
    // The default folder is worked out here, while the help text is built, so the application name
    // has to be set before this point.
    const QCommandLineOption out(
        {QStringLiteral("o"), QStringLiteral("out")},
        QStringLiteral("Folder to write (default: your own data folder, which the editor reads "
                       "before its shipped data: %1).")
            .arg(brinmarch::user_reference_data_dir()),
        QStringLiteral("folder"));
    parser.addOptions({game, user, hak, tlk, out});
    // On --help or an unknown option, process() prints its message and exits the program itself,
    // so the code below sees only options that parsed.
    parser.process(app);

    QTextStream err(stderr);
    QTextStream std_out(stdout);
    // isDir() is false for a missing path as well as for a plain file. Exit code 2 means the
    // command line has to change; 1 means the work itself failed.
    if (!parser.isSet(game) || !QFileInfo(parser.value(game)).isDir()) {
        err << "make_reference_data: --game must name the installed game's folder\n";
        return 2;
    }
    // Options given by name win over what the user folder holds, and each is settled separately:
    // with --prc-hak but no --prc-tlk, only the talk table is looked up there. With neither
    // source, the list stays empty and the talk table unset.
    QStringList haks = parser.values(hak);
    std::optional<QString> prc_tlk;
    if (parser.isSet(tlk)) prc_tlk = parser.value(tlk);
    if (parser.isSet(user)) {
        if (haks.isEmpty()) haks = brinmarch::find_prc_2da_haks(parser.value(user));
        if (!prc_tlk) prc_tlk = brinmarch::find_prc_tlk(parser.value(user));
    }
    const QString folder = parser.isSet(out) ? parser.value(out) : brinmarch::user_reference_data_dir();
    // An empty value passed to --out ends here too, before anything is written.
    if (folder.isEmpty()) {
        err << "make_reference_data: no per-user data folder on this system; name one with --out\n";
        return 2;
    }

    try {
        const brinmarch::ReferenceDataReport report =
            brinmarch::write_reference_data_from_install(parser.value(game), haks, prc_tlk, folder);
        // A folder can exist and still not be a game install; that raises no exception here, so an
        // empty report is turned into a failure.
        if (report.written.empty()) {
            err << "make_reference_data: " << parser.value(game)
                << " holds none of the game tables the reference data is made from\n";
            return 1;
        }
        std_out << "Wrote " << report.written.size() << " files to " << folder << "\n";
        for (const QString& line : report.lines())
            std_out << "  " << line << "\n";
        // Printed only for the default folder, the one the editor reads; files sent elsewhere with
        // --out would not be picked up from there.
        if (!parser.isSet(out)) std_out << "The editor reads them from its next start.\n";
    } catch (const std::exception& e) {
        err << "make_reference_data: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
