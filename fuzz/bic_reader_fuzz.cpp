// The character summary over arbitrary bytes: always a summary or the placeholder.
#include "fuzz_targets.h"

#include "brinmarch/formats/bic_reader.h"

#include <QLoggingCategory>

#include <cstdlib>

using namespace brinmarch;

namespace {

int run(const std::uint8_t* data, std::size_t size)
{
    // Failures log one line each; keep the fuzzer's output readable.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*=false"));
        return true;
    }();
    (void)quiet;
    const Bytes bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const CharacterInfo info = BicFileReader().read_bytes(bytes);
    if (info.is_valid && !info.error_message.isEmpty())
        std::abort();  // a valid summary never carries an error text
    if (!info.is_valid && (info.level != 1 || !info.inventory_items.empty()))
        std::abort();  // the placeholder holds nothing partial
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(bic_reader, run, {"gff"}, {".bic"});
