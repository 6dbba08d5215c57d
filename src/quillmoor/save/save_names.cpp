/*
 * Reads the number out of a save folder name, builds such names, finds the lowest unused number
 * and says why a name is refused. The overload of next_free_save_number that takes only a folder
 * lists it and hands the names to the other, which reads each through save_folder_number.
 * invalid_save_name_reason runs unsafe_folder_name_reason first and adds its own tests. No folder
 * is created or reserved here, so a number found free stays free only until something takes it.
 */
#include "quillmoor/save/save_names.h"

#include "brinmarch/errors.h"
#include "brinmarch/quote.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/work_folders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <system_error>
#include <vector>

namespace quillmoor
{

using namespace brinmarch;
namespace fs = std::filesystem;

namespace
{

constexpr qsizetype MAX_NAME_BYTES = 240; // leaves room for the staging suffix within 255

// Empty text is refused explicitly, because all_of holds for an empty range. Digits of other
// scripts are refused too: save_folder_number subtracts '0' from each character and needs the
// result to be 0 to 9.
bool is_ascii_digits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

} // namespace

std::optional<qint64> save_folder_number(const QString& folder_name)
{
    const qsizetype sep = folder_name.indexOf(SAVE_NAME_SEPARATOR);
    if (sep < 0) return std::nullopt;
    const QStringView digits = QStringView(folder_name).left(sep);
    if (!is_ascii_digits(digits)) return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        const int d = c.unicode() - '0';
        // Tested before the multiplication, so the signed value never overflows. With value
        // 922337203685477580, a digit of 7 still fits and gives exactly the largest qint64, while
        // an 8 makes the bound 922337203685477579 and returns that largest value at once.
        if (value > (std::numeric_limits<qint64>::max() - d) / 10) return std::numeric_limits<qint64>::max();
        value = value * 10 + d;
    }
    return value;
}

QString save_folder_name(int number, const QString& name)
{
    // Six is the least width, not a limit: 12 becomes "000012", a seven-digit number keeps all its
    // digits. The name is joined with + and not through arg, so a "%1" typed in it stays as it is.
    return QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0')) + SAVE_NAME_SEPARATOR + name;
}

int next_free_save_number(const QString& saves_dir)
{
    QStringList names;
    std::error_code ec;
    fs::directory_iterator it(native_path(saves_dir), ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const QString name = from_native(it->path().filename());
        names.append(name);
        // A save with a long name stepped aside keeps its number while its overwrite is at work.
        if (name.startsWith(QLatin1Char('.')) && name.endsWith(ASIDE_SUFFIX))
            if (const std::optional<QString> folder = save_folder_of(QDir(saves_dir).filePath(name)))
                names.append(QFileInfo(*folder).fileName());
    }
    // A listing that broke off has left names out, and a number picked from the rest could be in
    // use, so none is returned.
    if (ec) throw IoError(saves_dir, QString::fromLocal8Bit(ec.message()));
    return next_free_save_number(names, saves_dir);
}

int next_free_save_number(const QStringList& entry_names, const QString& saves_dir)
{
    // One slot more than the limit lets a number be its own index; slot 0 stays unused. Numbers
    // outside the range, the capped overlong ones among them, are dropped before indexing, and
    // duplicates set the same flag again. Entries numbered 1, 2 and 4 give 3.
    std::vector<bool> used(size_t(SAVE_NUMBER_LIMIT) + 1, false);
    for (const QString& name : entry_names)
        if (const auto n = save_folder_number(name); n && *n >= 1 && *n <= SAVE_NUMBER_LIMIT)
            used[size_t(*n)] = true;
    for (int n = 1; n <= SAVE_NUMBER_LIMIT; ++n)
        if (!used[size_t(n)]) return n;
    throw SaveEditError(QStringLiteral("no free save number in %1: every number from 1 to %2 is taken")
                            .arg(saves_dir)
                            .arg(SAVE_NUMBER_LIMIT));
}

std::optional<QString> unsafe_folder_name_reason(const QString& name)
{
    // Trimming serves this test only; a name with blanks around it goes on to the other tests
    // untrimmed.
    if (name.trimmed().isEmpty()) return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the name is a folder reference");
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the name holds a folder separator");
        if (c == QChar(0)) return QStringLiteral("the name holds a NUL character");
    }
    // A folder made under a work name would read as this program's work to an older version of
    // it, and to a copy of it on a folder that ignores case.
    for (const QString& suffix : {STAGING_SUFFIX, ASIDE_SUFFIX, COPY_SUFFIX, LOCK_SUFFIX})
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return QStringLiteral("the name ends with %1, which this program keeps for its own work folders; "
                                  "choose another name")
                .arg(quoted(suffix));
    return std::nullopt;
}

std::optional<QString> invalid_save_name_reason(const QString& name)
{
    if (const auto reason = unsafe_folder_name_reason(name)) return reason;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the name holds a control character");
        if (QStringLiteral("<>:\"|?*").contains(c))
            return QStringLiteral("the name holds %1, which Windows does not allow in folder names")
                .arg(quoted(QString(c)));
    }
    // Windows drops trailing dots and blanks, so the folder would end up under another name than
    // the one asked for.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("the name ends with a dot or a blank");
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    // Windows reserves device names whatever their case or extension, so only the part before the
    // first dot counts: "con .old" gives "CON" and is refused. "COM1" is refused as well, but
    // "COM10" passes, being five characters long.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    const bool numbered = base.size() == 4 &&
                          (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
                          base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
    if (devices.contains(base) || numbered)
        return QStringLiteral("the name is reserved for a device on Windows");
    // Measured in UTF-8 bytes, not characters: 100 characters of three bytes each make 300 and are
    // refused, while 240 ASCII letters pass.
    if (name.toUtf8().size() > MAX_NAME_BYTES) return QStringLiteral("the name is too long");
    return std::nullopt;
}

} // namespace quillmoor
