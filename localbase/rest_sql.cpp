/*
 * Composes PostgreSQL text for table reads, table writes and function calls, and throws RestError
 * when a request does not fit the schema. A builder method opens one Ctx and passes it through the
 * helpers, so that placeholder numbers in the text and values in the parameter list stay in step.
 * planSelect turns the select list into expressions, whereSql and orderSql add filters and
 * sorting, and bodyExpression folds the rows into JSON. Writes go through finishWrite, which wraps
 * the modifying statement in a CTE and runs the same select plan over the returned rows. That
 * works because the target table is aliased by its own name throughout. For functions,
 * resolveFunction picks the overload that call then invokes by argument name.
 */
#include "rest_sql.h"

#include <algorithm>
#include <map>
#include <set>

namespace localbase::rest {

namespace {

// Holds the quoted schema with its trailing dot, so a quoted table or function name is appended
// directly.
const QString kPublic = QStringLiteral("\"public\".");

// State of one statement under construction. All fragments of a statement must share one Ctx,
// because a placeholder's number is a position in `params` and the alias counter keeps embed
// aliases distinct.
struct Ctx {
    QStringList params;
    int aliases = 0;

    QString bind(const QString& value)
    {
        // The value is appended before the size is read, so the first one gets $1. Numbers follow
        // the order of bind calls, not the order in which the fragments appear in the final text.
        params << value;
        return QStringLiteral("$%1").arg(params.size());
    }
    QString newAlias() { return QStringLiteral("_pgrst_e%1").arg(++aliases); }
};

RestError unknownColumn(const Table& t, const QString& name)
{
    return RestError(400, "42703", QStringLiteral("column %1.%2 does not exist").arg(t.name, name));
}

const Column& requireColumn(const Table& t, const QString& name)
{
    const Column* c = t.column(name);
    if (!c)
        throw unknownColumn(t, name);
    return *c;
}

QString qualified(const QString& alias, const QString& column) { return quoteIdent(alias) + u'.' + quoteIdent(column); }

// Casts offered in select lists; anything else is refused rather than
// handed to the database as a type name.
QString castType(const QString& requested)
{
    static const std::map<QString, QString> types = {
        {"text", "text"},         {"varchar", "varchar"},     {"int", "integer"},
        {"int4", "integer"},      {"integer", "integer"},     {"int2", "smallint"},
        {"smallint", "smallint"}, {"int8", "bigint"},         {"bigint", "bigint"},
        {"numeric", "numeric"},   {"float4", "real"},         {"real", "real"},
        {"float8", "double precision"}, {"double precision", "double precision"},
        {"bool", "boolean"},      {"boolean", "boolean"},     {"uuid", "uuid"},
        {"json", "json"},         {"jsonb", "jsonb"},         {"date", "date"},
        {"timestamp", "timestamp"}, {"timestamptz", "timestamptz"}, {"time", "time"},
    };
    const auto it = types.find(requested.toLower());
    if (it == types.end())
        throw RestError(400, "42704", QStringLiteral("type \"%1\" does not exist").arg(requested));
    // Returns the map's own spelling, so the request's text never becomes a type name in the SQL:
    // "INT4" is lowercased, found, and comes back as "integer".
    return it->second;
}

void checkAlias(const QString& key)
{
    // The generated SQL uses these names itself. An output column called _pgrst_t, for instance,
    // would make json_agg(_pgrst_t) pick up that column instead of the whole row.
    if (key.startsWith(QLatin1String("_pgrst")))
        throw RestError(400, "PGRST100", QStringLiteral("failed to parse select parameter (%1)").arg(key),
                        QStringLiteral("names starting with _pgrst are reserved"));
}

// How an embedded resource joins its parent.
struct Relationship {
    const ForeignKey* fk = nullptr;
    bool toOne = false;       // the parent holds the foreign key (or a one-to-one reverse)
    // Decides the direction of the join. It is separate from toOne because a one-to-one reverse
    // embed yields a single object although the child holds the key.
    bool parentHoldsKey = false;
    QString target;
};

// Collects the foreign keys that link the two names in either direction and insists on exactly
// one. With orders.customer_id referencing customers, embedding "customers" or "customer_id" in
// orders is to-one, while embedding "orders" in customers is to-many unless customer_id is unique.
Relationship resolveRelationship(const SchemaCache& schema, const Table& origin, const SelectItem& item)
{
    QStringList hints;
    // These two words choose the kind of join and name no key, so they must not take part in the
    // matching below; planSelect looks for "inner" itself.
    for (const QString& h : item.hints)
        if (h != "inner" && h != "left")
            hints << h;
    std::vector<Relationship> found;
    for (const ForeignKey& fk : schema.foreignKeys()) {
        // Every remaining hint must fit the key, either as its constraint name or as its column on
        // one of the two sides. A key of several columns can be hinted by constraint name only.
        const bool hintOk = hints.isEmpty()
            || std::all_of(hints.begin(), hints.end(), [&](const QString& h) {
                   return h == fk.name || (fk.columns.size() == 1 && fk.columns.first() == h)
                       || (fk.refColumns.size() == 1 && fk.refColumns.first() == h);
               });
        if (!hintOk)
            continue;
        // Both directions are tested independently. For a table that references itself, embedding
        // by table name therefore matches twice and ends in the 300 answer, whereas the key's
        // column name matches this direction alone.
        if (fk.table == origin.name
            && (item.name == fk.refTable || item.name == fk.name
                || (fk.columns.size() == 1 && item.name == fk.columns.first()))) {
            found.push_back({&fk, true, true, fk.refTable});
        }
        if (fk.refTable == origin.name && (item.name == fk.table || item.name == fk.name)) {
            bool oneToOne = false;
            // If the key's columns are also a unique key of the child, a parent has at most one
            // child row. Both lists are sorted so that (b, a) equals (a, b); `key` is a copy
            // because sorting changes it.
            if (const Table* t = schema.table(fk.table)) {
                QStringList sorted = fk.columns;
                sorted.sort();
                for (QStringList key : t->uniqueKeys) {
                    key.sort();
                    oneToOne = oneToOne || key == sorted;
                }
            }
            found.push_back({&fk, oneToOne, false, fk.table});
        }
    }
    if (found.empty())
        throw RestError(400, "PGRST200",
                        QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                            .arg(origin.name, item.name),
                        QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the schema "
                                "'public', but no matches were found.")
                            .arg(origin.name, item.name));
    if (found.size() > 1)
        throw RestError(300, "PGRST201",
                        QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'")
                            .arg(origin.name, item.name),
                        std::nullopt,
                        QStringLiteral("Try changing '%1' to one of the foreign key names, e.g. '%1!%2'")
                            .arg(item.name, found.front().fk->name));
    return found.front();
}

// Join condition between the parent alias and the embedded alias.
QString joinCondition(const Relationship& rel, const QString& parentAlias, const QString& childAlias)
{
    QStringList parts;
    // Columns pair up by position, so a key of two columns gives two equalities joined with AND.
    // For orders embedding customers the result is "_pgrst_e1"."id" = "orders"."customer_id".
    for (qsizetype i = 0; i < rel.fk->columns.size(); ++i) {
        if (rel.parentHoldsKey)
            parts << qualified(childAlias, rel.fk->refColumns.at(i)) + " = " + qualified(parentAlias, rel.fk->columns.at(i));
        else
            parts << qualified(childAlias, rel.fk->columns.at(i)) + " = " + qualified(parentAlias, rel.fk->refColumns.at(i));
    }
    return parts.join(" AND ");
}

// What a select list needs from its surroundings. select() uses the expressions and adds
// innerConditions to its WHERE; finishWrite uses parentColumns and allColumns to decide what
// RETURNING must supply. The set drops columns that are asked for twice.
struct SelectPlan {
    QStringList expressions;
    std::set<QString> parentColumns; // columns of the parent the list reads
    bool allColumns = false;
    QStringList innerConditions; // EXISTS conditions of !inner embeds
};

void plainItems(const Table& t, const QString& alias, const std::vector<SelectItem>& items, SelectPlan& plan)
{
    for (const SelectItem& item : items) {
        if (item.kind == SelectItem::Kind::Star) {
            plan.expressions << quoteIdent(alias) + ".*";
            plan.allColumns = true;
            continue;
        }
        const Column& col = requireColumn(t, item.name);
        const QString key = item.alias.isEmpty() ? item.name : item.alias;
        checkAlias(key);
        QString expr = qualified(alias, col.name);
        if (!item.cast.isEmpty())
            expr = QStringLiteral("CAST(%1 AS %2)").arg(expr, castType(item.cast));
        // The output name is spelled out even without an alias, because it becomes the JSON key
        // and a CAST would not reliably keep the column's name.
        plan.expressions << expr + " AS " + quoteIdent(key);
        plan.parentColumns.insert(col.name);
    }
}

// Builds the output expressions in the caller's order, turning an embed into a correlated subquery
// on the parent alias. An absent select list means all columns. It binds no values, so placeholder
// numbering is left untouched.
SelectPlan planSelect(const SchemaCache& schema, const Table& t, const QString& alias,
                      const std::optional<std::vector<SelectItem>>& select, Ctx& ctx)
{
    SelectPlan plan;
    if (!select) {
        plan.expressions << quoteIdent(alias) + ".*";
        plan.allColumns = true;
        return plan;
    }
    std::vector<SelectItem> plain;
    for (const SelectItem& item : *select) {
        if (item.kind != SelectItem::Kind::Embed) {
            plain.push_back(item);
            continue;
        }
        // Keep the caller's order: flush plain items seen so far.
        plainItems(t, alias, plain, plan);
        plain.clear();

        const Relationship rel = resolveRelationship(schema, t, item);
        const Table* target = schema.table(rel.target);
        if (!target)
            throw RestError(404, "PGRST205", QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(rel.target));
        // A fresh alias per embed keeps parent and child apart when a table embeds itself.
        const QString childAlias = ctx.newAlias();
        const QString join = joinCondition(rel, alias, childAlias);
        // The subquery reads the join columns from the parent even if the caller did not select
        // them. On writes the parent is the RETURNING result, so they have to be listed there too.
        for (const QString& c : rel.parentHoldsKey ? rel.fk->columns : rel.fk->refColumns)
            plan.parentColumns.insert(c);
        // Drops parent rows without a match. EXISTS tests for a match without multiplying parent
        // rows, as a plain join to several children would.
        if (item.hints.contains("inner"))
            plan.innerConditions << QStringLiteral("EXISTS (SELECT 1 FROM %1%2 AS %3 WHERE %4)")
                                        .arg(kPublic, quoteIdent(target->name), quoteIdent(childAlias), join);
        if (item.children.empty())
            continue; // used for filtering only
        SelectPlan child;
        plainItems(*target, childAlias, item.children, child);
        for (const SelectItem& c : item.children)
            if (c.kind == SelectItem::Kind::Embed)
                throw RestError(400, "PGRST100", "only one level of embedding is supported");
        const QString key = item.alias.isEmpty() ? item.name : item.alias;
        checkAlias(key);
        const QString inner = QStringLiteral("SELECT %1 FROM %2%3 AS %4 WHERE %5")
                                  .arg(child.expressions.join(", "), kPublic, quoteIdent(target->name),
                                       quoteIdent(childAlias), join);
        QString expr;
        // With no matching child, the to-one subquery yields null. json_agg over no rows is NULL
        // as well, so the to-many form turns that into an empty array.
        if (rel.toOne)
            expr = QStringLiteral("(SELECT row_to_json(_pgrst_one) FROM (%1 LIMIT 1) AS _pgrst_one)").arg(inner);
        else
            expr = QStringLiteral("(SELECT coalesce(json_agg(_pgrst_many), '[]'::json) FROM (%1) AS _pgrst_many)").arg(inner);
        plan.expressions << expr + " AS " + quoteIdent(key);
    }
    // Flushes the plain items that follow the last embed.
    plainItems(t, alias, plain, plan);
    // Reached, for example, when the list holds nothing but embeds without children, which filter
    // but add no output.
    if (plan.expressions.isEmpty())
        throw RestError(400, "PGRST100", "failed to parse select parameter", QStringLiteral("nothing to select"));
    return plan;
}

QString comparison(Op op)
{
    switch (op) {
    case Op::Eq: return "=";
    case Op::Neq: return "<>";
    case Op::Gt: return ">";
    case Op::Gte: return ">=";
    case Op::Lt: return "<";
    case Op::Lte: return "<=";
    case Op::Cs: return "@>";
    case Op::Cd: return "<@";
    case Op::Ov: return "&&";
    // leafSql asks only for the operators listed above; the others have their own SQL forms there.
    default: return {};
    }
}

// Renders one filter. The column must exist in the table, the operator is fixed text, and values
// are bound, except for the keywords of `is`, which come from a fixed table.
QString leafSql(const Filter& f, const Table& t, const QString& alias, Ctx& ctx)
{
    const Column& col = requireColumn(t, f.column);
    const QString target = qualified(alias, col.name);
    // The pattern operators work on text, so a column of another type is cast first; a text column
    // is used as it stands.
    const QString asText = col.isText ? target : QStringLiteral("CAST(%1 AS text)").arg(target);
    QString sql;
    switch (f.op) {
    case Op::Eq:
    case Op::Neq:
    case Op::Gt:
    case Op::Gte:
    case Op::Lt:
    case Op::Lte:
    case Op::Cs:
    case Op::Cd:
    case Op::Ov:
        // Parameters are held as strings, so the cast makes the comparison follow the column's
        // type: on an integer column, 10 > CAST($1 AS integer) holds for "9", although "10" sorts
        // before "9" as text.
        sql = QStringLiteral("%1 %2 CAST(%3 AS %4)").arg(target, comparison(f.op), ctx.bind(f.value), col.type);
        break;
    case Op::Like:
        sql = QStringLiteral("%1 LIKE CAST(%2 AS text)").arg(asText, ctx.bind(f.value));
        break;
    case Op::Ilike:
        sql = QStringLiteral("%1 ILIKE CAST(%2 AS text)").arg(asText, ctx.bind(f.value));
        break;
    case Op::Match:
        sql = QStringLiteral("%1 ~ CAST(%2 AS text)").arg(asText, ctx.bind(f.value));
        break;
    case Op::Imatch:
        sql = QStringLiteral("%1 ~* CAST(%2 AS text)").arg(asText, ctx.bind(f.value));
        break;
    case Op::Is: {
        static const std::map<QString, QString> forms = {
            {"null", "IS NULL"}, {"not_null", "IS NOT NULL"}, {"true", "IS TRUE"},
            {"false", "IS FALSE"}, {"unknown", "IS UNKNOWN"},
        };
        // IS takes a keyword, which cannot be a parameter. The value must be one of the five keys
        // above, since at() throws std::out_of_range for any other.
        sql = target + u' ' + forms.at(f.value);
        break;
    }
    case Op::IsDistinct:
        // Unlike <>, this treats null as an ordinary value: a null column counts as distinct from
        // 5, where <> would give null and drop the row.
        sql = QStringLiteral("%1 IS DISTINCT FROM CAST(%2 AS %3)").arg(target, ctx.bind(f.value), col.type);
        break;
    case Op::In: {
        // PostgreSQL rejects an empty IN list. The constant false matches no row, and its negation
        // matches every row.
        if (f.values.isEmpty()) {
            sql = "false";
            break;
        }
        QStringList items;
        for (const QString& v : f.values)
            items << QStringLiteral("CAST(%1 AS %2)").arg(ctx.bind(v), col.type);
        sql = QStringLiteral("%1 IN (%2)").arg(target, items.join(", "));
        break;
    }
    }
    // Negation keeps SQL's null logic: for a null column both `= 5` and its NOT are null, so
    // neither filter returns the row.
    return f.negate ? QStringLiteral("NOT (%1)").arg(sql) : sql;
}

QString conditionSql(const Condition& c, const Table& t, const QString& alias, Ctx& ctx)
{
    QString sql;
    if (c.kind == Condition::Kind::Leaf) {
        sql = leafSql(c.filter, t, alias, ctx);
    } else {
        QStringList parts;
        for (const Condition& child : c.children)
            parts << conditionSql(child, t, alias, ctx);
        // The parentheses keep a group whole inside its parent. Without them, a AND (b OR c) would
        // be read as (a AND b) OR c.
        sql = u'(' + parts.join(c.kind == Condition::Kind::And ? " AND " : " OR ") + u')';
    }
    // A leaf needs no parentheses here, because NOT binds more loosely than the comparison
    // operators. A leaf negated both here and in its filter ends up with two NOTs, which cancel
    // out.
    return c.negate ? QStringLiteral("NOT %1").arg(sql) : sql;
}

QString whereSql(const ParsedQuery& q, const Table& t, const QString& alias, Ctx& ctx, const QStringList& extra = {})
{
    QStringList parts;
    for (const Condition& c : q.where)
        parts << conditionSql(c, t, alias, ctx);
    parts << extra;
    // The result carries its own leading space, or is empty, so callers append it directly to the
    // preceding text.
    return parts.isEmpty() ? QString() : " WHERE " + parts.join(" AND ");
}

QString orderSql(const ParsedQuery& q, const Table& t, const QString& alias)
{
    if (q.order.empty())
        return {};
    QStringList parts;
    for (const OrderTerm& o : q.order) {
        QString term = qualified(alias, requireColumn(t, o.column).name) + (o.descending ? " DESC" : " ASC");
        // Without an explicit choice PostgreSQL's default applies: nulls come last in ascending
        // order and first in descending order.
        if (o.nullsFirst)
            term += *o.nullsFirst ? " NULLS FIRST" : " NULLS LAST";
        parts << term;
    }
    return " ORDER BY " + parts.join(", ");
}

QString bodyExpression(const QString& rowAlias, bool single)
{
    // The single form takes element 0 of the aggregate and is NULL when there are no rows. With
    // several rows it shows just the first, while the count(*) beside it still reports them all,
    // so the caller can tell the difference.
    return single ? QStringLiteral("(json_agg(%1) -> 0)::text").arg(rowAlias)
                  : QStringLiteral("coalesce(json_agg(%1), '[]'::json)::text").arg(rowAlias);
}

void rejectPaging(const ParsedQuery& q)
{
    if (q.limit || q.offset || !q.order.empty())
        throw RestError(400, "PGRST100", "limit, offset and order are not supported on writes");
}

// RETURNING list and outer query shared by the three writes.
QString finishWrite(const SchemaCache& schema, const Table& t, const QString& modifying, const ParsedQuery& q,
                    const WriteOptions& options, Ctx& ctx)
{
    // Must equal the alias used in the modifying statement, because the RETURNING columns are
    // qualified with it.
    const QString alias = t.name;
    // RETURNING 1 emits one row per written row, which is enough for the count when no body is
    // wanted.
    if (!options.representation)
        return QStringLiteral("WITH _pgrst_src AS (%1 RETURNING 1) SELECT NULL::text, count(*), NULL::bigint FROM _pgrst_src")
            .arg(modifying);
    const SelectPlan plan = planSelect(schema, t, alias, q.select, ctx);
    QString returning;
    if (plan.allColumns) {
        // Qualified rather than a bare star, since on an update the star would also return the
        // columns of the joined _pgrst_b row.
        returning = quoteIdent(alias) + ".*";
    } else {
        QStringList cols;
        for (const QString& c : plan.parentColumns)
            cols << qualified(alias, c);
        returning = cols.isEmpty() ? QStringLiteral("1") : cols.join(", ");
    }
    // The CTE is given the table's name as alias, so expressions planned against the table, such
    // as "orders"."id", resolve to the returned rows instead.
    return QStringLiteral("WITH _pgrst_src AS (%1 RETURNING %2) SELECT %3, count(*), NULL::bigint FROM "
                   "(SELECT %4 FROM _pgrst_src AS %5) AS _pgrst_t")
        .arg(modifying, returning, bodyExpression("_pgrst_t", options.single), plan.expressions.join(", "),
             quoteIdent(alias));
}

// Column names a write body sets: the `columns` parameter, or the keys of the
// (first) object, which every object must share.
QStringList bodyColumns(const Table& t, const ParsedQuery& q, const nlohmann::json& rows)
{
    QStringList cols;
    // An explicit list replaces the key comparison below. Body keys outside it are ignored, and a
    // listed column that an object lacks is written as null.
    if (q.columns) {
        for (const QString& c : *q.columns) {
            if (!t.column(c))
                throw RestError(400, "PGRST204",
                                QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(c, t.name));
            cols << c;
        }
        return cols;
    }
    // Guards rows.front(), which must not be called on an empty array.
    if (rows.empty())
        return cols;
    // Sets make key order irrelevant: {"b":1,"a":2} and {"a":3,"b":4} agree, and the columns come
    // out as a, b. An object with a missing key is refused because that column would otherwise be
    // written as null.
    std::set<std::string> first;
    for (const auto& [k, v] : rows.front().items())
        first.insert(k);
    for (const auto& row : rows) {
        std::set<std::string> keys;
        for (const auto& [k, v] : row.items())
            keys.insert(k);
        if (keys != first)
            throw RestError(400, "PGRST102", "All object keys must match");
    }
    for (const std::string& k : first) {
        const QString name = QString::fromStdString(k);
        if (!t.column(name))
            throw RestError(400, "PGRST204",
                            QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(name, t.name));
        cols << name;
    }
    return cols;
}

} // namespace

Statement SqlBuilder::select(const Table& t, const ParsedQuery& q, bool single, bool countExact) const
{
    Ctx ctx;
    const QString alias = t.name;
    const SelectPlan plan = planSelect(m_schema, t, alias, q.select, ctx);
    // Built once but possibly used twice, in the page and in the total. Both copies can refer to
    // the same $n, so nothing is bound again.
    const QString where = whereSql(q, t, alias, ctx, plan.innerConditions);
    // Caps the page: no limit gives 1000, a limit of 20 stays 20, and 5000 becomes 1000.
    const qint64 limit = std::min(q.limit.value_or(kMaxRows), kMaxRows);
    QString paging = QStringLiteral(" LIMIT %1").arg(limit);
    if (q.offset)
        paging += QStringLiteral(" OFFSET %1").arg(*q.offset);
    const QString from = kPublic + quoteIdent(t.name) + " AS " + quoteIdent(alias);
    // Applies the filters but not the paging. If 250 rows match and the limit is 100, the row
    // count is 100 and the total is 250.
    const QString total = countExact ? QStringLiteral("(SELECT count(*) FROM %1%2)").arg(from, where) : QStringLiteral("NULL::bigint");
    Statement s;
    // Paging and ordering sit in the inner query, so the outer aggregates see just the requested
    // page and fold it into one row, even when it is empty.
    s.sql = QStringLiteral("SELECT %1, count(*), %2 FROM (SELECT %3 FROM %4%5%6%7) AS _pgrst_t")
                .arg(bodyExpression("_pgrst_t", single), total, plan.expressions.join(", "), from, where,
                     orderSql(q, t, alias), paging);
    s.params = ctx.params;
    return s;
}

Statement SqlBuilder::insert(const Table& t, const ParsedQuery& q, const nlohmann::json& body,
                             const WriteOptions& options) const
{
    if (!t.insertable)
        throw RestError(405, "PGRST205", QStringLiteral("Cannot insert into '%1'").arg(t.name));
    // A lone object becomes an array of one, so both body shapes follow the same path.
    nlohmann::json rows = body.is_array() ? body : nlohmann::json::array({body});
    for (const auto& r : rows)
        if (!r.is_object())
            throw RestError(400, "PGRST102", "Empty or invalid json");
    const QStringList cols = bodyColumns(t, q, rows);
    Ctx ctx;
    // The whole body travels as one parameter; json_populate_recordset converts its fields to the
    // table's column types.
    const QString payload = ctx.bind(QString::fromStdString(rows.dump()));
    QStringList quoted;
    for (const QString& c : cols)
        quoted << quoteIdent(c);
    const QString target = kPublic + quoteIdent(t.name);
    // Columns the body does not name are left out of both lists, so the table's defaults apply to
    // them. The arguments are filled in by one arg() call, so a percent sign inside a name is not
    // taken for another marker.
    QString modifying = QStringLiteral("INSERT INTO %1 AS %2 %3 SELECT %4 FROM json_populate_recordset(NULL::%1, CAST(%5 AS json)) AS _pgrst_r")
                            .arg(target, quoteIdent(t.name), cols.isEmpty() ? QString() : u'(' + quoted.join(", ") + u')',
                                 quoted.join(", "), payload);
    if (options.upsert != WriteOptions::Upsert::None) {
        QStringList conflict;
        // Without on_conflict the primary key decides what counts as a duplicate; a table that has
        // neither is refused below.
        for (const QString& c : q.onConflict.value_or(t.primaryKey))
            conflict << quoteIdent(requireColumn(t, c).name);
        if (conflict.isEmpty())
            throw RestError(400, "PGRST100", QStringLiteral("'%1' has no primary key; name on_conflict columns").arg(t.name));
        QStringList sets;
        for (const QString& c : cols)
            sets << quoteIdent(c) + " = EXCLUDED." + quoteIdent(c);
        modifying += " ON CONFLICT (" + conflict.join(", ") + ")";
        // With no columns to set, DO UPDATE would be incomplete, so that case also becomes DO
        // NOTHING. Rows skipped this way are not returned by RETURNING and so are missing from the
        // count.
        modifying += options.upsert == WriteOptions::Upsert::Ignore || sets.isEmpty()
            ? QStringLiteral(" DO NOTHING")
            : " DO UPDATE SET " + sets.join(", ");
    }
    Statement s;
    s.sql = finishWrite(m_schema, t, modifying, q, options, ctx);
    s.params = ctx.params;
    return s;
}

Statement SqlBuilder::update(const Table& t, const ParsedQuery& q, const nlohmann::json& body,
                             const WriteOptions& options) const
{
    if (!body.is_object())
        throw RestError(400, "PGRST102", "Empty or invalid json");
    rejectPaging(q);
    // Without a filter the statement would change every row of the table.
    if (q.where.empty())
        throw RestError(400, "21000", "UPDATE requires a WHERE clause");
    // Wrapped in an array because bodyColumns expects a list of rows.
    const QStringList cols = bodyColumns(t, q, nlohmann::json::array({body}));
    const QString alias = t.name;
    Statement s;
    if (cols.isEmpty()) {
        // Nothing to change: the filters are still checked, and the answer is
        // that of an update that matched no row.
        Ctx unused;
        // Called for its checks alone: an unknown column still throws. The text and its bound
        // values are both dropped, as the fixed statement below has no placeholders and s.params
        // must stay empty to match.
        whereSql(q, t, alias, unused);
        s.sql = QStringLiteral("SELECT %1, 0::bigint, NULL::bigint")
                    .arg(options.representation && !options.single ? "'[]'::text" : "NULL::text");
        return s;
    }
    Ctx ctx;
    // Bound before the filters, so the body is $1 and the first filter value is $2.
    const QString payload = ctx.bind(QString::fromStdString(body.dump()));
    const QString where = whereSql(q, t, alias, ctx);
    QStringList sets;
    for (const QString& c : cols)
        sets << quoteIdent(c) + " = _pgrst_b." + quoteIdent(c);
    const QString target = kPublic + quoteIdent(t.name);
    // _pgrst_b is a single row that holds the new values in the column types. Its columns share
    // their names with the target's, so the filters must be qualified with the table alias to stay
    // unambiguous.
    const QString modifying =
        QStringLiteral("UPDATE %1 AS %2 SET %3 FROM (SELECT * FROM json_populate_record(NULL::%1, CAST(%4 AS json))) AS _pgrst_b%5")
            .arg(target, quoteIdent(alias), sets.join(", "), payload, where);
    s.sql = finishWrite(m_schema, t, modifying, q, options, ctx);
    s.params = ctx.params;
    return s;
}

Statement SqlBuilder::remove(const Table& t, const ParsedQuery& q, const WriteOptions& options) const
{
    rejectPaging(q);
    // As with updates, a missing filter would reach every row.
    if (q.where.empty())
        throw RestError(400, "21000", "DELETE requires a WHERE clause");
    Ctx ctx;
    const QString alias = t.name;
    const QString where = whereSql(q, t, alias, ctx);
    const QString modifying =
        QStringLiteral("DELETE FROM %1%2 AS %3%4").arg(kPublic, quoteIdent(t.name), quoteIdent(alias), where);
    Statement s;
    s.sql = finishWrite(m_schema, t, modifying, q, options, ctx);
    s.params = ctx.params;
    return s;
}

// Keeps the overloads that know all given names and whose arguments without defaults are all
// present. No match is a 404, with a hint if the name itself exists; several matches without an
// exact fit are a 300.
const Function& SqlBuilder::resolveFunction(const QString& name, const QStringList& argumentNames) const
{
    const std::set<QString> given(argumentNames.begin(), argumentNames.end());
    std::vector<const Function*> matches;
    const auto candidates = m_schema.functions(name);
    for (const Function* fn : candidates) {
        std::set<QString> accepted;
        bool requiredPresent = true;
        for (size_t i = 0; i < fn->args.size(); ++i) {
            accepted.insert(fn->args[i].name);
            // Arguments with defaults come last. With three arguments and one default, indexes 0
            // and 1 are required. The casts to int keep the subtraction signed.
            if (int(i) < int(fn->args.size()) - fn->defaults && !given.count(fn->args[i].name))
                requiredPresent = false;
        }
        const bool allKnown = std::all_of(given.begin(), given.end(), [&](const QString& g) { return accepted.count(g) > 0; });
        if (requiredPresent && allKnown)
            matches.push_back(fn);
    }
    if (matches.empty()) {
        QStringList sorted(given.begin(), given.end());
        std::optional<QString> hint;
        if (!candidates.empty())
            hint = QStringLiteral("Perhaps you meant to call the function public.%1").arg(candidates.front()->signature());
        const QString withArgs = sorted.isEmpty() ? QStringLiteral(" without parameters")
                                                  : QStringLiteral("(%1)").arg(sorted.join(", "));
        const QString searched = sorted.isEmpty() ? QStringLiteral("without parameters")
                                                  : QStringLiteral("with parameters %1").arg(sorted.join(", "));
        throw RestError(404, "PGRST202",
                        QStringLiteral("Could not find the function public.%1%2 in the schema cache").arg(name, withArgs),
                        QStringLiteral("Searched for the function public.%1 %2 or with a single unnamed json/jsonb "
                                "parameter, but no matches were found in the schema cache.")
                            .arg(name, searched),
                        hint);
    }
    // Given just `a`, both f(a) and f(a, b with a default) match, and f(a) wins because it has as
    // many arguments as were given.
    if (matches.size() > 1) {
        // Prefer the overload that takes exactly the given arguments.
        for (const Function* fn : matches)
            if (fn->args.size() == given.size())
                return *fn;
        throw RestError(300, "PGRST203",
                        QStringLiteral("Could not choose the best candidate function between overloads of public.%1").arg(name));
    }
    return *matches.front();
}

Statement SqlBuilder::call(const Function& fn, const nlohmann::json& args, bool single) const
{
    Ctx ctx;
    QStringList callArgs;
    QStringList recordColumns;
    for (const FunctionArg& a : fn.args) {
        // An argument that was not supplied is left out of the call, so its default applies.
        if (!args.contains(a.name.toStdString()))
            continue;
        // Named notation makes the order irrelevant and permits gaps. The value is read from the
        // _pgrst_a record, where json_to_record has already given it the declared type.
        callArgs << quoteIdent(a.name) + " := _pgrst_a." + quoteIdent(a.name);
        recordColumns << quoteIdent(a.name) + u' ' + a.type;
    }
    const QString invocation = QStringLiteral("%1%2(%3)").arg(kPublic, quoteIdent(fn.name), callArgs.join(", "));
    QString from;
    // json_to_record needs a column list, so a call without arguments gets no FROM part and binds
    // nothing.
    if (!recordColumns.isEmpty())
        from = QStringLiteral(" FROM json_to_record(CAST(%1 AS json)) AS _pgrst_a(%2)")
                   .arg(ctx.bind(QString::fromStdString(args.dump())), recordColumns.join(", "));
    Statement s;
    if (fn.returnsVoid) {
        s.sql = QStringLiteral("SELECT NULL::text, count(*), NULL::bigint FROM (SELECT CAST(%1 AS text) AS v%2) AS _pgrst_v")
                    .arg(invocation, from);
    } else if (!fn.returnsSet && !fn.returnsComposite) {
        // to_json of a null result is SQL NULL, which would mean that there is no body; coalesce
        // turns it into the JSON text null.
        s.sql = QStringLiteral("SELECT coalesce(to_json(%1)::text, 'null'), 1::bigint, NULL::bigint%2").arg(invocation, from);
    } else {
        // A function that returns one composite row gives an object even if the caller did not ask
        // for a single one.
        const bool object = single || !fn.returnsSet;
        // LATERAL lets the function call read the columns of _pgrst_a to its left.
        const QString source = from.isEmpty() ? QStringLiteral(" FROM %1 AS _pgrst_r").arg(invocation)
                                              : QStringLiteral("%1 CROSS JOIN LATERAL %2 AS _pgrst_r").arg(from, invocation);
        // For a set of plain values, _pgrst_r is also the name of the function's only column, so
        // the array holds bare values; for composite rows it holds objects.
        s.sql = QStringLiteral("SELECT %1, count(*), NULL::bigint%2").arg(bodyExpression("_pgrst_r", object), source);
    }
    s.params = ctx.params;
    return s;
}

} // namespace localbase::rest
