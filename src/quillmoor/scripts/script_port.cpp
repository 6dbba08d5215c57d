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

QString failure(const QString& why)
{
    return QLatin1String(RUN_FAILURE_PREFIX) + why;
}

} // namespace

QString generate_wrapper(const QString& branch, const QStringList& includes)
{
    // Tag scripts also run on equip, unequip, acquire, unacquire and on hit; the game's own
    // item-event include tells which event this is, so the power fires on activation only.
    QStringList lines = {QStringLiteral("#include \"%1\"").arg(QLatin1String(ITEM_EVENT_INCLUDE))};
    for (const QString& include : includes)
        if (include != QLatin1String(ITEM_EVENT_INCLUDE))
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
        const CompileOutput output = compile(generate_wrapper(branch, result.includes), sources);
        if (output.ncs) {
            result.ncs = output.ncs;
            result.error.clear();
            return result;
        }
        result.error = output.output;
        if (control && control->cancelled()) {
            result.cancelled = true;
            return result;
        }
        if (control && control->expired()) return result;
        bool grew = false;
        for (const QString& symbol : undeclared_symbols(output.output)) {
            const auto found = index.constFind(symbol);
            if (found == index.constEnd() || added.contains(*found)) continue;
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

} // namespace quillmoor
