#include "quillmoor/scripts/script_port.h"

#include "quillmoor/save/safe_resref.h"

#include <QRegularExpression>
#include <QSet>

namespace quillmoor
{

namespace
{

const QRegularExpression& function_head()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            "^[ \\t]*(?:void|int|float|string|object|vector|location|effect|itemproperty|event|talent|"
            "action|json|struct[ \\t]+[A-Za-z_][A-Za-z0-9_]*)[ \\t]+([A-Za-z_][A-Za-z0-9_]*)[ \\t]*\\("),
        QRegularExpression::MultilineOption);
    return pattern;
}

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

QString failure(const QString& why)
{
    return QLatin1String(RUN_FAILURE_PREFIX) + why;
}

} // namespace

QString generate_wrapper(const QString& branch, const QStringList& includes)
{
    // Tag scripts also run on equip, unequip, acquire, unacquire and on hit; the game's own
    // item-event include tells which event this is, so the power fires on activation only.
    QStringList lines;
    for (const QString& include : wrapper_includes(includes))
        lines << QStringLiteral("#include \"%1\"").arg(include);
    lines << QString() << QStringLiteral("void main()") << QStringLiteral("{")
          << QStringLiteral("    if (GetUserDefinedItemEventNumber() != X2_ITEM_EVENT_ACTIVATE) return;")
          << QStringLiteral("    object item = GetItemActivated();")
          << QStringLiteral("    object oPC = GetItemActivator();")
          << QStringLiteral("    object target = GetItemActivatedTarget();")
          << QStringLiteral("    location targetloc = GetItemActivatedTargetLocation();") << branch
          << QStringLiteral("}");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

int branch_first_line(const QStringList& includes)
{
    // The includes, a blank line, the head of main, its opening brace and its five set-up lines.
    return int(wrapper_includes(includes).size()) + 1 + 2 + 5 + 1;
}

QHash<QString, QString> build_symbol_index(const ScriptSources& sources)
{
    QHash<QString, QString> index;
    const auto enter = [&index](const QString& symbol, const QString& include) {
        if (!symbol.isEmpty() && !index.contains(symbol)) index.insert(symbol, include);
    };
    for (const auto& [name, text] : sources) {
        // The compiler writes includes under their lower-cased names, and only plain script
        // names: any other is no use, and it would go into the wrapper's text.
        const QString include = name.toLower();
        if (!is_safe_resref(include)) continue;
        for (auto it = function_head().globalMatch(text); it.hasNext();)
            enter(it.next().captured(1), include);
        for (auto it = constant_line().globalMatch(text); it.hasNext();) {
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
        if (number < 1 || number > lines.size()) continue;
        QString text = lines[number - 1];
        text.replace(quoted_text, QStringLiteral(" "));
        if (const qsizetype comment = text.indexOf(QLatin1String("//")); comment >= 0) text.truncate(comment);
        for (auto it = identifier.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(0);
            if (!names.contains(name)) names << name;
        }
    }
    return names;
}

CompileResult resolve_and_compile(const QString& branch, const QHash<QString, QString>& index,
                                  const ScriptLibrary& sources, const CompileFunction& compile,
                                  const CompileControl* control, int max_passes)
{
    CompileResult result;
    // The compiler opens "{name}.nss" for each include the branch names.
    for (auto it = include_line().globalMatch(branch); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!is_safe_resref(name.toLower())) {
            result.error = failure(QStringLiteral("refused include \"%1\": not a script name").arg(name));
            return result;
        }
    }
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
        if (output.ncs) {
            result.ncs = output.ncs;
            result.error.clear();
            result.error_includes.clear();
            return result;
        }
        result.error = output.output;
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

QString port_error_summary(const QString& output, const QString& branch, const QStringList& includes)
{
    if (output.startsWith(QLatin1String(RUN_FAILURE_PREFIX))) return output.trimmed();
    QString message = compile_error_summary(output);
    // The wrapper's lines mean nothing to the player: name the branch's line instead.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!is_error_line(line)) continue;
        const QRegularExpressionMatch at = main_line().match(line);
        if (!at.hasMatch()) break;
        static const QRegularExpression place(QStringLiteral("^main\\.nss\\(\\d+\\): "),
                                              QRegularExpression::CaseInsensitiveOption);
        message.remove(place);
        const int number = at.captured(1).toInt();
        const QStringList head = wrapper_includes(includes);
        const int first = branch_first_line(includes);
        const int branch_lines = int(branch.count(QLatin1Char('\n'))) + 1;
        QString where;
        if (number >= 1 && number <= int(head.size()))
            where = QStringLiteral("the include \u201c%1\u201d").arg(head[number - 1]);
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
