// Table and script lookups through a stack whose one hak holds arbitrary bytes, and the
// name helpers over arbitrary text.
#include "fuzz_targets.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/raw_field_meaning.h"
#include "brinmarch/natural_sort.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdlib>

namespace
{

using namespace brinmarch;

// Writes the input as a hak, gathers names to ask for, then looks each up through a HakStack. The
// names come from two fixed entries plus whatever parse_erf_directory can list, so even a file
// with no usable directory gets lookups. The same bytes then serve as text for win_compare and
// is_reserved_label.
int run(const std::uint8_t* data, std::size_t size)
{
#ifdef FUZZ_ENTRY_NAME
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
#endif
    static QTemporaryDir dir;
    const Bytes bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = dir.path() + QStringLiteral("/fuzz.hak");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(bytes);
    }
    // The file is rewritten within one clock tick: its identity may not change.
    clear_hak_stack_caches();

    QStringList names = {QStringLiteral("classes"), QStringLiteral("feat.2da")};
    // Runs parallel to names: whatever is appended to one list must be matched in the other, as
    // the lookup loop indexes both.
    QList<int> types = {2017, 2017};
    Bytes copy = bytes;
    QBuffer buffer(&copy);
    if (buffer.open(QIODevice::ReadOnly)) {
        try {
            const ErfInfo info = parse_erf_directory(buffer, path);
            // Eight resources at most, each asked for by bare resref and by upper-case file name,
            // so up to 18 names with the two fixed ones.
            for (qsizetype i = 0; i < info.resources.size() && i < 8; ++i) {
                names << info.resources[i].resref << info.resources[i].filename().toUpper();
                types << info.resources[i].res_type << info.resources[i].res_type;
            }
        } catch (const IoError&) {
        }
    }

    // The same hak is listed twice, so the stack also meets a duplicate path.
    const HakStack stack({path, path});
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto text = stack.read_text(names[i], static_cast<std::uint16_t>(types[i]), false);
        // Finding nothing is fine, but a text longer than the whole hak cannot have come from it.
        if (text && text->size() > bytes.size()) std::abort();
        if (types[i] == 2017) (void)stack.read_2da(names[i]);
        (void)stack.read_script(names[i]);
    }

    // As Latin-1 and as UTF-16 (lone surrogates included).
    const QString texts[] = {
        QString::fromLatin1(bytes),
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)};
    for (const QString& text : texts) {
        const QStringView a = QStringView(text).left(text.size() / 2);
        const QStringView b = QStringView(text).mid(text.size() / 2);
        // Swapping the arguments must exactly negate the result; a text of 5 units is split into 2
        // and 3.
        if (win_compare(a, b) != -win_compare(b, a) || win_compare(a, a) != 0) std::abort();
        (void)is_reserved_label(text);
    }
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(hak_stack, run, {"erf"}, {});
