/*
 * Times the on-demand GFF reader on one corpus character file. The bytes are loaded once; each
 * iteration then builds a reader over them, maps the fields of struct 0 by label, and passes the
 * type and raw value of each wanted entry to read_value.
 */
#include "brinmarch/formats/on_demand_gff.h"
#include "support/corpus.h"

#include <benchmark/benchmark.h>

using namespace brinmarch;

// What a summary screen does with a character file: open it, list the root's fields, and
// read ten of them by label.
static void BM_OnDemandGffTenRootFields(benchmark::State& state)
{
    const QString path = corpus::find(QStringLiteral("gff/keriiherbstwind.bic"));
    if (path.isEmpty()) {
        state.SkipWithError("gff/keriiherbstwind.bic is absent");
        return;
    }
    const Bytes bytes = corpus::read(path);
    const QStringList wanted = {"FirstName", "LastName", "Race", "Gender", "Experience",
                                "Gold", "Portrait", "Deity", "GoodEvil", "ClassList"};
    for (auto _ : state) {
        const OnDemandGff gff(bytes);
        const GffFieldMap fields = gff_field_map(gff.iter_struct_fields(0));
        int found = 0;
        for (const QString& label : wanted) {
            const auto it = fields.constFind(label);
            if (it == fields.constEnd())
                continue;
            benchmark::DoNotOptimize(gff.read_value(it->type, it->raw));
            ++found;
        }
        // Missing labels would mean less work and a flattering time, so an incomplete set is
        // reported as an error.
        if (found != wanted.size())
            state.SkipWithError("a field is missing");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_OnDemandGffTenRootFields);
