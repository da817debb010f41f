/*
 * Runs import, export and the informational options from the command line and turns each outcome
 * into an exit code. runCommandLine() checks the first argument, then starts run() inside a Qt
 * event loop; run() parses the arguments and awaits importFile() or exportFile(), both of which
 * need signIn() to succeed first. Reports go to stdout, while progress and error messages go to
 * stderr, so the two can be redirected apart. The codes are 0 for done, 1 for a caught exception,
 * 2 for no session and 64 for wrong arguments.
 */
#include "cli/command_line.h"

#include "core/config.h"
#include "core/errors.h"
#include "services/supabase_service.h"
#include "shell/launch_actions.h"
#include "usecases/export_runner.h"
#include "usecases/import_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>

namespace kepto {

namespace {

void say(std::FILE* stream, const QString& line)
{
    // Written as UTF-8 whatever the locale, and flushed per line so that progress shows at once
    // even through a pipe.
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

const QString kUsage = QStringLiteral(
    "사용법:\n"
    "  kepto import 파일\n"
    "  kepto export --format html|json|csv 파일");

// The stored session, or none: the command then says how to sign in.
QCoro::Task<bool> signIn(SupabaseService& supabase)
{
    // The values are dropped: the call is here because it throws StateError for a missing, empty
    // or oversized file before init() starts.
    EnvFile::load(envFilePath());
    co_await supabase.init();
    if (supabase.currentUserId())
        co_return true;
    say(stderr, QStringLiteral("로그인되어 있지 않아요. Kepto를 열어 로그인한 뒤 다시 해 주세요."));
    co_return false;
}

QCoro::Task<int> importFile(QString path)
{
    // Declared before the runner built over it, so it is destroyed after the runner.
    SupabaseService supabase;
    if (!co_await signIn(supabase))
        co_return 2;
    ImportRunner runner(ImportBackend::over(supabase), ImportRunner::defaultFolder());
    QElapsedTimer sincePrinted;
    int lastStored = -1;
    QObject::connect(&runner, &ImportRunner::progressChanged, &runner, [&runner, &sincePrinted, &lastStored] {
        // Every request of rows is told; details, which come one by one, once a second.
        const bool storedMore = runner.stored() != lastStored;
        // The first signal prints because the timer is not yet valid. After that, with stored()
        // unchanged, a signal 400 ms after the last line is dropped and one at 1000 ms prints.
        if (!storedMore && sincePrinted.isValid() && sincePrinted.elapsed() < 1000)
            return;
        lastStored = runner.stored();
        sincePrinted.start();
        say(stderr, runner.progressLine());
    });
    // An import cut short earlier is finished first; its links then count as saved.
    co_await runner.resumePending();
    const bool resumed = runner.phase() == ImportRunner::Phase::Finished;
    if (resumed)
        say(stdout, runner.reportText().trimmed());

    interchange::ImportFile file = co_await ImportRunner::readFile(path);
    ImportPlan plan = co_await runner.plan(file);
    say(stderr, QStringLiteral("%1 · 링크 %2개 · 컬렉션 %3개 · 중복 %4개 건너뜀 · 저장할 수 없는 주소 %5개")
                    .arg(interchange::formatDisplayName(plan.format()))
                    .arg(plan.linkCount())
                    .arg(plan.targets().size())
                    .arg(plan.duplicates().size())
                    .arg(plan.unsavable().size()));
    // Having nothing new to save counts as success, so run() is not called and the code is 0.
    if (plan.linkCount() == 0) {
        say(stderr, QStringLiteral("새로 가져올 링크가 없어요."));
        co_return 0;
    }
    co_await runner.run(std::move(file), std::move(plan), QFileInfo(path).fileName());
    say(stdout, runner.reportText().trimmed());
    co_return 0;
}

QCoro::Task<int> exportFile(ExportFormat format, QString path)
{
    SupabaseService supabase;
    if (!co_await signIn(supabase))
        co_return 2;
    const ExportResult result = co_await exportArchive(ExportBackend::over(supabase), format, path);
    say(stdout, QStringLiteral("컬렉션 %1개, 항목 %2개를 내보냈어요: %3").arg(result.collections).arg(result.items).arg(path));
    co_return 0;
}

QCoro::Task<int> run(QStringList args)
{
    try {
        // args[0] is the program. Anything but "import" is read as export below, which holds
        // because runCommandLine() lets only those two commands through.
        const QString command = args.value(1);
        if (command == QLatin1String("import")) {
            if (args.size() != 3) {
                say(stderr, kUsage);
                co_return 64;
            }
            co_return co_await importFile(args[2]);
        }
        std::optional<ExportFormat> format;
        QStringList paths;
        bool unknown = false;
        for (int i = 2; i < args.size(); ++i) {
            // "--format" as the very last argument has no value, so it falls through to the "--"
            // branch and ends in the usage text. A repeated option overwrites the earlier one.
            if (args[i] == QLatin1String("--format") && i + 1 < args.size())
                format = exportFormatNamed(args[++i]);
            else if (args[i].startsWith(QLatin1String("--format=")))
                format = exportFormatNamed(args[i].mid(9));
            else if (args[i].startsWith(QLatin1String("--")))
                unknown = true;
            else
                paths.append(args[i]);
        }
        const QString path = paths.value(0);
        if (!format || unknown || paths.size() != 1) {
            say(stderr, kUsage);
            co_return 64;
        }
        co_return co_await exportFile(*format, path);
    } catch (const std::exception& error) {
        say(stderr, userText(error));
        co_return 1;
    }
}

}  // namespace

std::optional<int> runCommandLine(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const QString command = QString::fromLocal8Bit(argv[1]);
    // Answered without a display or a running instance.
    if (command == QLatin1String("--version")) {
        say(stdout, QStringLiteral("Kepto ") + QStringLiteral(KEPTO_VERSION));
        return 0;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        say(stdout, LaunchRequest::usage);
        return 0;
    }
    if (command != QLatin1String("import") && command != QLatin1String("export"))
        return std::nullopt;
    QCoreApplication app(argc, argv);
    // Must come before signIn() calls envFilePath(): the app data folder is built from the
    // application name, which would otherwise be the executable's.
    QCoreApplication::setApplicationName(QStringLiteral("Kepto"));
    int code = 0;
    // The zero timer starts the work once exec() is running; an exit() called before that would
    // have no effect and the loop would not end.
    QTimer::singleShot(0, &app, [&code, args = QCoreApplication::arguments()] {
        // The coroutine takes its data as parameters, which are copied into its frame; captures
        // would die with this temporary lambda at the first suspension.
        [](int* code, QStringList args) -> QCoro::Task<> {
            *code = co_await run(std::move(args));
            QCoreApplication::exit(*code);
        }(&code, args);
    });
    QCoreApplication::exec();
    return code;
}

}  // namespace kepto
