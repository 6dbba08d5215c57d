/*
 * Puts the whole process under a locale whose decimal point is a comma for as long as a
 * CommaDecimalLocale lives. The constructor notes the present locale and LOCPATH, tries installed
 * locales by name, then falls back on one compiled by generated_locales, and takes neither until
 * localeconv really reports a comma. The destructor puts both back. Locale and environment belong
 * to the process, so no other thread should be using them meanwhile.
 */
#include "support/comma_locale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <memory>

namespace
{

bool has_comma_point()
{
    const std::lconv* conv = std::localeconv();
    return conv && conv->decimal_point && QByteArray(conv->decimal_point) == ",";
}

// A locale of the C library's own categories with a comma for the decimal point, made once in a
// folder of its own; empty when the machine has no localedef or no POSIX locale source to copy.
QString generated_locales(QString* why_not)
{
    // Since dir is set before any step can fail, the work is done once per process: later calls
    // give back the same path or the same failure text. Being static, it also keeps the folder on
    // disk until the program ends, as QTemporaryDir removes its folder when destroyed.
    static std::unique_ptr<QTemporaryDir> dir;
    static QString failure;
    if (dir) {
        if (!failure.isEmpty()) *why_not = failure;
        return failure.isEmpty() ? dir->path() : QString();
    }
    dir = std::make_unique<QTemporaryDir>();
    const QString source = dir->filePath(QStringLiteral("comma.def"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly)) {
            failure = QStringLiteral("cannot write a locale source");
            *why_not = failure;
            return QString();
        }
        QByteArray text;
        for (const char* category : {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_TIME", "LC_MESSAGES"})
            text += QByteArray(category) + "\ncopy \"POSIX\"\nEND " + category + "\n";
        text += "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
        f.write(text);
    }
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), source, QStringLiteral("-f"),
                                                  QStringLiteral("ANSI_X3.4-1968"),
                                                  dir->filePath(QStringLiteral("xx_XX"))});
    // It warns of the categories left out, and says so in its exit status: the folder tells.
    localedef.waitForFinished(60000);
    if (!QFile::exists(dir->filePath(QStringLiteral("xx_XX/LC_NUMERIC")))) {
        failure = QStringLiteral("no comma-decimal locale is installed and localedef could not make one "
                                 "(the Debian package locales brings what it needs)");
        *why_not = failure;
        return QString();
    }
    return dir->path();
}

} // namespace

CommaDecimalLocale::CommaDecimalLocale()
{
    // Copied into a QByteArray because later setlocale calls may overwrite the string that this
    // one returns.
    if (const char* now = std::setlocale(LC_ALL, nullptr)) m_previous = now;
    if (qEnvironmentVariableIsSet("LOCPATH")) m_previous_locpath = qgetenv("LOCPATH");
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "pl_PL.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && has_comma_point()) {
            m_active = true;
            return;
        }
    }
    const QString folder = generated_locales(&why_not);
    if (folder.isEmpty()) return;
    // The C library searches LOCPATH for locales, so it has to be set before xx_XX is asked for.
    qputenv("LOCPATH", QFile::encodeName(folder));
    if (std::setlocale(LC_ALL, "xx_XX") && has_comma_point()) {
        m_active = true;
        return;
    }
    why_not = QStringLiteral("the generated comma-decimal locale could not be taken");
    std::setlocale(LC_ALL, m_previous.isEmpty() ? "C" : m_previous.constData());
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_ALL, m_previous.isEmpty() ? "C" : m_previous.constData());
    if (m_previous_locpath)
        qputenv("LOCPATH", *m_previous_locpath);
    else
        qunsetenv("LOCPATH");
}
