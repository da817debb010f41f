/*
 * Reads the tables, foreign keys and functions of the public schema from the PostgreSQL catalogue
 * into memory and answers lookups by name. The server assembles each query's result as one JSON
 * value, which runJson parses and SchemaCache::load turns into structs. load fills local
 * containers and replaces the members only after all three queries have succeeded, so a failed
 * load leaves the previous picture in place. The lookups return pointers into those containers, so
 * a pointer must not be kept across the next load.
 */
#include "rest_schema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace localbase::rest {

namespace {

// json_agg over no rows yields NULL, hence the outer coalesce to '[]'. The inner aggregates have
// no such fallback, so 'columns' or 'keys' can arrive as JSON null. Positive attnum leaves out
// system columns such as ctid. Partial and expression indexes are left out because they do not
// make a plain column list unique for the whole table.
const char* const kTablesSql = R"sql(
select coalesce(json_agg(json_build_object(
    'name', c.relname,
    'kind', c.relkind,
    'columns', (select json_agg(json_build_object(
                    'name', a.attname,
                    'type', format_type(a.atttypid, a.atttypmod),
                    'category', t.typcategory) order by a.attnum)
                from pg_attribute a join pg_type t on t.oid = a.atttypid
                where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped),
    'keys', (select json_agg(json_build_object(
                 'primary', i.indisprimary,
                 'columns', (select json_agg(a.attname order by k.ord)
                             from unnest(i.indkey::int2[]) with ordinality k(attnum, ord)
                             join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum)))
             from pg_index i
             where i.indrelid = c.oid and i.indisunique and i.indpred is null and i.indexprs is null)
)), '[]')::text
from pg_class c join pg_namespace n on n.oid = c.relnamespace
where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f')
)sql";

// Both column lists are ordered by position in the constraint, so columns[i] refers to
// refColumns[i]: a key (a, b) referencing t(x, y) gives ["a","b"] and ["x","y"]. Keys with either
// end outside public are dropped.
const char* const kForeignKeysSql = R"sql(
select coalesce(json_agg(json_build_object(
    'name', con.conname,
    'table', src.relname,
    'refTable', tgt.relname,
    'columns', (select json_agg(a.attname order by k.ord)
                from unnest(con.conkey) with ordinality k(attnum, ord)
                join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum),
    'refColumns', (select json_agg(a.attname order by k.ord)
                   from unnest(con.confkey) with ordinality k(attnum, ord)
                   join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.attnum)
)), '[]')::text
from pg_constraint con
join pg_class src on src.oid = con.conrelid join pg_namespace sn on sn.oid = src.relnamespace
join pg_class tgt on tgt.oid = con.confrelid join pg_namespace tn on tn.oid = tgt.relnamespace
where con.contype = 'f' and sn.nspname = 'public' and tn.nspname = 'public'
)sql";

// proallargtypes is null when a function has only input arguments, hence the fallback to
// proargtypes. The ordinality k counts from 1 and indexes names and modes alike, before output
// arguments are filtered out. For f(a int, out b int, c text), k = 1 and 3 survive and the
// arguments are a and c. A missing name becomes '', which load tests for.
const char* const kFunctionsSql = R"sql(
select coalesce(json_agg(json_build_object(
    'name', p.proname,
    'retset', p.proretset,
    'rettype', format_type(p.prorettype, null),
    'typtype', t.typtype,
    'volatile', p.provolatile = 'v',
    'defaults', p.pronargdefaults,
    'args', coalesce((select json_agg(json_build_object(
                          'name', coalesce(p.proargnames[u.k], ''),
                          'type', format_type(u.t, null)) order by u.k)
                      from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality u(t, k)
                      where coalesce(p.proargmodes[u.k], 'i') in ('i', 'b')), '[]'),
    'variadic', coalesce('v' = any(p.proargmodes), false)
)), '[]')::text
from pg_proc p
join pg_namespace n on n.oid = p.pronamespace
join pg_type t on t.oid = p.prorettype
where n.nspname = 'public' and p.prokind = 'f'
)sql";

// Expects a single row holding one JSON text. A failed query and a missing row both throw, which
// makes load stop before it touches its members.
nlohmann::json runJson(QSqlDatabase& db, const char* sql)
{
    QSqlQuery q(db);
    if (!q.exec(QString::fromUtf8(sql)) || !q.next())
        throw std::runtime_error("schema cache: " + q.lastError().text().toStdString());
    return nlohmann::json::parse(q.value(0).toString().toStdString());
}

QString str(const nlohmann::json& j) { return QString::fromStdString(j.get<std::string>()); }

// JSON null, which json_agg gives for no rows, becomes an empty list instead of an exception.
QStringList strings(const nlohmann::json& j)
{
    QStringList out;
    if (j.is_array())
        for (const auto& e : j)
            out << str(e);
    return out;
}

} // namespace

// Inner quotes are doubled before the outer pair is added, so my"t becomes "my""t". Doubling
// afterwards would also double the enclosing quotes.
QString quoteIdent(const QString& name)
{
    QString out = name;
    out.replace(u'"', QLatin1String("\"\""));
    return u'"' + out + u'"';
}

// Exact, case-sensitive match; nullptr when there is no such column. The pointer aims into this
// table's vector and lives only as long as it does.
const Column* Table::column(const QString& name) const
{
    for (const Column& c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

QString Function::signature() const
{
    QStringList names;
    for (const FunctionArg& a : args)
        names << a.name;
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside a function
    // name is not expanded again.
    return QStringLiteral("%1(%2)").arg(name, names.join(", "));
}

void SchemaCache::load(QSqlDatabase& db)
{
    std::map<QString, Table> tables;
    for (const auto& t : runJson(db, kTablesSql)) {
        Table table;
        table.name = str(t["name"]);
        const std::string kind = t["kind"].get<std::string>();
        // Of the kinds the query selects, only materialized views ("m") end up not insertable.
        table.insertable = kind == "r" || kind == "p" || kind == "v" || kind == "f";
        if (t["columns"].is_array()) {
            for (const auto& c : t["columns"]) {
                Column col;
                col.name = str(c["name"]);
                col.type = str(c["type"]);
                // Category S is PostgreSQL's string category, which covers text and varchar. An
                // array such as text[] has its own category and is therefore not text here.
                col.isText = c["category"].get<std::string>() == "S";
                table.columns.push_back(col);
            }
        }
        if (t["keys"].is_array()) {
            for (const auto& k : t["keys"]) {
                const QStringList cols = strings(k["columns"]);
                // The primary key is recorded twice, as primaryKey and among uniqueKeys, so a
                // search for any unique key can look at uniqueKeys alone.
                if (k["primary"].get<bool>())
                    table.primaryKey = cols;
                table.uniqueKeys << cols;
            }
        }
        // The pair builds its key before its value, so the name is copied before the table holding
        // it is moved from.
        tables.emplace(table.name, std::move(table));
    }

    std::vector<ForeignKey> fks;
    for (const auto& f : runJson(db, kForeignKeysSql)) {
        ForeignKey fk;
        fk.name = str(f["name"]);
        fk.table = str(f["table"]);
        fk.refTable = str(f["refTable"]);
        fk.columns = strings(f["columns"]);
        fk.refColumns = strings(f["refColumns"]);
        fks.push_back(fk);
    }

    // A multimap, because overloads share one name and differ in their arguments.
    std::multimap<QString, Function> functions;
    for (const auto& f : runJson(db, kFunctionsSql)) {
        // Variadic functions are not offered; a call to one ends like a call to an unknown name.
        if (f["variadic"].get<bool>())
            continue;
        Function fn;
        fn.name = str(f["name"]);
        fn.returnsSet = f["retset"].get<bool>();
        const QString rettype = str(f["rettype"]);
        const std::string typtype = f["typtype"].get<std::string>();
        fn.returnsVoid = rettype == "void";
        fn.returnsComposite = typtype == "c" || rettype == "record";
        fn.isVolatile = f["volatile"].get<bool>();
        fn.defaults = f["defaults"].get<int>();
        // A single unnamed argument is enough to drop the function, while one without arguments
        // keeps named at true and is offered.
        bool named = true;
        for (const auto& a : f["args"]) {
            FunctionArg arg{str(a["name"]), str(a["type"])};
            named = named && !arg.name.isEmpty();
            fn.args.push_back(arg);
        }
        // Only functions callable with named arguments are offered.
        if (named)
            functions.emplace(fn.name, std::move(fn));
    }

    // Nothing before this point changes the members, so an exception above leaves the old cache
    // usable. From here on, pointers from earlier lookups are invalid.
    m_tables = std::move(tables);
    m_foreignKeys = std::move(fks);
    m_functions = std::move(functions);
    m_loaded = true;
}

const Table* SchemaCache::table(const QString& name) const
{
    const auto it = m_tables.find(name);
    return it == m_tables.end() ? nullptr : &it->second;
}

// Returns every overload of the name, or an empty vector when there is none. Choosing between them
// is left to the caller.
std::vector<const Function*> SchemaCache::functions(const QString& name) const
{
    std::vector<const Function*> out;
    const auto [begin, end] = m_functions.equal_range(name);
    for (auto it = begin; it != end; ++it)
        out.push_back(&it->second);
    return out;
}

} // namespace localbase::rest
