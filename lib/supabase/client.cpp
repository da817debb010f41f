/*
 * Sends REST requests to the project's rest/v1 address and turns the answers into JSON or
 * exceptions. The constructor joins one Auth and one RealtimeClient on the same address and key,
 * and passes each auth change on to realtime. Builders made by from() and rpc() hold this client,
 * whose executeRest does the sending. There each attempt asks Auth for a token, sends, and then
 * retries once after a 401, throws, or returns the parsed body.
 */
#include "supabase/client.h"

#include "supabase/http.h"

#include <QRegularExpression>

namespace supa {

using json = nlohmann::ordered_json;

namespace {

// Missing and null fields both give an empty string. Other non-string values are dumped as JSON
// text, so a numeric code 42 becomes "42" instead of raising a type error.
QString jsonText(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return it->is_string() ? detail::toQString(it->get<std::string>()) : detail::toQString(it->dump());
}

PostgrestException restError(const detail::HttpResponse& response)
{
    // A body that does not parse becomes an empty object and falls through to the message
    // fallbacks below; valid JSON that is no object, such as an array, is quoted raw.
    const json body = response.json().value_or(json::object());
    if (!body.is_object()) {
        return PostgrestException(QString::fromUtf8(response.body.left(500)), QString(), QString(), QString(),
                                  response.status);
    }
    QString message = jsonText(body, "message");
    if (message.isEmpty())
        message = detail::firstText(body, {"msg", "error_description", "error"});
    // With no usable text, an empty body or "{}" with status 500 reads "HTTP 500", while a
    // plain-text or HTML answer shows its first 500 bytes.
    if (message.isEmpty())
        message = response.body.isEmpty() || response.body.startsWith('{')
                      ? QStringLiteral("HTTP %1").arg(response.status)
                      : QString::fromUtf8(response.body.left(500));
    return PostgrestException(message, jsonText(body, "code"), jsonText(body, "details"), jsonText(body, "hint"),
                              response.status);
}

// The error PostgREST gives for a single-object request that does not find exactly one row.
PostgrestException notOneRow(size_t rows)
{
    return PostgrestException(
        QStringLiteral("JSON object requested, multiple (or no) rows returned"), QStringLiteral("PGRST116"),
        QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row").arg(rows),
        QString(), 406);
}

} // namespace

Client::Client(QUrl url, QString anonKey, ClientOptions options, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_anonKey(std::move(anonKey))
    , m_options(std::move(options))
    , m_network(m_options.networkAccessManager)
{
    // A manager made here is a child of the client; one passed in can be deleted by its owner
    // first, which the QPointer turns into null.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    AuthOptions authOptions;
    authOptions.sessionFile = m_options.sessionFile;
    authOptions.autoRefreshToken = m_options.autoRefreshToken;
    authOptions.flow = m_options.authFlow;
    authOptions.requestTimeout = m_options.requestTimeout;
    m_auth = new Auth(m_url, m_anonKey, authOptions, m_network, this);
    m_realtime = new RealtimeClient(m_url, m_anonKey, m_options.realtime, this);
    connect(m_auth, &Auth::authStateChanged, this,
            [this](AuthChangeEvent, const std::optional<Session>& session) {
                // After a sign-out the session is empty, so realtime goes back to the anon key.
                m_realtime->setAuth(session ? session->accessToken : m_anonKey);
            });
}

Client::~Client() = default;

QueryBuilder Client::from(const QString& table) { return QueryBuilder(this, table); }

FilterBuilder Client::rpc(const QString& function, const json& params)
{
    RestRequest request;
    request.method = "POST";
    request.path = QStringLiteral("rpc/") + function;
    request.body = params;
    return FilterBuilder(this, std::move(request));
}

QCoro::Task<json> Client::executeRest(RestRequest request)
{
    // The client can be destroyed while this coroutine is suspended, so self must be checked after
    // a co_await before any member is touched.
    QPointer<Client> self(this);
    const QByteArray payload = request.body ? QByteArray::fromStdString(request.body->dump()) : QByteArray();
    const bool objectAccept = request.header("Accept") == "application/vnd.pgrst.object+json";
    for (int attempt = 0;; ++attempt) {
        // Fetched anew in each attempt, so the retry carries the refreshed token.
        const QString token = co_await m_auth->bearerToken();
        if (!self || !m_network)
            throw NetworkException(QStringLiteral("The Supabase client is gone"));
        QNetworkRequest http(
            detail::endpoint(m_url, QStringLiteral("rest/v1/") + request.path, request.encodedQuery()));
        http.setRawHeader("apikey", m_anonKey.toUtf8());
        http.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (request.body)
            http.setRawHeader("Content-Type", "application/json");
        // Set last, because setRawHeader replaces a header of the same name: the request's own
        // headers win over the defaults above.
        for (const auto& [name, value] : std::as_const(request.headers))
            http.setRawHeader(name, value);

        const detail::HttpResponse response =
            co_await detail::send(m_network, http, request.method, payload, m_options.requestTimeout);
        if (!self)
            throw NetworkException(QStringLiteral("The Supabase client is gone"));
        // An access token the server no longer takes (expired early, revoked key): refresh once.
        if (response.status == 401 && attempt == 0 && co_await m_auth->recoverFromUnauthorized(token)) {
            if (!self)
                throw NetworkException(QStringLiteral("The Supabase client is gone"));
            continue;
        }
        if (!response.ok()) {
            PostgrestException error = restError(response);
            // The (^|\D) part keeps "10 rows" from counting as zero; "Results contain 0 rows"
            // matches and gives null instead of an error.
            static const QRegularExpression noRows(QStringLiteral("(^|\\D)0 rows"));
            if (request.shape == ResultShape::MaybeSingle && objectAccept && error.code() == u"PGRST116"
                && noRows.match(error.details()).hasMatch())
                co_return json();
            throw error;
        }
        // An empty body is valid and ends as JSON null; only a non-blank body that fails to parse
        // is an error.
        std::optional<json> body = response.json();
        if (!body && !response.body.trimmed().isEmpty())
            throw PostgrestException(QStringLiteral("The server's answer is not JSON"), QString(), QString(),
                                     QString(), response.status);
        json data = body ? std::move(*body) : json();
        // Without the object Accept header the rows come as a list, so the count is checked here:
        // none gives null, one gives that row, two or more throw.
        if (request.shape == ResultShape::MaybeSingle && !objectAccept && data.is_array()) {
            if (data.empty())
                co_return json();
            if (data.size() > 1)
                throw notOneRow(data.size());
            co_return json(data[0]);
        }
        co_return data;
    }
}

} // namespace supa
