/*
 * Records row changes in PostgreSQL and hands them on as the changed() signal. Triggers installed
 * by start() send small inserts and updates whole through NOTIFY and park deletes and large
 * changes in a table. The listening connection passes each message to onNotification(), which
 * fetches parked ones over the admin connection. m_tables caches the published tables and is
 * replaced as a whole by loadTables(). Pruning and reconnecting run from timers, so the object
 * needs a running event loop.
 */
#include "realtime_capture.h"
#include "logging.h"

#include <supabase/json_limits.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <stdexcept>

namespace localbase::realtime {

using nlohmann::json;

namespace {

// The trigger function spells this name out in its pg_notify() call, so the two must change
// together.
constexpr auto kChannel = "localbase_realtime";

// Installed idempotently at every start. The trigger sends only keys: a NOTIFY
// payload is limited to 8000 bytes, so a deleted row (needed to match filters
// on old rows) or an oversized key goes into `changes` and only its id is sent.
// Nothing here may fail the user's write: errors become warnings.
const char* const kInstall[] = {
    "select pg_advisory_xact_lock(hashtext('localbase_realtime'))",
    "set local client_min_messages = warning",
    "create schema if not exists localbase_realtime",
    "revoke all on schema localbase_realtime from public",
    R"(create table if not exists localbase_realtime.changes(
         id bigserial primary key,
         created_at timestamptz not null default now(),
         payload jsonb not null))",
    "revoke all on localbase_realtime.changes from public",
    R"(create or replace function localbase_realtime.capture() returns trigger
       language plpgsql security definer set search_path = pg_catalog, pg_temp as $fn$
       declare
         k text;
         new_row jsonb;
         old_row jsonb;
         new_key jsonb := '{}';
         old_key jsonb := '{}';
         msg jsonb;
         body text;
         change_id bigint;
       begin
         begin
           if TG_OP <> 'DELETE' then new_row := to_jsonb(NEW); end if;
           if TG_OP <> 'INSERT' then old_row := to_jsonb(OLD); end if;
           foreach k in array TG_ARGV loop
             if new_row is not null then new_key := new_key || jsonb_build_object(k, new_row -> k); end if;
             if old_row is not null then old_key := old_key || jsonb_build_object(k, old_row -> k); end if;
           end loop;
           msg := jsonb_build_object(
             'schema', TG_TABLE_SCHEMA, 'table', TG_TABLE_NAME, 'type', TG_OP,
             'commit_timestamp', to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
           -- The row as this change left it: a later change must not show through.
           if TG_OP <> 'DELETE' then msg := msg || jsonb_build_object('key', new_key, 'record', new_row); end if;
           if TG_OP <> 'INSERT' then msg := msg || jsonb_build_object('old_key', old_key); end if;
           body := msg::text;
           if TG_OP = 'DELETE' or octet_length(body) > 7900 then
             if TG_OP = 'DELETE' then msg := msg || jsonb_build_object('old_record', old_row); end if;
             insert into localbase_realtime.changes(payload) values (msg) returning id into change_id;
             body := jsonb_build_object('id', change_id)::text;
           end if;
           perform pg_notify('localbase_realtime', body);
         exception when others then
           raise warning 'localbase realtime: change on %.% not captured: %', TG_TABLE_SCHEMA, TG_TABLE_NAME, SQLERRM;
         end;
         return null;
       end
       $fn$)",
    "revoke all on function localbase_realtime.capture() from public",
    // Puts the capture trigger on every table of the publication (all of them
    // again, or only those without one) and removes it from tables that left.
    R"(create or replace function localbase_realtime.sync(only_missing boolean) returns void
       language plpgsql set search_path = pg_catalog, pg_temp as $fn$
       declare
         r record;
         keys text;
       begin
         for r in
           select c.oid, n.nspname, c.relname
           from pg_publication_tables p
           join pg_namespace n on n.nspname = p.schemaname
           join pg_class c on c.relnamespace = n.oid and c.relname = p.tablename
           where p.pubname = 'supabase_realtime' and c.relkind = 'r'
         loop
           if only_missing and exists (select 1 from pg_trigger t
                                       where t.tgrelid = r.oid and t.tgname = 'localbase_realtime_capture') then
             continue;
           end if;
           select string_agg(quote_literal(a.attname), ', ' order by array_position(i.indkey::int2[], a.attnum))
             into keys
             from pg_index i
             join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey)
             where i.indrelid = r.oid and i.indisprimary;
           if keys is null then
             raise warning 'localbase realtime: %.% has no primary key; its changes are not published', r.nspname, r.relname;
             continue;
           end if;
           execute format('create or replace trigger localbase_realtime_capture
                             after insert or update or delete on %I.%I
                             for each row execute function localbase_realtime.capture(%s)',
                          r.nspname, r.relname, keys);
         end loop;
         for r in
           select t.tgrelid::regclass as rel
           from pg_trigger t
           where t.tgname = 'localbase_realtime_capture'
             and not exists (select 1 from pg_publication_tables p
                             join pg_namespace n on n.nspname = p.schemaname
                             join pg_class c on c.relnamespace = n.oid and c.relname = p.tablename
                             where p.pubname = 'supabase_realtime' and c.oid = t.tgrelid)
         loop
           execute format('drop trigger localbase_realtime_capture on %s', r.rel);
         end loop;
       end
       $fn$)",
    "revoke all on function localbase_realtime.sync(boolean) from public",
};

// loadTables() reads these six columns by position. Key columns follow their order in the index,
// so primary key (b, a) gives ["b", "a"] whatever the table's column order; a table without one
// gives []. Dropped and system columns are left out, and relkind 'r' limits the list to ordinary
// tables.
const char* const kTablesQuery = R"(
    select c.oid, n.nspname, c.relname,
      coalesce((select jsonb_agg(a.attname order by array_position(i.indkey::int2[], a.attnum))
                from pg_index i
                join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey)
                where i.indrelid = c.oid and i.indisprimary), '[]')::text,
      coalesce((select jsonb_agg(jsonb_build_array(a.attname, t.typname, format_type(a.atttypid, a.atttypmod))
                                 order by a.attnum)
                from pg_attribute a join pg_type t on t.oid = a.atttypid
                where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped), '[]')::text,
      exists (select 1 from pg_trigger tg where tg.tgrelid = c.oid and tg.tgname = 'localbase_realtime_capture')
    from pg_publication_tables p
    join pg_namespace n on n.nspname = p.schemaname
    join pg_class c on c.relnamespace = n.oid and c.relname = p.tablename
    where p.pubname = 'supabase_realtime' and c.relkind = 'r')";

void exec(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
}

json parseJson(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return supa::parseJsonBounded<json>(utf8.constData(), utf8.constData() + utf8.size());
}

QString jsonText(const json& doc, const char* key)
{
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// Doubling inner quotes keeps them part of the name: a"b becomes "a""b". The outer quotes also
// preserve case, which PostgreSQL would otherwise fold to lower.
QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

QString Table::qualifiedName() const { return quoteIdentifier(schema) + u'.' + quoteIdentifier(name); }

// The pointer leads into this Table's own list, so a copy returned by table() has to be kept alive
// while it is used. Names compare exactly, case included, and an unknown one gives nullptr.
const Column* Table::column(const QString& columnName) const
{
    for (const Column& c : columns)
        if (c.name == columnName)
            return &c;
    return nullptr;
}

// LISTEN lasts only as long as its session, so the listener's connection carries listen() as a
// callback to subscribe again after reopening. The timers are only set up here; start() sets them
// going.
ChangeCapture::ChangeCapture(DbSettings admin, const QString& connectionPrefix, QObject* parent)
    : QObject(parent)
    , m_admin(admin, connectionPrefix + QLatin1String("-admin"))
    , m_listener(admin, connectionPrefix + QLatin1String("-listen"), [this](QSqlDatabase& db) { listen(db); })
{
    m_pruneTimer.setInterval(60 * 1000);
    connect(&m_pruneTimer, &QTimer::timeout, this, &ChangeCapture::prune);
    // A restarted PostgreSQL drops the LISTEN connection without a word to
    // the driver; without a probe live updates would stop for good.
    m_healthTimer.setInterval(2000);
    connect(&m_healthTimer, &QTimer::timeout, this, &ChangeCapture::checkConnections);
}

ChangeCapture::~ChangeCapture() = default;

QSqlDatabase ChangeCapture::admin() const { return m_admin.handle(); }

// The installation is one transaction: PostgreSQL rolls back schema changes too, so a failing
// statement leaves nothing half installed. The advisory lock taken by the first statement is held
// until the commit and makes processes that start together install one after the other.
void ChangeCapture::start()
{
    QSqlDatabase& db = m_admin.database();
    if (!db.transaction())
        throw std::runtime_error(db.lastError().text().toStdString());
    {
        QSqlQuery query(db);
        try {
            for (const char* statement : kInstall)
                exec(query, QString::fromUtf8(statement));
        } catch (...) {
            db.rollback();
            throw;
        }
    }
    if (!db.commit())
        throw std::runtime_error(db.lastError().text().toStdString());

    // false rebuilds the trigger on every published table that has a primary key, because the key
    // columns are fixed as trigger arguments and may have changed since the last start. The
    // catalogue is read afterwards so that its captured flags show the result.
    sync(false);
    loadTables();
    prune();

    // Listening begins when installation and catalogue are ready, and the timers come last, so a
    // start() that throws leaves none running.
    m_listener.database();
    m_pruneTimer.start();
    m_healthTimer.start();
}

void ChangeCapture::listen(QSqlDatabase& listener)
{
    QSqlDriver* driver = listener.driver();
    // Reopening keeps the driver object, so one signal connection serves all.
    disconnect(driver, &QSqlDriver::notification, this, nullptr);
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                onNotification(name, payload);
            });
    if (!driver->subscribeToNotification(QString::fromLatin1(kChannel)))
        throw std::runtime_error("cannot listen: " + driver->lastError().text().toStdString());
}

// m_lost carries an outage from tick to tick. The first failed probe warns and sets it; later
// ticks skip the probe and the warning and go straight to reopening, until one gets through and
// emits reconnected() once.
void ChangeCapture::checkConnections()
{
    if (!m_lost && m_listener.alive())
        return;
    if (!m_lost)
        qCWarning(lcRealtime, "lost the database connection; reconnecting");
    m_lost = true;
    try {
        // Both connections are replaced, since a restart ends both. loadTables() queries over the
        // admin connection, so that one has to be open by then.
        m_listener.close();
        m_admin.close();
        m_admin.database();
        m_listener.database();
        loadTables();
    } catch (const std::exception&) {
        return; // still down; the next tick tries again
    }
    m_lost = false;
    qCWarning(lcRealtime, "listening again");
    // PostgreSQL does not replay notifications sent while nobody listened, so receivers learn here
    // that changes may have been missed.
    emit reconnected();
}

void ChangeCapture::sync(bool onlyMissing)
{
    QSqlQuery query(admin());
    query.prepare(QStringLiteral("select localbase_realtime.sync(?)"));
    query.addBindValue(onlyMissing);
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

void ChangeCapture::refresh(bool installMissing)
{
    // sync(true) passes over tables that already have the trigger, so a changed primary key is
    // picked up only by the full pass in start(). It still removes triggers from tables that left
    // the publication.
    if (installMissing)
        sync(true);
    loadTables();
}

void ChangeCapture::loadTables()
{
    QSqlQuery query(admin());
    query.setForwardOnly(true);
    exec(query, QString::fromUtf8(kTablesQuery));
    // Filled on the side and moved into m_tables at the end, so a query that throws leaves the
    // previous catalogue usable.
    QHash<QString, Table> tables;
    while (query.next()) {
        Table t;
        t.oid = query.value(0).toUInt();
        t.schema = query.value(1).toString();
        t.name = query.value(2).toString();
        for (const json& k : parseJson(query.value(3).toString()))
            if (k.is_string())
                t.primaryKey.append(QString::fromStdString(k.get<std::string>()));
        // Each entry is [name, typname, SQL type], for example ["tags", "_text", "text[]"].
        for (const json& c : parseJson(query.value(4).toString()))
            if (c.is_array() && c.size() == 3)
                t.columns.append({QString::fromStdString(c[0].get<std::string>()),
                                  QString::fromStdString(c[1].get<std::string>()),
                                  QString::fromStdString(c[2].get<std::string>())});
        t.captured = query.value(5).toBool();
        tables.insert(t.schema + u'.' + t.name, t);
    }
    m_tables = std::move(tables);
}

std::optional<Table> ChangeCapture::table(const QString& schema, const QString& name) const
{
    const auto it = m_tables.constFind(schema + u'.' + name);
    if (it == m_tables.constEnd())
        return std::nullopt;
    return *it;
}

// A parked row is needed only until its notification is handled. With a run each minute it
// normally lasts between about 10 and 11 minutes. A failure is just logged, as the next run
// deletes the backlog.
void ChangeCapture::prune()
{
    QSqlQuery query(admin());
    if (!query.exec(QStringLiteral(
            "delete from localbase_realtime.changes where created_at < now() - interval '10 minutes'")))
        qCWarning(lcRealtime, "pruning captured changes failed: %s", qPrintable(query.lastError().text()));
}

// A message takes one of two forms. An insert or update of up to 7900 bytes arrives whole; a
// delete or anything larger arrives as {"id": 42}, and the full message is read from the row with
// that id. If that row is already pruned, the change is dropped.
void ChangeCapture::onNotification(const QString& name, const QVariant& payload)
{
    if (name != QLatin1String(kChannel))
        return;
    json doc = parseJson(payload.toString());
    if (!doc.is_object())
        return;
    // Large changes travel by reference to the `changes` table.
    if (doc.contains("id")) {
        if (!doc["id"].is_number_integer())
            return;
        QSqlQuery query(admin());
        query.prepare(QStringLiteral("select payload::text from localbase_realtime.changes where id = ?"));
        query.addBindValue(QVariant::fromValue<qlonglong>(doc["id"].get<qlonglong>()));
        if (!query.exec() || !query.next())
            return;
        doc = parseJson(query.value(0).toString());
        if (!doc.is_object())
            return;
    }
    Change change;
    change.schema = jsonText(doc, "schema");
    change.table = jsonText(doc, "table");
    change.type = jsonText(doc, "type");
    change.commitTimestamp = jsonText(doc, "commit_timestamp");
    // Fields that do not apply are absent: an INSERT has no old_key, and a DELETE has no key or
    // record. Keys then default to an empty object and records to null. value() throws on anything
    // but an object, which the checks above rule out.
    change.key = doc.value("key", json::object());
    change.oldKey = doc.value("old_key", json::object());
    change.oldRecord = doc.value("old_record", json());
    change.record = doc.value("record", json());
    if (change.schema.isEmpty() || change.table.isEmpty())
        return;
    // A table published after the last load is not in the cache yet. Only a failed reload drops
    // the change; if the table is still unknown after a successful one, changed() is emitted all
    // the same, so receivers must allow for table() returning nothing.
    if (!m_tables.contains(change.schema + u'.' + change.table)) {
        try {
            loadTables();
        } catch (const std::exception& e) {
            qCWarning(lcRealtime, "%s", e.what());
            return;
        }
    }
    emit changed(change);
}

} // namespace localbase::realtime
