/*
 * Turns the raw query string of a REST request into a ParsedQuery, throwing RestError with status
 * 400 at the first thing it can't accept, so a caller gets a whole result or none. parseQuery
 * splits and decodes the string, then hands each value to a parser chosen by its key. Select lists
 * and logic trees go through recursive descent parsers that move one position through the text;
 * the simpler values are cut at commas and dots. Filters from plain keys and from logic trees meet
 * in makeFilter, which applies the same operator rules to both. Column names are checked for
 * syntax only.
 */
#include "rest_parser.h"

#include <QUrl>

#include <functional>

namespace localbase::rest {

namespace {

// Used for syntax errors in select, filter, logic tree, order and column lists. Both arguments go
// into one arg() call, so a "%1" typed by the client in text is not taken for a placeholder.
RestError parseError(const QString& what, const QString& text, const QString& details)
{
    return RestError(400, "PGRST100", QStringLiteral("failed to parse %1 (%2)").arg(what, text), details);
}

// The blank counts as a name character, so a scanned name can carry blanks at its ends; readers
// trim it before use.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u' ';
}

// Identifiers as written in a request: letters, digits, '_', '$', inner
// blanks (JSON arrows "->" are not supported). They are checked
// against the catalogue later; this only keeps the syntax unambiguous.
bool isPlainName(const QString& s)
{
    if (s.isEmpty() || s.contains(QLatin1String("->")))
        return false;
    for (QChar c : s)
        if (!isNameChar(c))
            return false;
    return true;
}

// Recursive descent over a select list: parseAll, parseList, parseItem, then parseList again for
// an embed's children. The parser keeps a reference to the text, so the string must outlive it.
class SelectParser {
public:
    explicit SelectParser(const QString& text)
        : m_text(text)
    {
    }

    std::vector<SelectItem> parseAll()
    {
        auto items = parseList(0);
        // parseList stops at the first character that is not a comma after an item, so leftover
        // text such as the ")" in "a,b)" is caught here.
        if (m_pos != m_text.size())
            fail(QStringLiteral("unexpected \"%1\"").arg(m_text.at(m_pos)));
        return items;
    }

private:
    [[noreturn]] void fail(const QString& details) const { throw parseError("select parameter", m_text, details); }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Returns a null character at the end of the text, which equals none of the characters the
    // parser looks for, so callers can compare without testing atEnd first.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    // A name, plain or in double quotes (as client libraries send column
    // names); a quoted name may hold any text and is checked against the
    // catalogue like any other.
    struct Name {
        QString text;
        bool quoted = false;
        bool empty() const { return text.isEmpty(); }
        // A quoted name only has to be non-empty; a plain one must also consist of name
        // characters.
        bool valid() const { return quoted ? !text.isEmpty() : isPlainName(text); }
    };

    Name readName()
    {
        while (peek() == u' ')
            ++m_pos;
        // A quoted name runs to the next double quote, with no escape character, so it can't
        // contain a quote itself.
        if (peek() == u'"') {
            const qsizetype start = ++m_pos;
            while (!atEnd() && peek() != u'"')
                ++m_pos;
            if (atEnd())
                fail("unterminated quoted name");
            // Blanks inside the quotes are kept, unlike those around a plain name. The position
            // then moves past the closing quote and the blanks after it, so the caller sees the
            // next delimiter.
            Name name{m_text.mid(start, m_pos - start), true};
            ++m_pos;
            while (peek() == u' ')
                ++m_pos;
            return name;
        }
        const qsizetype start = m_pos;
        while (!atEnd() && isNameChar(peek()))
            ++m_pos;
        // May return an empty name without failing; the callers decide whether that is an error
        // and how to word it.
        return {m_text.mid(start, m_pos - start).trimmed(), false};
    }

    std::vector<SelectItem> parseList(int depth)
    {
        std::vector<SelectItem> items;
        // Items are separated by single commas and none may be empty: in "a,,b" the second
        // parseItem call meets a comma and fails.
        for (;;) {
            items.push_back(parseItem(depth));
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            break;
        }
        return items;
    }

    SelectItem parseItem(int depth)
    {
        SelectItem item;
        while (peek() == u' ')
            ++m_pos;
        // Only a bare asterisk selects all columns. A quoted one goes through readName and becomes
        // a column with that name.
        if (peek() == u'*') {
            ++m_pos;
            item.kind = SelectItem::Kind::Star;
            while (peek() == u' ')
                ++m_pos;
            return item;
        }
        Name first = readName();
        // An empty quoted name passes this test and is refused further down, as an invalid alias
        // or field name.
        if (first.empty() && !first.quoted)
            fail(atEnd() ? QStringLiteral("unexpected end of input expecting field name (* or [a..z0..9_$])")
                         : QStringLiteral("unexpected \"%1\" expecting field name (* or [a..z0..9_$])").arg(peek()));
        // One colon ends an alias, two start a cast. "total:amount::text" gives alias "total",
        // name "amount" and cast "text", while "amount::text" has no alias.
        if (peek() == u':' && m_text.mid(m_pos, 2) != QLatin1String("::")) {
            ++m_pos;
            if (!first.valid())
                fail("invalid alias");
            item.alias = first.text;
            first = readName();
            if (first.empty())
                fail("expecting field name after alias");
        }
        if (!first.valid())
            fail("invalid field name");
        item.name = first.text;
        // Hints pile up in the order written: "orders!fk!inner(id)" yields "fk" and "inner". They
        // are read before it is known whether an embed follows, so a column with hints is refused
        // in the else branch below.
        while (peek() == u'!') {
            ++m_pos;
            const Name hint = readName();
            if (!hint.valid())
                fail("expecting a hint after \"!\"");
            item.hints << hint.text;
        }
        if (peek() == u'(') {
            // The top-level list has depth 0 and an embed's children have depth 1, so "a(b)" is
            // accepted and "a(b(c))" fails at the second parenthesis. This also bounds the
            // recursion.
            if (depth >= 1)
                fail("only one level of embedding is supported");
            ++m_pos;
            item.kind = SelectItem::Kind::Embed;
            // Handled apart because parseList demands at least one item and would reject "()".
            if (peek() == u')')
                item.children.clear(); // empty list: the embed is used for filtering only
            else
                item.children = parseList(depth + 1);
            if (peek() != u')')
                fail("expecting \")\"");
            ++m_pos;
        } else {
            if (!item.hints.isEmpty())
                fail("a hint needs an embedded resource");
            item.kind = SelectItem::Kind::Column;
            if (m_text.mid(m_pos, 2) == QLatin1String("::")) {
                m_pos += 2;
                const Name cast = readName();
                item.cast = cast.text;
                // The type must be a plain name, so it holds only letters, digits, "_", "$" and
                // blanks. Blanks let "double precision" through; quotes are refused.
                if (cast.quoted || !cast.valid())
                    fail("expecting a type after \"::\"");
            }
        }
        while (peek() == u' ')
            ++m_pos;
        return item;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
};

// The match is case-sensitive, so "EQ" is unknown. A new operator has to be added here and in
// opName, which does the reverse.
std::optional<Op> opFromName(const QString& name)
{
    static const QList<QPair<QString, Op>> ops = {
        {"eq", Op::Eq},     {"neq", Op::Neq},     {"gt", Op::Gt},         {"gte", Op::Gte},
        {"lt", Op::Lt},     {"lte", Op::Lte},     {"like", Op::Like},     {"ilike", Op::Ilike},
        {"match", Op::Match}, {"imatch", Op::Imatch}, {"is", Op::Is},     {"isdistinct", Op::IsDistinct},
        {"in", Op::In},     {"cs", Op::Cs},       {"cd", Op::Cd},         {"ov", Op::Ov},
    };
    for (const auto& [n, op] : ops)
        if (n == name)
            return op;
    return std::nullopt;
}

// Reads `"..."` starting at text[pos] == '"'; backslash escapes the next char.
// Returns the unquoted text and moves pos past the closing quote.
std::optional<QString> readQuoted(const QString& text, qsizetype& pos)
{
    QString out;
    ++pos;
    while (pos < text.size()) {
        const QChar c = text.at(pos);
        if (c == u'\\') {
            // A backslash as the last character has nothing to escape, so the text counts as
            // unterminated. On failure pos has already moved; a caller that wants to go on must
            // pass a copy.
            if (pos + 1 >= text.size())
                return std::nullopt;
            out += text.at(pos + 1);
            pos += 2;
            continue;
        }
        if (c == u'"') {
            ++pos;
            return out;
        }
        out += c;
        ++pos;
    }
    return std::nullopt;
}

// Reads an `in` list starting at text[pos] == '(' and moves pos past its ')'.
// An element is a quoted value (backslash escapes) when a ',' or ')' follows
// the closing quote, otherwise the raw text up to the next ',' or ')'.
std::optional<QStringList> scanInList(const QString& text, qsizetype& pos)
{
    if (pos >= text.size() || text.at(pos) != u'(')
        return std::nullopt;
    ++pos;
    QStringList values;
    // "()" is a list with no elements, while "(,)" goes through the loop and gives two empty
    // strings.
    if (pos < text.size() && text.at(pos) == u')') {
        ++pos;
        return values;
    }
    for (;;) {
        std::optional<QString> value;
        if (pos < text.size() && text.at(pos) == u'"') {
            // Works on a copy so that pos stays at the opening quote if the quoted reading doesn't
            // fit. In "("a"b,c)" a "b" follows the closing quote, so the first element is reread
            // raw, quotes included, as "a"b.
            qsizetype after = pos;
            value = readQuoted(text, after);
            if (value && after < text.size() && (text.at(after) == u',' || text.at(after) == u')'))
                pos = after;
            else
                value.reset();
        }
        if (!value) {
            const qsizetype start = pos;
            while (pos < text.size() && text.at(pos) != u',' && text.at(pos) != u')')
                ++pos;
            value = text.mid(start, pos - start);
        }
        values << *value;
        // The text ran out before a ")", so the list is incomplete.
        if (pos >= text.size())
            return std::nullopt;
        if (text.at(pos) == u')') {
            ++pos;
            return values;
        }
        ++pos; // ','
    }
}

std::optional<QStringList> parseInList(const QString& list)
{
    qsizetype pos = 0;
    auto values = scanInList(list, pos);
    // The list must fill the whole operand: "(1,2)x" is refused.
    if (!values || pos != list.size())
        return std::nullopt;
    return values;
}

// The operand forms: in "[not.]op.value", with `value` already cut out.
Filter makeFilter(const QString& column, const QString& opText, bool negate, const QString& value,
                  const std::function<RestError(const QString&)>& fail)
{
    // The error comes from the caller's fail function, so the message names either the filter or
    // the whole logic tree the operand came from.
    Filter f;
    f.column = column;
    f.negate = negate;
    const auto op = opFromName(opText);
    if (!op)
        throw fail(QStringLiteral("unknown operator \"%1\"").arg(opText));
    f.op = *op;
    switch (f.op) {
    case Op::Is: {
        // Lowered before the comparison and stored that way, so "NULL" and "null" give the same
        // filter. Accepting just these five words means the stored value is one of them.
        const QString v = value.toLower();
        if (v != "null" && v != "not_null" && v != "true" && v != "false" && v != "unknown")
            throw fail("is accepts null, not_null, true, false or unknown");
        f.value = v;
        break;
    }
    case Op::In: {
        auto values = parseInList(value);
        if (!values)
            throw fail("in expects a list like (a,b,\"c\")");
        f.values = *values;
        break;
    }
    case Op::Like:
    case Op::Ilike:
        // An asterisk stands for the SQL wildcard: "jo*" becomes "jo%". Match and Imatch take the
        // default branch, where an asterisk keeps its regular expression meaning.
        f.value = QString(value).replace(u'*', u'%');
        break;
    default:
        f.value = value;
    }
    return f;
}

// Recursive descent over and/or trees: parseGroup reads the parentheses and parseCondition each
// member, calling parseGroup again for a nested group. It keeps a reference to the text, which
// must outlive the parser.
class LogicParser {
public:
    explicit LogicParser(const QString& text)
        : m_text(text)
    {
    }

    // Parses "(cond,cond,...)" and returns the children.
    std::vector<Condition> parseGroup()
    {
        // Recursion follows the nesting of the address, so it gets a bound of
        // its own rather than whatever the stack allows.
        if (++m_depth > kMaxLogicDepth)
            throw error(QStringLiteral("nested deeper than %1 levels").arg(kMaxLogicDepth));
        expect(u'(');
        std::vector<Condition> children;
        for (;;) {
            // A group has at least one child, since parseCondition fails on "()" for want of a
            // column name.
            children.push_back(parseCondition());
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            break;
        }
        expect(u')');
        // Counts nesting, not the number of groups, so sibling groups don't add up. It is skipped
        // when a child throws, which is harmless because the exception ends the parse.
        --m_depth;
        return children;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    RestError error(const QString& details) const { return parseError("logic tree", m_text, details); }

private:
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    void expect(QChar c)
    {
        // The reported position counts from 1, while m_pos counts from 0.
        if (peek() != c)
            throw error(QStringLiteral("expecting \"%1\" at position %2").arg(c).arg(m_pos + 1));
        ++m_pos;
    }

    QString readWord()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isNameChar(peek()))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    bool takePrefix(QLatin1String prefix)
    {
        if (m_text.mid(m_pos, prefix.size()) == prefix) {
            m_pos += prefix.size();
            return true;
        }
        return false;
    }

    Condition parseCondition()
    {
        // This "not." negates the whole condition, the one after the column only its operator.
        // Both are kept apart, in Condition and Filter, so "not.age.not.gt.5" sets both flags.
        const bool negate = takePrefix(QLatin1String("not."));
        const qsizetype save = m_pos;
        const QString word = readWord();
        // "and" and "or" open a group only when a parenthesis follows directly. Otherwise the
        // position is wound back and the word is read as a column, so "or.eq.1" filters a column
        // called "or".
        if ((word == "and" || word == "or") && peek() == u'(') {
            Condition c;
            c.kind = word == "and" ? Condition::Kind::And : Condition::Kind::Or;
            c.negate = negate;
            c.children = parseGroup();
            return c;
        }
        m_pos = save;
        const QString column = readWord().trimmed();
        if (!isPlainName(column))
            throw error("expecting a column name");
        expect(u'.');
        bool opNegate = takePrefix(QLatin1String("not."));
        const QString opText = readWord();
        expect(u'.');
        // For "age.not.in.(1,2)" the column is "age", opNegate is true, opText is "in" and the
        // value is "(1,2)", parentheses included.
        const QString value = readValue(opText);
        auto fail = [this](const QString& d) { return error(d); };
        Condition c;
        c.kind = Condition::Kind::Leaf;
        c.negate = negate;
        c.filter = makeFilter(column, opText, opNegate, value, fail);
        return c;
    }

    // A value ends at ',' or ')' unless quoted, braced or (for `in`) parenthesised.
    QString readValue(const QString& opText)
    {
        // The quotes are removed here, so a value may contain commas and parentheses. Text after
        // the closing quote makes parseGroup fail, as it expects a comma or ")".
        if (peek() == u'"') {
            auto quoted = readQuoted(m_text, m_pos);
            if (!quoted)
                throw error("unterminated quoted value");
            return *quoted;
        }
        if (opText == "in" && peek() == u'(') {
            const qsizetype start = m_pos;
            // The scan only finds where the list ends, so that its commas and ")" don't end the
            // condition. The raw text is returned because makeFilter splits it again.
            if (!scanInList(m_text, m_pos))
                throw error("in expects a list like (a,b,\"c\")");
            return m_text.mid(start, m_pos - start);
        }
        if (peek() == u'{') {
            const qsizetype start = m_pos;
            int depth = 0;
            while (!atEnd()) {
                const QChar c = peek();
                // A quoted element is skipped as a whole, so braces inside it don't change the
                // depth. Its quotes stay in the returned text, which is cut from the source
                // unchanged.
                if (c == u'"') {
                    if (!readQuoted(m_text, m_pos))
                        throw error("unterminated quoted value");
                    continue;
                }
                ++m_pos;
                if (c == u'{')
                    ++depth;
                else if (c == u'}' && --depth == 0)
                    break;
            }
            if (depth != 0)
                throw error("unterminated array literal");
            return m_text.mid(start, m_pos - start);
        }
        const qsizetype start = m_pos;
        while (!atEnd() && peek() != u',' && peek() != u')')
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

std::optional<qint64> parseCount(const QString& text, const char* what)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Requiring a digit first also refuses "-0", which converts to 0 and would pass the range
    // check. A bad count throws; it does not come back as an empty optional.
    if (!ok || n < 0 || text.isEmpty() || !text.at(0).isDigit())
        throw RestError(400, "PGRST100", QStringLiteral("failed to parse %1 parameter (%2)").arg(what, text));
    return n;
}

} // namespace

QString opName(Op op)
{
    // There is no default case, so compilers that check enum switches can point out a missing
    // operator. The empty string below is left for values outside the enumeration.
    switch (op) {
    case Op::Eq: return "eq";
    case Op::Neq: return "neq";
    case Op::Gt: return "gt";
    case Op::Gte: return "gte";
    case Op::Lt: return "lt";
    case Op::Lte: return "lte";
    case Op::Like: return "like";
    case Op::Ilike: return "ilike";
    case Op::Match: return "match";
    case Op::Imatch: return "imatch";
    case Op::Is: return "is";
    case Op::IsDistinct: return "isdistinct";
    case Op::In: return "in";
    case Op::Cs: return "cs";
    case Op::Cd: return "cd";
    case Op::Ov: return "ov";
    }
    return {};
}

QList<QPair<QString, QString>> splitQuery(const QByteArray& rawQuery)
{
    QList<QPair<QString, QString>> out;
    for (const QByteArray& part : rawQuery.split('&')) {
        if (part.isEmpty())
            continue;
        QByteArray p = part;
        // Must come before percent-decoding: a "+" means a blank, but "%2B" has to survive as a
        // real plus sign.
        p.replace('+', ' ');
        // Splitting at the first "=" before decoding keeps later ones in the value: "a=eq.x=y"
        // gives "a" and "eq.x=y". A part without "=" becomes a key with an empty value.
        const qsizetype eq = p.indexOf('=');
        const QByteArray key = eq < 0 ? p : p.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : p.mid(eq + 1);
        out.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return out;
}

std::vector<SelectItem> parseSelect(const QString& text)
{
    // "select=" therefore means the same as "select=*".
    if (text.trimmed().isEmpty()) {
        SelectItem star;
        star.kind = SelectItem::Kind::Star;
        return {star};
    }
    return SelectParser(text).parseAll();
}

Condition parseFilter(const QString& column, const QString& expression)
{
    auto fail = [&](const QString& d) { return parseError("filter", expression, d); };
    // Unlike a select list, a filter key may not be quoted.
    if (!isPlainName(column))
        throw fail("invalid column name");
    QString rest = expression;
    bool negate = false;
    if (rest.startsWith(QLatin1String("not."))) {
        negate = true;
        rest = rest.mid(4);
    }
    // Only the first dot separates, so "not.eq.1.5" gives a negated "eq" with the value "1.5". The
    // value runs to the end of the text and, outside an "in" list, quotes in it stay part of it.
    const qsizetype dot = rest.indexOf(u'.');
    if (dot < 0)
        throw fail("expecting operator.value");
    Condition c;
    c.kind = Condition::Kind::Leaf;
    c.filter = makeFilter(column, rest.left(dot), negate, rest.mid(dot + 1), fail);
    return c;
}

Condition parseLogicTree(const QString& key, const QString& value)
{
    Condition c;
    QString k = key;
    if (k.startsWith(QLatin1String("not."))) {
        c.negate = true;
        k = k.mid(4);
    }
    // Whatever is not "and" becomes an or, so callers must pass only the four keys named in the
    // header.
    c.kind = k == "and" ? Condition::Kind::And : Condition::Kind::Or;
    LogicParser parser(value);
    c.children = parser.parseGroup();
    // parseGroup stops after its own closing parenthesis; this check refuses text such as
    // "(a.eq.1)b".
    if (!parser.atEnd())
        throw parser.error("unexpected text after the closing parenthesis");
    return c;
}

std::vector<OrderTerm> parseOrder(const QString& text)
{
    std::vector<OrderTerm> terms;
    for (const QString& part : text.split(u',')) {
        const QStringList bits = part.trimmed().split(u'.');
        OrderTerm term;
        term.column = bits.value(0).trimmed();
        // Empty text splits into one empty part, so "order=" is refused, as is a trailing comma.
        if (!isPlainName(term.column) || bits.size() > 3)
            throw parseError("order", text, "expecting column[.asc|.desc][.nullsfirst|.nullslast]");
        bool seenDirection = false;
        for (qsizetype i = 1; i < bits.size(); ++i) {
            const QString& b = bits.at(i);
            // The direction must come directly after the column: "a.desc.nullslast" is accepted,
            // "a.nullslast.desc" is not.
            if ((b == "asc" || b == "desc") && !seenDirection && i == 1) {
                term.descending = b == "desc";
                seenDirection = true;
            } else if ((b == "nullsfirst" || b == "nullslast") && !term.nullsFirst) {
                term.nullsFirst = b == "nullsfirst";
            } else {
                throw parseError("order", text, QStringLiteral("unexpected \"%1\"").arg(b));
            }
        }
        terms.push_back(term);
    }
    return terms;
}

QStringList parseColumnList(const QString& text, const char* what)
{
    QStringList out;
    for (const QString& part : text.split(u',')) {
        QString name = part.trimmed();
        // The length test keeps a lone double quote from counting as both the opening and the
        // closing one.
        const bool quoted = name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"');
        if (quoted)
            name = name.mid(1, name.size() - 2);
        // The text was split at commas first, so a quoted name can't contain one: the halves of
        // "a,b" in quotes each hold a stray quote and are refused.
        if (quoted ? name.isEmpty() || name.contains(u'"') : !isPlainName(name))
            throw parseError(what, text, "expecting a comma-separated list of column names");
        out << name;
    }
    return out;
}

ParsedQuery parseQuery(const QByteArray& rawQuery, bool filtersAreArguments)
{
    ParsedQuery q;
    for (const auto& [key, value] : splitQuery(rawQuery)) {
        // PostgreSQL text can't hold a zero character, so it is refused here, after decoding has
        // turned "%00" into one and before any parser sees it.
        if (key.contains(QChar(0)) || value.contains(QChar(0)))
            throw RestError(400, "22021", "invalid byte sequence for encoding \"UTF8\": 0x00");
        // Reserved keys are tested first, so a column or argument called "limit" or "order" can't
        // be addressed by its plain key. If such a key is repeated, the last one wins, whereas
        // filters and logic trees add up in where.
        if (key == "select") {
            q.select = parseSelect(value);
        } else if (key == "order") {
            q.order = parseOrder(value);
        } else if (key == "limit") {
            q.limit = parseCount(value, "limit");
        } else if (key == "offset") {
            q.offset = parseCount(value, "offset");
        } else if (key == "columns") {
            q.columns = parseColumnList(value, "columns");
        } else if (key == "on_conflict") {
            q.onConflict = parseColumnList(value, "on_conflict");
        } else if (key == "apikey") {
            // The gateway's key; never a filter.
        } else if (key == "or" || key == "and" || key == "not.or" || key == "not.and") {
            // Comes before the arguments branch, so these four keys are parsed as logic trees even
            // in a procedure call.
            q.where.push_back(parseLogicTree(key, value));
        } else if (filtersAreArguments) {
            // Kept as decoded text in request order, repeats included, with no operator syntax
            // applied.
            q.arguments.append({key, value});
        } else if (key.contains(u'.')) {
            throw RestError(400, "PGRST108",
                            QStringLiteral("Filters on embedded resources are not supported ('%1')").arg(key));
        } else {
            q.where.push_back(parseFilter(key, value));
        }
    }
    return q;
}

} // namespace localbase::rest
