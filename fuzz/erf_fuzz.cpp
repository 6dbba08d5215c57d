// Directory parse, resource reads and the rebuild over arbitrary bytes, all in memory.
#include "fuzz_targets.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"

#include <QBuffer>
#include <QtGlobal>

#include <cstdlib>
#include <optional>

namespace
{

using namespace brinmarch;

void list_and_read(const Bytes& bytes)
{
    Bytes copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) return;
    try {
        const ErfInfo info = parse_erf_directory(buffer, QStringLiteral("fuzz"));
        (void)info.is_valid();
        int read = 0;
        for (const ErfResource& r : info.resources) {
            if (++read > 64) break;
            const Bytes data = read_erf_resource(buffer, r, QStringLiteral("fuzz"));
            if (data.size() > bytes.size() || (r.size <= 0 && !data.isEmpty())) std::abort();
            (void)r.filename();
        }
    } catch (const IoError&) {
    }
}

// The plan read from a device sees only the directory: it must refuse what build_erf refuses and
// lay out exactly what it builds.
void plan_from_device(const Bytes& bytes, const ErfReplacements& edit)
{
    Bytes copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) return;
    std::optional<Bytes> built;
    try {
        built = build_erf(bytes, edit);
    } catch (const FormatError&) {
    }
    try {
        const ErfPlan plan = plan_erf(buffer, QStringLiteral("fuzz"), edit);
        if (!built || assemble_erf(bytes, plan) != *built) std::abort();
    } catch (const FormatError&) {
        if (built) std::abort();
    } catch (const IoError&) {
        std::abort();
    }
}

int run(const std::uint8_t* data, std::size_t size)
{
#ifdef FUZZ_ENTRY_NAME
    // The real fuzzer runs millions of inputs: keep the expected warnings off stderr.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
#endif
    const Bytes bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    list_and_read(bytes);
    plan_from_device(bytes, {});
    plan_from_device(bytes, {{{QStringLiteral("module"), 2014}, Bytes(3, 'x')}});
    try {
        const Bytes out = build_erf(bytes, {});
        list_and_read(out);
        // A rebuilt archive is contiguous: rebuilding it again keeps its size and data.
        const Bytes again = build_erf(out, {});
        if (again.size() != out.size()) std::abort();
        const Bytes replaced = build_erf(bytes, {{{QStringLiteral("module"), 2014}, Bytes(3, 'x')}});
        list_and_read(replaced);
    } catch (const FormatError&) {
    }
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(erf, run, {"erf"}, {});
