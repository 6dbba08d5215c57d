/*
 * Times two costs of porting scripts against a large include pool: indexing the pool's symbols,
 * and handing the pool to a compiler that has to write it out. Both use one generated pool, built
 * on first use and kept for the whole process.
 */
#include "quillmoor/scripts/script_compiler.h"
#include "quillmoor/scripts/script_port.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

using namespace quillmoor;

namespace
{

// About the PRC's include pool: 3,000 sources of some 8 KB each, with function heads,
// prototypes, constants, comments and bodies.
const ScriptLibrary& prc_sized_pool()
{
    static const ScriptLibrary pool = [] {
        ScriptSources sources;
        for (int s = 0; s < 3000; ++s) {
            QString text = QStringLiteral("// include %1\n#include \"inc_base\"\n").arg(s);
            for (int f = 0; f < 20; ++f) {
                // Names carry both the source and the function number, so they are unique across
                // the pool: 60,000 constants and as many functions.
                text += QStringLiteral("const int PRC_CONST_%1_%2 = %2;\n").arg(s).arg(f);
                text += QStringLiteral("int PRC_Func_%1_%2(object oPC, int nLevel);\n").arg(s).arg(f);
                text +=
                    QStringLiteral("/* Does the work for spell %1.\n   Long comment text here. */\n").arg(f);
                // The body of the function whose prototype stands above, so the index meets each
                // function in both forms. Its braces, string and reference to the constant give
                // the scanner more than bare declarations to get through.
                text += QStringLiteral("int PRC_Func_%1_%2(object oPC, int nLevel)\n{\n"
                                       "    int nValue = GetLocalInt(oPC, \"PRC_VALUE_%2\");\n"
                                       "    if (nValue > nLevel) return nValue;\n"
                                       "    return nLevel + PRC_CONST_%1_%2;\n}\n\n")
                            .arg(s)
                            .arg(f);
            }
            sources.append({QStringLiteral("prc_inc_%1").arg(s), text});
        }
        return std::make_shared<const ScriptSources>(std::move(sources));
    }();
    return pool;
}

void BM_BuildSymbolIndexOverAPrcSizedPool(benchmark::State& state)
{
    // Fetched before the loop, so generating the text is not part of the timing.
    const ScriptLibrary& pool = prc_sized_pool();
    for (auto _ : state)
        benchmark::DoNotOptimize(build_symbol_index(*pool));
}
BENCHMARK(BM_BuildSymbolIndexOverAPrcSizedPool)->Unit(benchmark::kMillisecond);

// The once-per-port cost of writing the pool into an include folder (the compile itself fails
// to start: no compiler is needed).
void BM_WriteAPrcSizedPoolForOnePort(benchmark::State& state)
{
    QTemporaryDir root;
    for (auto _ : state) {
        Compiler compiler(root.filePath(QStringLiteral("no_compiler")), std::nullopt);
        // Keeps what the compiler writes inside the temporary folder, which is removed when the
        // benchmark ends.
        compiler.set_temp_root(root.path());
        // A separate library object for each iteration, so nothing tied to the identity of an
        // earlier one can be reused.
        const ScriptLibrary pool = std::make_shared<const ScriptSources>(*prc_sized_pool());
        benchmark::DoNotOptimize(compiler.compile(QStringLiteral("void main() {}\n"), pool));
    }
}
// The fixed count stops the library from repeating this disk-heavy work until its minimum time is
// reached.
BENCHMARK(BM_WriteAPrcSizedPoolForOnePort)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
