/*
 * Turns the text of a subscription's row filter into a Filter and renders that Filter as a
 * parameterised SQL condition. parseFilter splits the text at its first `=` and the first `.`
 * after it, and hands an `in` list to splitList, which cuts it while the quotes are still on and
 * unquotes each part afterwards. Values never enter the SQL text: filterCondition writes only
 * placeholders, so its caller must bind Filter::values in the same order.
 */
#include "realtime_filter.h"

#include <QHash>

namespace localbase::realtime {

namespace {

QString unquoted(const QString& value)
{
    // A lone `"` both starts and ends with a quote, hence the length test.
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value;
    QString out;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        QChar c = value.at(i);
        // The bound keeps a backslash just before the closing quote from swallowing it; `"a\"b"`
        // gives `a"b`.
        if (c == u'\\' && i + 2 < value.size())
            c = value.at(++i);
        out.append(c);
    }
    return out;
}

// Splits an `in` list at commas outside double quotes.
QStringList splitList(const QString& list)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        // Escapes are kept as written, since unquoted() resolves them once the list is cut.
        if (quoted && c == u'\\' && i + 1 < list.size()) {
            current.append(c).append(list.at(++i));
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            parts.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (quoted)
        throw FilterError("unterminated quote in list");
    parts.append(current);
    for (QString& part : parts)
        part = unquoted(part);
    return parts;
}

} // namespace

Filter parseFilter(const QString& text)
{
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0)
        throw FilterError("expected column=operator.value");
    Filter f;
    f.column = text.left(eq);
    const QString rest = text.mid(eq + 1);
    const qsizetype dot = rest.indexOf(u'.');
    if (dot <= 0)
        throw FilterError("expected column=operator.value");
    f.op = rest.left(dot);
    // Only the first dot separates, so `n=eq.1.5` has the value `1.5`.
    const QString value = rest.mid(dot + 1);
    static const QStringList ops{"eq", "neq", "lt", "lte", "gt", "gte", "in"};
    if (!ops.contains(f.op))
        throw FilterError("unsupported operator: " + f.op.toStdString());
    if (f.op == QLatin1String("in")) {
        if (value.size() < 2 || !value.startsWith(u'(') || !value.endsWith(u')'))
            throw FilterError("in expects a list in parentheses");
        f.values = splitList(value.mid(1, value.size() - 2));
        if (f.values.isEmpty() || (f.values.size() == 1 && f.values.first().isEmpty()))
            throw FilterError("in expects at least one value");
    } else {
        f.values = {unquoted(value)};
    }
    return f;
}

QString filterCondition(const Filter& f, const QString& alias, const QString& quotedColumn)
{
    const QString column = alias + u'.' + quotedColumn;
    if (f.op == QLatin1String("in")) {
        QStringList marks;
        for (qsizetype i = 0; i < f.values.size(); ++i)
            marks.append(QStringLiteral("?"));
        return column + QLatin1String(" in (") + marks.join(QLatin1String(", ")) + u')';
    }
    // Must cover each operator parseFilter accepts except `in`; a missing one would come out as an
    // empty string.
    static const QHash<QString, QString> operators{
        {"eq", "="}, {"neq", "<>"}, {"lt", "<"}, {"lte", "<="}, {"gt", ">"}, {"gte", ">="}};
    return column + u' ' + operators.value(f.op) + QLatin1String(" ?");
}

} // namespace localbase::realtime
