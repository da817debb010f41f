/*
 * Runs a PostgreSQL 15 server of its own for one data folder, from generating passwords and
 * creating the cluster to loading the schema. start() has to come first, because it resolves the
 * data path, loads the secrets and sets the cluster folder that runTool() works in. bootstrap()
 * and applyMigrations() then connect as the admin user, and applyMigrations() expects the
 * localbase.migrations table to exist. Under root the tools run as the postgres account, since
 * PostgreSQL refuses to run as root. The destructor stops a server that start() brought up.
 */
#include "cluster.h"

#include "logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace localbase {

namespace {

// The major version is fixed because a data folder can be opened only by a server of the major
// version that created it.
const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
const char* kServiceAccount = "postgres";

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// The buffer starts uninitialised and holds random data only if RAND_bytes returns 1, so any other
// result must throw.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        fail("no secure random source");
    return bytes;
}

// Writes a file only the current user can read, replacing any previous one.
void writePrivateFile(const QString& path, const QByteArray& content)
{
    // The old file is unlinked, not truncated, so neither its mode nor a symlink at this path
    // carries over to the new file.
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    // O_EXCL makes the open fail if something reappears at the path after the unlink. The mode is
    // set at creation, so there is no moment when others can read the content, and O_CLOEXEC keeps
    // the descriptor from the tools started later.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create " + path);
    // A short write counts as a failure too, and the descriptor is closed before either outcome is
    // reported.
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    if (!ok)
        fail("cannot write " + path);
}

// ALTER ROLE takes no bound parameters, so the password must go into the SQL text. A quote or
// backslash would fail the check below.
QString sqlLiteral(const QString& hexOnly)
{
    // Only for values localbase generates itself (hex text); checked anyway.
    for (QChar c : hexOnly)
        if (!c.isLetterOrNumber())
            fail("refusing a generated value that is not hexadecimal");
    return "'" + hexOnly + "'";
}

void execOrThrow(QSqlQuery& query, const QString& sql, const QString& what)
{
    if (!query.exec(sql))
        fail(what + ": " + query.lastError().text());
}

} // namespace

// The effective user decides, since that is the identity the child processes and file operations
// work under.
Cluster::Cluster(QString dataDir, int pgPort)
    : m_dataDir(std::move(dataDir))
    , m_pgPort(pgPort)
    , m_asPostgresUser(::geteuid() == 0)
{
}

Cluster::~Cluster() { stop(); }

// The password is filled in by loadOrCreateSecrets(), so take these settings after start().
DbSettings Cluster::admin() const
{
    return {QStringLiteral("127.0.0.1"), m_pgPort, QStringLiteral("postgres"), QStringLiteral("postgres"), m_postgresPassword};
}

DbSettings Cluster::authenticator() const
{
    return {QStringLiteral("127.0.0.1"), m_pgPort, QStringLiteral("postgres"), QStringLiteral("authenticator"),
            m_authenticatorPassword};
}

// The secrets must outlive a run: initdb sets the postgres password once, when the cluster is
// created, and a newly generated one would not open an existing cluster.
void Cluster::loadOrCreateSecrets()
{
    const QString path = m_dataDir + "/secrets.json";
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            fail("cannot read " + path);
        const QByteArray text = file.readAll();
        // The last argument turns off exceptions, so damaged text comes back as discarded and gets
        // the message below.
        const auto json = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        if (json.is_discarded() || !json.is_object() || !json.contains("jwt_secret"))
            fail(path + " is damaged; run `scripts/localbase reset` to start over");
        m_jwtSecret = QByteArray::fromStdString(json.value("jwt_secret", ""));
        m_postgresPassword = QString::fromStdString(json.value("postgres_password", ""));
        m_authenticatorPassword = QString::fromStdString(json.value("authenticator_password", ""));
        m_keysIssuedAt = json.value("keys_issued_at", qint64(0));
        return;
    }
    // Hex doubles the length: 48 bytes give 96 characters, 24 give 48. It also keeps the passwords
    // within what sqlLiteral() accepts.
    m_jwtSecret = randomBytes(48).toHex();
    m_postgresPassword = QString::fromLatin1(randomBytes(24).toHex());
    m_authenticatorPassword = QString::fromLatin1(randomBytes(24).toHex());
    m_keysIssuedAt = QDateTime::currentSecsSinceEpoch();
    const nlohmann::json json = {
        {"jwt_secret", m_jwtSecret.toStdString()},
        {"postgres_password", m_postgresPassword.toStdString()},
        {"authenticator_password", m_authenticatorPassword.toStdString()},
        {"keys_issued_at", m_keysIssuedAt},
    };
    writePrivateFile(path, QByteArray::fromStdString(json.dump(2)));
}

// `mayFail` covers only the tool's exit code; a tool that can't start or doesn't finish in time
// throws regardless. `exitCode` receives -1 when the tool crashed.
QString Cluster::runTool(const QString& tool, const QStringList& arguments, bool mayFail, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The folder must exist by now. It also spares the postgres account from starting in the
    // caller's folder, which it may not be able to enter.
    process.setWorkingDirectory(m_clusterDir);
    if (m_asPostgresUser) {
        // The "--" ends runuser's own options, so that flags such as -D reach the tool.
        QStringList args{"-u", kServiceAccount, "--", kPgBin + tool};
        args += arguments;
        process.start("runuser", args);
    } else {
        process.start(kPgBin + tool, arguments);
    }
    if (!process.waitForStarted(10000))
        fail("cannot run " + tool + ": " + process.errorString());
    // A tool that asks for input then sees end of file instead of waiting for the timeout.
    process.closeWriteChannel();
    // This limit is longer than the 60 seconds given to pg_ctl, so pg_ctl normally gives up first
    // and reports why.
    if (!process.waitForFinished(120000)) {
        process.kill();
        fail(tool + " did not finish");
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (exitCode)
        *exitCode = code;
    if (code != 0 && !mayFail)
        fail(tool + " failed:\n" + output.trimmed() + logTail());
    return output;
}

QString Cluster::logTail() const
{
    QFile log(m_clusterDir + "/postgres.log");
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Keeps the last 15 pieces. A log of 20 lines ending in a newline splits into 21 pieces, the
    // last one empty, so pieces 6 to 20 remain: 14 lines of text. A shorter log is kept whole.
    return "\npostgres.log:\n" + QString::fromLocal8Bit(lines.mid(qMax(0, int(lines.size()) - 15)).join('\n'));
}

void Cluster::discardStaleCluster(const passwd& account)
{
    const QString pgData = m_clusterDir + "/data";
    // The server must be down before its files are deleted. An immediate stop is enough because
    // the data is thrown away, and failure is allowed because the pid file may be left from a dead
    // server.
    if (QFileInfo::exists(pgData + "/postmaster.pid"))
        runTool("pg_ctl", {"-D", pgData, "-m", "immediate", "-w", "-t", "60", "stop"}, true);
    if (!QDir(m_clusterDir).removeRecursively())
        fail("cannot remove the old cluster in " + m_clusterDir + "; remove it");
    const QByteArray native = QFile::encodeName(m_clusterDir);
    // The folder is made again, empty and owned by the account, so initCluster() finds no
    // PG_VERSION and runs initdb.
    if (::mkdir(native.constData(), 0700) != 0 || ::chown(native.constData(), account.pw_uid, account.pw_gid) != 0)
        fail("cannot create " + m_clusterDir);
}

void Cluster::initCluster()
{
    QDir().mkpath(m_dataDir);
    ::chmod(QFile::encodeName(m_dataDir).constData(), 0700);

    if (m_asPostgresUser) {
        // The service account may not be able to traverse the data folder
        // (a clone under /root, say), so the cluster lives in a folder of its
        // own and the data folder points to it.
        const passwd* account = ::getpwnam(kServiceAccount);
        if (!account)
            fail("running as root needs the 'postgres' account (installed with PostgreSQL)");
        // The same data path gives the same folder on every run. The first 16 hex digits keep 64
        // bits of the hash.
        const QByteArray hash = QCryptographicHash::hash(m_dataDir.toUtf8(), QCryptographicHash::Sha256).toHex();
        m_clusterDir = "/var/tmp/kepto-localbase-" + QString::fromLatin1(hash.left(16));
        const QByteArray native = QFile::encodeName(m_clusterDir);
        // This file is written further down, so finding it means an earlier run from this data
        // folder already claimed the cluster. It must be checked before that write.
        const bool adopted = QFileInfo::exists(m_dataDir + "/cluster");
        struct stat st {};
        // lstat doesn't follow links, so a symlink fails the folder test below instead of being
        // judged by its target.
        if (::lstat(native.constData(), &st) == 0) {
            // /var/tmp is shared: only trust a real folder owned by the account.
            if (!S_ISDIR(st.st_mode) || st.st_uid != account->pw_uid)
                fail(m_clusterDir + " exists but is not a folder of the postgres account; remove it");
            // A new data folder at a path used before (a fresh clone where an
            // old one was): the cluster left there has other passwords.
            if (!adopted)
                discardStaleCluster(*account);
        } else if (::mkdir(native.constData(), 0700) != 0
                   || ::chown(native.constData(), account->pw_uid, account->pw_gid) != 0) {
            fail("cannot create " + m_clusterDir);
        }
        ::chmod(native.constData(), 0700);
        // Written only once the folder has been accepted or created, so an earlier failure doesn't
        // mark it as claimed.
        writePrivateFile(m_dataDir + "/cluster", m_clusterDir.toUtf8() + '\n');
    } else {
        m_clusterDir = m_dataDir + "/pg";
        QDir().mkpath(m_clusterDir);
        ::chmod(QFile::encodeName(m_clusterDir).constData(), 0700);
    }

    const QString pgData = m_clusterDir + "/data";
    // An existing cluster is left as it is, which also means the settings at the end are appended
    // only once.
    if (QFileInfo::exists(pgData + "/PG_VERSION"))
        return;
    QDir(pgData).removeRecursively(); // a previous initdb that did not finish

    const QString pwFile = m_clusterDir + "/initdb.pw";
    writePrivateFile(pwFile, m_postgresPassword.toUtf8() + '\n');
    if (m_asPostgresUser) {
        const passwd* account = ::getpwnam(kServiceAccount);
        // The file was created by root with mode 0600, so initdb, running as the account, could
        // not read it without this.
        if (::chown(QFile::encodeName(pwFile).constData(), account->pw_uid, account->pw_gid) != 0)
            fail("cannot hand " + pwFile + " to the postgres account");
    }
    // The password file is removed on both paths, so a failed initdb doesn't leave it behind.
    try {
        // The superuser name must match the one in admin(), and the password file must hold the
        // password that admin() hands out.
        runTool("initdb", {"-D", pgData, "-U", "postgres", "--pwfile=" + pwFile, "-A", "scram-sha-256",
                           "-E", "UTF8", "--locale=C.UTF-8", "--no-sync", "--no-instructions"});
    } catch (...) {
        QFile::remove(pwFile);
        throw;
    }
    QFile::remove(pwFile);

    // Loopback TCP only, password required; no unix socket (its path could
    // exceed the length limit in a deep clone).
    QFile conf(pgData + "/postgresql.conf");
    // PostgreSQL uses the last value when a setting is repeated, so appended lines override those
    // initdb wrote.
    if (!conf.open(QIODevice::Append))
        fail("cannot configure " + conf.fileName());
    // With synchronous_commit off, a crash can lose the latest commits but doesn't corrupt the
    // database. Logical decoding needs wal_level set to logical.
    conf.write("\n# localbase\n"
               "listen_addresses = '127.0.0.1'\n"
               "unix_socket_directories = ''\n"
               "max_connections = 100\n"
               "synchronous_commit = off\n"
               "wal_level = logical\n"
               "timezone = 'UTC'\n"
               "log_timezone = 'UTC'\n");
}

void Cluster::start()
{
    QDir().mkpath(m_dataDir);
    // The path must exist first, since canonicalFilePath() returns an empty string otherwise.
    // Resolving links and relative parts matters because initCluster() hashes this text: two
    // spellings of one folder would give two clusters.
    m_dataDir = QFileInfo(m_dataDir).canonicalFilePath();
    if (m_dataDir.isEmpty())
        fail("cannot create the data folder");
    // Must precede initCluster(), which hands the postgres password to initdb.
    loadOrCreateSecrets();
    initCluster();

    const QString pgData = m_clusterDir + "/data";
    if (QFileInfo::exists(pgData + "/postmaster.pid")) {
        // A postgres left behind by a localbase that did not stop cleanly.
        int code = 0;
        // The status command exits with 0 only while the server is running, so a leftover pid file
        // alone leads to no stop.
        runTool("pg_ctl", {"-D", pgData, "status"}, true, &code);
        if (code == 0)
            runTool("pg_ctl", {"-D", pgData, "-m", "fast", "-w", "-t", "60", "stop"}, true);
    }
    // The port is passed on the command line, not kept in postgresql.conf, so it can change
    // between runs of the same cluster. With -w the call returns once the server is ready, or
    // fails after 60 seconds.
    runTool("pg_ctl", {"-D", pgData, "-l", m_clusterDir + "/postgres.log", "-w", "-t", "60", "-o",
                       "-p " + QString::number(m_pgPort), "start"});
    // Set only after a successful start, so after a failed one stop() does nothing.
    m_started = true;
}

void Cluster::stop()
{
    if (!m_started)
        return;
    // Cleared before the attempt, so the destructor doesn't repeat a stop that was already
    // requested.
    m_started = false;
    // The destructor calls this method, and an exception leaving a destructor would end the
    // program, so a failure is only logged.
    try {
        runTool("pg_ctl", {"-D", m_clusterDir + "/data", "-m", "fast", "-w", "-t", "60", "stop"}, true);
    } catch (const std::exception& e) {
        qCWarning(lcCluster, "stopping postgres: %s", e.what());
    }
}

// Nothing records that the script has run, so each call executes it whole, and it has to cope with
// a database that is already set up.
void Cluster::bootstrap(const QString& bootstrapSqlFile)
{
    QFile file(bootstrapSqlFile);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read " + bootstrapSqlFile);
    const QString sql = QString::fromUtf8(file.readAll());
    DbConnection connection(admin(), "localbase-bootstrap");
    QSqlQuery query(connection.database());
    execOrThrow(query, sql, "bootstrap");
    // The role must exist once the script has run. This gives it the password that authenticator()
    // hands out.
    execOrThrow(query, "alter role authenticator with login password " + sqlLiteral(m_authenticatorPassword),
                "bootstrap");
}

void Cluster::applyMigrations(const QString& migrationsDir)
{
    // Files run in name order, so numbers need equal width: "10_b.sql" sorts before "2_a.sql". A
    // missing folder gives an empty list and nothing is applied.
    const QStringList files = QDir(migrationsDir).entryList({"*.sql"}, QDir::Files, QDir::Name);
    DbConnection connection(admin(), "localbase-migrations");
    QSqlDatabase& db = connection.database();
    for (const QString& name : files) {
        QSqlQuery query(db);
        query.prepare("select 1 from localbase.migrations where name = ?");
        query.addBindValue(name);
        if (!query.exec())
            fail("migrations: " + query.lastError().text());
        // Only the name is compared, so editing a migration that was already applied has no effect
        // here.
        if (query.next())
            continue;
        QFile file(migrationsDir + "/" + name);
        if (!file.open(QIODevice::ReadOnly))
            fail("cannot read migration " + name);
        // The migration and its row in localbase.migrations commit together, so a failed one
        // leaves no record and is tried again next time. A file with its own COMMIT would break
        // this.
        db.transaction();
        QSqlQuery apply(db);
        if (!apply.exec(QString::fromUtf8(file.readAll()))) {
            const QString error = apply.lastError().text();
            db.rollback();
            fail("migration " + name + " failed: " + error);
        }
        // Releases the migration's result before the same connection runs the next statement.
        apply.finish();
        QSqlQuery record(db);
        record.prepare("insert into localbase.migrations (name) values (?)");
        record.addBindValue(name);
        if (!record.exec() || !db.commit()) {
            db.rollback();
            fail("migration " + name + " failed: " + record.lastError().text());
        }
        qCInfo(lcCluster, "applied migration %s", qPrintable(name));
    }
}

} // namespace localbase
