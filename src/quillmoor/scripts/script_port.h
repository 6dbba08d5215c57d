#pragma once

#include "quillmoor/scripts/script_compiler.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Turns a branch of a dispatcher script into a script of its own and compiles it, adding pass by
// pass the include that defines each identifier the compiler reports as undeclared.
namespace quillmoor
{

inline constexpr int MAX_PORT_PASSES = 16;
// The base game's include that names the item events; every ported script includes it.
inline constexpr char ITEM_EVENT_INCLUDE[] = "x2_inc_switches";

struct CompileResult {
    std::optional<QByteArray> ncs;
    QStringList includes; // in the order added
    QString error;        // the last output when it failed
    // The includes of the wrapper that last output is about, which place its lines.
    QStringList error_includes;
    bool cancelled = false;
    bool ok() const { return ncs.has_value(); }
};

// One compile: (source text, library) to the compiled bytes or none, and the output.
using CompileFunction = std::function<CompileOutput(const QString& source, const ScriptLibrary& library)>;

// A standalone script running `branch` on item activation only, with the activation's values
// under the names dispatcher branches use. The includes follow the item-event include.
QString generate_wrapper(const QString& branch, const QStringList& includes = {});
// The wrapper's line that holds the branch's first line.
int branch_first_line(const QStringList& includes = {});

// Symbol to the name of the include that defines it (function heads and constants); the first
// definer in the sources' order wins. Sources whose name is not a plain script name are left out.
QHash<QString, QString> build_symbol_index(const ScriptSources& sources);

// The names the output reports after "Undeclared identifier", each once, in order.
QStringList undeclared_symbols(const QString& output);

// The identifiers of the wrapper lines the output's errors name, each once, in order: a constant
// the wrapper lacks is reported without its name ("VARIABLE DEFINED WITHOUT TYPE").
QStringList identifiers_on_error_lines(const QString& output, const QString& source);

// Compiles the branch's wrapper, adding the includes `index` names for undeclared identifiers
// (or, when none is named, for the identifiers on the lines in error), for at most `max_passes`
// passes; stops early when a pass adds nothing, when `control` is cancelled or its deadline has
// passed.
CompileResult resolve_and_compile(const QString& branch, const QHash<QString, QString>& index,
                                  const ScriptLibrary& sources, const CompileFunction& compile,
                                  const CompileControl* control = nullptr, int max_passes = MAX_PORT_PASSES);

// What to tell the player about a failed port: the message of the first "Error:" line, the run
// failure itself when the compiler did not run to its end, else a plain guess.
QString compile_error_summary(const QString& output);
// The same for a port's wrapper, with the place given as the player sees it: a line of the
// branch ("line 6 of the branch: ..."), or the include of the wrapper's own line that failed.
QString port_error_summary(const QString& output, const QString& branch, const QStringList& includes);

} // namespace quillmoor
