#pragma once

#include "quillmoor/scripts/script_compiler.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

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

// A dispatcher's branch to port: its lines, and what the dispatcher declares at its top (its
// includes, constants and helpers, without its main), which the branch may use.
struct PortBranch {
    PortBranch(QString text_, QString declarations_ = {})
        : text(std::move(text_)), declarations(std::move(declarations_))
    {
    }
    QString text;
    QString declarations;
};

// The script text outside every function body and comment, at the same offsets: what is nested
// in braces, comments and string literals is blanked (line breaks kept), and the braces that
// open and close a body at the top level are kept.
QString top_level_text(const QString& source);
// The dispatcher's source without its main(), the lines of main left blank so that every other
// line keeps its number; trailing blank lines dropped.
QString dispatcher_declarations(const QString& dispatcher_source);

// A standalone script running the branch on item activation only, with the activation's values
// under the names dispatcher branches use. The includes follow the item-event include; the
// dispatcher's declarations follow them.
QString generate_wrapper(const PortBranch& branch, const QStringList& includes = {});
// The wrapper's line that holds the branch's first line.
int branch_first_line(const QStringList& includes = {}, const QString& declarations = {});

// Symbol to the name of the include that defines it (function heads and constants at the top
// level of a script); the first definer in the sources' order wins. Sources whose name is not a
// plain script name are left out, and so is `leave_out` (the dispatcher being ported, whose own
// main would come with it).
QHash<QString, QString> build_symbol_index(const ScriptSources& sources, const QString& leave_out = {});

// The names the output reports after "Undeclared identifier", each once, in order.
QStringList undeclared_symbols(const QString& output);

// The identifiers of the wrapper lines the output's errors name, each once, in order: a constant
// the wrapper lacks is reported without its name ("VARIABLE DEFINED WITHOUT TYPE").
QStringList identifiers_on_error_lines(const QString& output, const QString& source);

// Compiles the branch's wrapper, adding the includes `index` names for undeclared identifiers
// (or, when none is named, for the identifiers on the lines in error), for at most `max_passes`
// passes; stops early when a pass adds nothing, when `control` is cancelled or its deadline has
// passed.
CompileResult resolve_and_compile(const PortBranch& branch, const QHash<QString, QString>& index,
                                  const ScriptLibrary& sources, const CompileFunction& compile,
                                  const CompileControl* control = nullptr, int max_passes = MAX_PORT_PASSES);

// What to tell the player about a failed port: the message of the first "Error:" line, the run
// failure itself when the compiler did not run to its end, else a plain guess.
QString compile_error_summary(const QString& output);
// The same for a port's wrapper, with the place given as the player sees it: a line of the
// branch ("line 6 of the branch: ..."), a line of the dispatcher's declarations, or the include
// of the wrapper's own line that failed.
QString port_error_summary(const QString& output, const PortBranch& branch, const QStringList& includes);

} // namespace quillmoor
