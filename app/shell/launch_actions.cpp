/*
 * Parses a command line into one request, and runs named actions either at once or after start-up.
 * parse() accepts one distinct action, with --hidden beside it if wanted. request() checks the
 * name against the handler table, then runs the action or queues it for ready(). run() starts the
 * handler as a detached coroutine, so the caller gets no result back.
 */
#include "shell/launch_actions.h"

#include "core/logging.h"

namespace kepto {

namespace {

const QString kQuit = QStringLiteral("quit");
// A burst of starts while start-up waits keeps only this many actions.
constexpr qsizetype kMaxWaiting = 32;

} // namespace

const QString LaunchRequest::usage = QStringLiteral(
    "사용법:\n"
    "  kepto [--hidden]          창을 열거나, --hidden이면 숨긴 채로 시작\n"
    "  kepto --quick-save        클립보드의 링크를 바로 저장\n"
    "  kepto --open-save [주소]  링크 저장 화면 열기\n"
    "  kepto --show              창 열기\n"
    "  kepto --quit              실행 중인 Kepto 종료\n"
    "  kepto --version\n"
    "  kepto import 파일\n"
    "  kepto export --format html|json|csv 파일");

std::optional<LaunchRequest> LaunchRequest::parse(const QStringList& arguments)
{
    LaunchRequest request;
    // Repeating an action is allowed, mixing two is not: "--show --show" parses, "--show --quit"
    // fails.
    auto setAction = [&request](const QString& action) {
        if (!request.action.isEmpty() && request.action != action)
            return false;
        request.action = action;
        return true;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        bool understood = true;
        if (argument == QLatin1String("--hidden")) {
            request.hidden = true;
        } else if (argument == QLatin1String("--show")) {
            understood = setAction(QStringLiteral("show"));
        } else if (argument == QLatin1String("--quick-save")) {
            understood = setAction(QStringLiteral("quick-save"));
        } else if (argument == QLatin1String("--quit")) {
            understood = setAction(kQuit);
        } else if (argument == QLatin1String("--open-save")) {
            understood = setAction(QStringLiteral("open-save"));
            // The link is optional: the next word, unless it is another option.
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-')))
                request.url = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--open-save="))) {
            understood = setAction(QStringLiteral("open-save"));
            // "--open-save=" is 12 characters long, so what remains is the link; nothing after the
            // sign leaves url empty.
            request.url = argument.mid(12);
        } else if (!argument.startsWith(QLatin1Char('-')) && request.url.isEmpty()) {
            // A bare address, as a desktop hands over a link it opens with Kepto.
            understood = setAction(QStringLiteral("open-save"));
            // Once url is filled, another bare word falls to the last branch and fails the parse.
            request.url = argument;
        } else {
            understood = false;
        }
        // One argument that is not understood rejects the whole line, including what was parsed
        // before it.
        if (!understood)
            return std::nullopt;
    }
    return request;
}

bool LaunchRequest::startsHidden() const { return hidden || action == QLatin1String("quick-save"); }

LaunchActions::LaunchActions(std::map<QString, Handler> handlers, QObject* parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
{
}

void LaunchActions::request(const QString& action, const QString& parameter)
{
    // Unknown names stop here, before queueing, so run() can rely on at(), which throws for a
    // missing key.
    if (!m_handlers.contains(action)) {
        qCWarning(lcLaunch) << "unknown action" << action;
        return;
    }
    if (m_ready || action == kQuit) {
        run(action, parameter);
        return;
    }
    // At the limit the new request is dropped, and those already waiting keep their order.
    if (m_waiting.size() < kMaxWaiting)
        m_waiting.append({action, parameter});
}

void LaunchActions::ready()
{
    // Set before the loop, so an action requested by a handler that is just running starts
    // directly instead of joining the queue.
    m_ready = true;
    // The queue is moved out first, so the loop walks a list nobody else can change.
    const QList<QPair<QString, QString>> waiting = std::exchange(m_waiting, {});
    for (const auto& [action, parameter] : waiting)
        run(action, parameter);
}

// The lambda captures nothing and takes its data by value: parameters live in the coroutine frame,
// while captures would go with the temporary lambda at the first suspension.
void LaunchActions::run(const QString& action, const QString& parameter)
{
    // Nobody awaits the action: its failure ends here, told only to the log.
    [](Handler handler, QString action, QString parameter) -> QCoro::Task<> {
        try {
            co_await handler(std::move(parameter));
        } catch (const std::exception& error) {
            qCWarning(lcLaunch) << action << "failed:" << error.what();
        } catch (...) {
            qCWarning(lcLaunch) << action << "failed";
        }
    }(m_handlers.at(action), action, parameter);
}

} // namespace kepto
