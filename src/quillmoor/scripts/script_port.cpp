/*
 * Wraps a branch of script text in a main() of its own and compiles it, adding includes until the
 * compiler stops missing names. build_symbol_index maps names declared in the library's sources to
 * the include that holds them; resolve_and_compile generates a wrapper, compiles it, looks up the
 * names its errors point to and tries again with the includes found. port_error_summary turns a
 * wrapper line number back into a place in the branch or the dispatcher. That works only while
 * generate_wrapper, wrapper_includes, declaration_lines and branch_first_line agree on the
 * wrapper's layout.
 */
#include "quillmoor/scripts/script_port.h"

#include "quillmoor/save/safe_resref.h"

#include <QRegularExpression>
#include <QSet>

namespace quillmoor
{

namespace
{

// Captures the name from a function head that starts a line, prototypes included: "int GetX(object
// o)" gives "GetX". Meant for the result of top_level_text, as in raw source a head inside a block
// comment would match too.
const QRegularExpression& function_head()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            "^[ \\t]*(?:void|int|float|string|object|vector|location|effect|itemproperty|event|talent|"
            "action|json|struct[ \\t]+[A-Za-z_][A-Za-z0-9_]*)[ \\t]+([A-Za-z_][A-Za-z0-9_]*)[ \\t]*\\("),
        QRegularExpression::MultilineOption);
    return pattern;
}

// A match fills group 1 for an initialised variable or group 2 for a #define, not both, so the
// caller tests which one is empty. "int nX;" has no "=" and is passed over.
const QRegularExpression& constant_line()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            "^[ \\t]*(?:(?:const[ \\t]+)?(?:int|float|string|object)[ \\t]+([A-Za-z_][A-Za-z0-9_]*)[ \\t]*="
            "|#define[ \\t]+([A-Za-z_][A-Za-z0-9_]*))"),
        QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression& undeclared_pattern()
{
    // nwnsc quotes the name; nwn_script_comp puts it in brackets after its upper-case message.
    static const QRegularExpression pattern(QStringLiteral(
        "Undeclared identifier \"([^\"\\r\\n]+)\"|UNDEFINED IDENTIFIER \\(([^()\\s]+)\\)"));
    return pattern;
}

const QRegularExpression& include_line()
{
    static const QRegularExpression pattern(QStringLiteral("^[ \\t]*#include[ \\t]*\"([^\"\\r\\n]*)\""),
                                            QRegularExpression::MultilineOption);
    return pattern;
}

// "main.nss(15)" in an output line: the wrapper's own line.
const QRegularExpression& main_line()
{
    // The name must follow a line start, white space, a slash or a colon, so "domain.nss(4)" is
    // not mistaken for the wrapper.
    static const QRegularExpression pattern(QStringLiteral("(?:^|[\\s/\\\\:])main\\.nss\\((\\d+)\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The lines of the output that report an error.
bool is_error_line(const QString& line)
{
    return line.contains(QLatin1String("Error:")) || line.contains(QLatin1String("ERROR:"));
}

// The wrapper's includes in its order: the item-event include, then the added ones.
QStringList wrapper_includes(const QStringList& includes)
{
    QStringList out{QString::fromLatin1(ITEM_EVENT_INCLUDE)};
    for (const QString& include : includes)
        if (include != QLatin1String(ITEM_EVENT_INCLUDE)) out << include;
    return out;
}

// The prefix makes compile_error_summary and port_error_summary pass the text through whole
// instead of searching it for compiler errors.
QString failure(const QString& why)
{
    return QLatin1String(RUN_FAILURE_PREFIX) + why;
}

const QRegularExpression& main_head()
{
    static const QRegularExpression pattern(QStringLiteral("^[ \\t]*void[ \\t]+main[ \\t]*\\("),
                                            QRegularExpression::MultilineOption);
    return pattern;
}

// Lines the declarations take up in the wrapper: "a\nb" gives 2. Empty text gives 0 because
// generate_wrapper then adds no line at all.
int declaration_lines(const QString& declarations)
{
    return declarations.isEmpty() ? 0 : int(declarations.count(QLatin1Char('\n'))) + 1;
}

} // namespace

// Blanks comments, string literals and the insides of braces with spaces, keeping line breaks and
// the outermost braces. The result has the length of the source, so an offset found in it is valid
// in the source too; dispatcher_declarations cuts by such offsets.
QString top_level_text(const QString& source)
{
    QString out = source;
    const qsizetype n = source.size();
    const auto blank = [&out](qsizetype i) {
        if (out[i] != QLatin1Char('\n')) out[i] = QLatin1Char(' ');
    };
    enum class State { Code, LineComment, BlockComment, Text } state = State::Code;
    int depth = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source[i];
        const QChar next = i + 1 < n ? source[i + 1] : QChar();
        switch (state) {
        case State::Code:
            if (c == QLatin1Char('/') && (next == QLatin1Char('/') || next == QLatin1Char('*'))) {
                state = next == QLatin1Char('/') ? State::LineComment : State::BlockComment;
                blank(i);
                blank(++i);
            } else if (c == QLatin1Char('"')) {
                state = State::Text;
                blank(i);
            } else if (c == QLatin1Char('{')) {
                // The brace that opens a top-level body stays, as does the one that closes it;
                // nested ones go. "{ if (a) { b; } }" keeps just the first and last brace.
                if (++depth > 1) blank(i);
            } else if (c == QLatin1Char('}')) {
                // A stray closing brace is kept out of the count.
                if (depth == 0 || --depth > 0) blank(i);
            } else if (depth > 0) {
                blank(i);
            }
            break;
        case State::LineComment:
            if (c == QLatin1Char('\n'))
                state = State::Code;
            else
                blank(i);
            break;
        case State::BlockComment:
            blank(i);
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                blank(++i);
                state = State::Code;
            }
            break;
        case State::Text:
            if (c == QLatin1Char('\n')) {
                state = State::Code; // a literal left open ends with its line
            } else {
                blank(i);
                // An escaped character is skipped with its backslash, so \" does not end the
                // literal. A line break is left for the next round, which closes the literal
                // there.
                if (c == QLatin1Char('\\') && i + 1 < n && next != QLatin1Char('\n'))
                    blank(++i);
                else if (c == QLatin1Char('"'))
                    state = State::Code;
            }
            break;
        }
    }
    return out;
}

// The dispatcher's text without its main(): heads are looked for in the blanked copy, so a main in
// a comment or string is ignored, and the spans are cut from the real text. A prototype "void
// main();" is cut as well.
QString dispatcher_declarations(const QString& dispatcher_source)
{
    const QString top = top_level_text(dispatcher_source);
    QString out = dispatcher_source;
    // From the last to the first, so that the spans found stay where they were.
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (auto it = main_head().globalMatch(top); it.hasNext();) {
        const QRegularExpressionMatch head = it.next();
        const qsizetype open = top.indexOf(QRegularExpression(QStringLiteral("[;{]")), head.capturedEnd());
        // A head with neither a body nor a semicolon after it takes the rest of the text with it.
        if (open < 0) {
            spans.append({head.capturedStart(), top.size()});
            break;
        }
        qsizetype end = open + 1;
        if (top[open] == QLatin1Char('{')) {
            // Inside the body everything is blank but the brace that closes it.
            const qsizetype close = top.indexOf(QLatin1Char('}'), open + 1);
            end = close < 0 ? top.size() : close + 1;
        }
        spans.append({head.capturedStart(), end});
    }
    for (auto span = spans.crbegin(); span != spans.crend(); ++span) {
        const qsizetype breaks = out.mid(span->first, span->second - span->first).count(QLatin1Char('\n'));
        out.replace(span->first, span->second - span->first, QString(breaks, QLatin1Char('\n')));
    }
    // Trailing blanks would add empty lines to the wrapper; a dispatcher holding nothing but
    // main() ends up empty.
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    return out;
}

// Any line added or removed before the branch must be matched in branch_first_line, which counts
// them by hand.
QString generate_wrapper(const PortBranch& port, const QStringList& includes)
{
    const QString& branch = port.text;
    // Tag scripts also run on equip, unequip, acquire, unacquire and on hit; the game's own
    // item-event include tells which event this is, so the power fires on activation only.
    QStringList lines;
    for (const QString& include : wrapper_includes(includes))
        lines << QStringLiteral("#include \"%1\"").arg(include);
    if (!port.declarations.isEmpty()) lines << port.declarations;
    lines << QString() << QStringLiteral("void main()") << QStringLiteral("{")
          << QStringLiteral("    if (GetUserDefinedItemEventNumber() != X2_ITEM_EVENT_ACTIVATE) return;")
          << QStringLiteral("    object item = GetItemActivated();")
          << QStringLiteral("    object oPC = GetItemActivator();")
          << QStringLiteral("    object target = GetItemActivatedTarget();")
          << QStringLiteral("    location targetloc = GetItemActivatedTargetLocation();") << branch
          << QStringLiteral("}");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The wrapper line, counted from 1, on which the branch starts. With just the item-event include
// and no declarations: 1 + 0 + 1 + 2 + 5 + 1 = 10.
int branch_first_line(const QStringList& includes, const QString& declarations)
{
    // The includes, the declarations, a blank line, the head of main, its opening brace and its
    // five set-up lines.
    return int(wrapper_includes(includes).size()) + declaration_lines(declarations) + 1 + 2 + 5 + 1;
}

// Sources are read in their given order and a symbol already entered is kept, so the first definer
// wins. The keys keep their letter case; the include names are lower-cased.
QHash<QString, QString> build_symbol_index(const ScriptSources& sources, const QString& leave_out)
{
    QHash<QString, QString> index;
    const auto enter = [&index](const QString& symbol, const QString& include) {
        if (!symbol.isEmpty() && !index.contains(symbol)) index.insert(symbol, include);
    };
    for (const auto& [name, text] : sources) {
        // The compiler writes includes under their lower-cased names, and only plain script
        // names: any other is no use, and it would go into the wrapper's text.
        const QString include = name.toLower();
        if (!is_safe_resref(include) || include == leave_out.toLower()) continue;
        // Only what a script declares at its top can be included: a function's locals are not.
        const QString top = top_level_text(text);
        for (auto it = function_head().globalMatch(top); it.hasNext();)
            enter(it.next().captured(1), include);
        for (auto it = constant_line().globalMatch(top); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            enter(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1), include);
        }
    }
    return index;
}

QStringList undeclared_symbols(const QString& output)
{
    QStringList names;
    for (auto it = undeclared_pattern().globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        if (!names.contains(name)) names << name;
    }
    return names;
}

// Gathers each identifier from the source lines that errors point to, once and in order of
// appearance. `source` must be the very wrapper that gave `output`, or the numbers point
// elsewhere. Keywords and local names come along too; the caller drops whatever the index does not
// know.
QStringList identifiers_on_error_lines(const QString& output, const QString& source)
{
    static const QRegularExpression identifier(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    static const QRegularExpression quoted_text(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\""));
    const QStringList lines = source.split(QLatin1Char('\n'));
    QStringList names;
    for (const QString& out_line : output.split(QLatin1Char('\n'))) {
        if (!is_error_line(out_line)) continue;
        const QRegularExpressionMatch at = main_line().match(out_line);
        if (!at.hasMatch()) continue;
        const qsizetype number = at.captured(1).toLongLong();
        // Compiler lines count from 1, the list from 0: "main.nss(15)" reads lines[14].
        if (number < 1 || number > lines.size()) continue;
        QString text = lines[number - 1];
        // Strings go before the comment is looked for, since "//" inside a literal would otherwise
        // cut off the names after it.
        text.replace(quoted_text, QStringLiteral(" "));
        if (const qsizetype comment = text.indexOf(QLatin1String("//")); comment >= 0) text.truncate(comment);
        for (auto it = identifier.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(0);
            if (!names.contains(name)) names << name;
        }
    }
    return names;
}

// Each pass compiles a fresh wrapper with the includes gathered so far. It ends on success, on
// cancel or deadline, after max_passes, or when a pass finds no new include, as the same wrapper
// would only fail again.
CompileResult resolve_and_compile(const PortBranch& branch, const QHash<QString, QString>& index,
                                  const ScriptLibrary& sources, const CompileFunction& compile,
                                  const CompileControl* control, int max_passes)
{
    CompileResult result;
    // The compiler opens "{name}.nss" for each include the branch or the dispatcher names.
    for (const QString* text : {&branch.text, &branch.declarations}) {
        for (auto it = include_line().globalMatch(*text); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!is_safe_resref(name.toLower())) {
                result.error = failure(QStringLiteral("refused include \"%1\": not a script name").arg(name));
                return result;
            }
        }
    }
    // Includes already taken. Without it two symbols from one include would add it twice, and an
    // error that include did not cure would keep the loop going.
    QSet<QString> added;
    for (int pass = 0; pass < max_passes; ++pass) {
        if (control && control->cancelled()) {
            result.cancelled = true;
            result.error = failure(QStringLiteral("cancelled"));
            return result;
        }
        if (control && control->expired()) {
            result.error = failure(QStringLiteral("the port took longer than %1 seconds")
                                       .arg(QString::number(double(control->per_port().count()) / 1000.0)));
            return result;
        }
        const QString source = generate_wrapper(branch, result.includes);
        const CompileOutput output = compile(source, sources);
        // Success is tested before the cancel flag, so a script finished just as the flag is set
        // is still returned.
        if (output.ncs) {
            result.ncs = output.ncs;
            result.error.clear();
            result.error_includes.clear();
            return result;
        }
        result.error = output.output;
        // The includes of the wrapper that gave this error. result.includes may still grow below
        // without another compile, and its line numbers would then not fit the error.
        result.error_includes = result.includes;
        if (control && control->cancelled()) {
            result.cancelled = true;
            return result;
        }
        if (control && control->expired()) return result;
        bool grew = false;
        QStringList symbols = undeclared_symbols(output.output);
        // A missing constant is reported without its name: the names on its line stand in.
        // nwscript.nss and the item-event include are in every script already.
        const bool by_line = symbols.isEmpty();
        if (by_line) symbols = identifiers_on_error_lines(output.output, source);
        for (const QString& symbol : symbols) {
            const auto found = index.constFind(symbol);
            // Unknown names are skipped quietly; if none leads to a new include, the compiler's
            // own error is what the caller gets.
            if (found == index.constEnd() || added.contains(*found)) continue;
            if (by_line && (*found == QLatin1String("nwscript") || *found == QLatin1String(ITEM_EVENT_INCLUDE)))
                continue;
            added.insert(*found);
            result.includes << *found;
            grew = true;
        }
        if (!grew) break;
    }
    return result;
}

// Gives the first error message in the output, without the compiler's decoration. The example
// below becomes "main.nss(3): MESSAGE", while text from failure() is returned as it stands.
QString compile_error_summary(const QString& output)
{
    if (output.startsWith(QLatin1String(RUN_FAILURE_PREFIX))) return output.trimmed();
    // nwn_script_comp: "F [time] [1/1] path: main.nss(3): ERROR: MESSAGE [8ms]"; the place stays.
    static const QRegularExpression upper(
        QStringLiteral("(?:([^\\s:]+\\(\\d+\\)): )?ERROR: (.*?)(?: \\[<?\\d+ms\\])?\\s*$"));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1String("Error:"));
        if (at >= 0) return line.mid(at + 6).trimmed();
        if (const QRegularExpressionMatch match = upper.match(line); match.hasMatch()) {
            const QString message = match.captured(2).trimmed();
            return match.captured(1).isEmpty() ? message : match.captured(1) + QStringLiteral(": ") + message;
        }
    }
    return QStringLiteral("the branch could not be compiled (it may rely on the dispatcher's own helpers)");
}

// `includes` must be those of the wrapper that gave `output`, which resolve_and_compile leaves in
// error_includes; one too many shifts each place named by a line.
QString port_error_summary(const QString& output, const PortBranch& port, const QStringList& includes)
{
    const QString& branch = port.text;
    if (output.startsWith(QLatin1String(RUN_FAILURE_PREFIX))) return output.trimmed();
    QString message = compile_error_summary(output);
    // The wrapper's lines mean nothing to the player: name the branch's line instead.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!is_error_line(line)) continue;
        const QRegularExpressionMatch at = main_line().match(line);
        // Only the first error line is considered. When it names another file, a later main.nss
        // line would pin the message to the wrong place.
        if (!at.hasMatch()) break;
        static const QRegularExpression place(QStringLiteral("^main\\.nss\\(\\d+\\): "),
                                              QRegularExpression::CaseInsensitiveOption);
        // The wrapper place that compile_error_summary may have kept in front goes, as the place
        // worked out below replaces it.
        message.remove(place);
        const int number = at.captured(1).toInt();
        const QStringList head = wrapper_includes(includes);
        const int first = branch_first_line(includes, port.declarations);
        const int branch_lines = int(branch.count(QLatin1Char('\n'))) + 1;
        const int declared = declaration_lines(port.declarations);
        QString where;
        if (number >= 1 && number <= int(head.size()))
            where = QStringLiteral("the include \u201c%1\u201d").arg(head[number - 1]);
        else if (number > int(head.size()) && number <= int(head.size()) + declared)
            where = QStringLiteral("line %1 of the dispatcher").arg(number - int(head.size()));
        else if (number >= first && number < first + branch_lines)
            where = QStringLiteral("line %1 of the branch").arg(number - first + 1);
        else if (number >= first + branch_lines)
            where = QStringLiteral("the end of the branch");
        else
            where = QStringLiteral("the lines before the branch");
        return where + QStringLiteral(": ") + message;
    }
    return message;
}

} // namespace quillmoor
