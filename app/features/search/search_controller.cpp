/*
 * Searches saved items by typed text, or lists the dead links narrowed by that text. Typing waits
 * on a timer, while submitting and switching the mode search at once; all of them end in search(),
 * which awaits runSearch() and puts the outcome into the results, the error and the state flags.
 * body() turns those flags into the one word that names what to show. Emptying the query outside
 * dead-link mode cancels a running search and brings back the opening text.
 */
#include "search_controller.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/router.h"
#include "repositories/item_repository.h"
#include "repositories/link_health_repository.h"


#include <exception>

namespace kepto {

SearchController::SearchController(QObject* parent)
    : ControllerBase(parent)
{
    // Each edit starts the 350 ms again: letters typed 100 ms apart lead to one search, 350 ms
    // after the last.
    m_delay.setSingleShot(true);
    m_delay.setInterval(350);
    connect(&m_delay, &QTimer::timeout, this, [this] { search(m_pendingText); });
}

// The delay timer dies with the screen, so nothing searches after it closed.
SearchController::~SearchController() = default;

QString SearchController::errorText() const
{
    return m_error ? QStringLiteral("검색 실패: ") + *m_error : QString();
}

QString SearchController::body() const
{
    // The order matters. A running search hides earlier outcomes, and the error is tested before
    // m_searched because showOpeningText() clears that flag but keeps the error, so a failure
    // still reads "failed" and not "idle".
    if (m_searching)
        return QStringLiteral("searching");
    if (m_error)
        return QStringLiteral("failed");
    if (!m_searched)
        return QStringLiteral("idle");
    if (m_results.rowCount() == 0)
        return QStringLiteral("empty");
    return QStringLiteral("results");
}

void SearchController::textEdited(const QString& text)
{
    if (m_text != text) {
        m_text = text;
        emit textChanged();
    }
    // One pending search at most; every change starts the wait again.
    m_pendingText = text;
    m_delay.start();
}

void SearchController::submit(const QString& text)
{
    // Without this the search still waiting from typing would run again after the submitted one.
    m_delay.stop();
    if (m_text != text) {
        m_text = text;
        emit textChanged();
    }
    search(text);
}

void SearchController::clear()
{
    m_delay.stop();
    m_text.clear();
    emit textChanged();
    showOpeningText();
}

void SearchController::setDeadOnly(bool on)
{
    if (m_deadOnly == on)
        return;
    m_deadOnly = on;
    emit deadOnlyChanged();
    // m_text already holds the latest typing, so the search below covers what the timer was
    // waiting for.
    m_delay.stop();
    if (services())
        search(m_text);
}

void SearchController::servicesSet()
{
    // Catches up when the switch was turned on before there were services, since setDeadOnly()
    // could not search then.
    if (m_deadOnly && services())
        search(m_text);
}

bool SearchController::matches(const Item& item, const QString& text)
{
    // A field without a value counts as no match.
    const auto holds = [&text](const std::optional<QString>& field) {
        return field && field->contains(text, Qt::CaseInsensitive);
    };
    return holds(item.title()) || holds(item.note()) || holds(item.description()) || holds(item.siteName())
        || item.url().contains(text, Qt::CaseInsensitive) || item.tags().contains(text);
}

void SearchController::showOpeningText()
{
    m_searches.cancel();  // an answer still on its way no longer counts
    m_results.reset({});
    m_searching = false;
    m_searched = false;
    emit stateChanged();
}

QCoro::Task<QList<Item>> SearchController::runSearch(QString text)
{
    // An empty text keeps every unlocked item of this list, which is why search() lets an empty
    // query through in this mode.
    if (m_deadOnly) {
        // A user's dead links are few: read them all and match the text here.
        const LinkHealthRepository& repository = requireLinkHealth(services());
        QList<Item> dead = co_await repository.deadItems(1000);
        // Locked items stay out of search, as they do out of the text search.
        dead.removeIf([&text](const Item& item) { return item.isLocked() || (!text.isEmpty() && !matches(item, text)); });
        co_return dead;
    }
    // When set, m_search answers the text search in place of the repository; dead-link mode does
    // not use it.
    if (m_search)
        co_return co_await m_search(std::move(text));
    const ItemRepository& repository = requireItems(services());
    co_return co_await repository.search(std::move(text));
}

QCoro::Task<> SearchController::search(QString text)
{
    const QString query = text.trimmed();
    if (query.isEmpty() && !m_deadOnly) {
        // A failure stays until a search starts.
        showOpeningText();
        co_return;
    }
    const LatestLoad::Ticket load = m_searches.start(this);
    // Set together with the cleared error before the first await, so one stateChanged moves body()
    // straight to "searching".
    m_searching = true;
    m_error.reset();
    emit stateChanged();

    QList<Item> found;
    std::optional<QString> error;
    try {
        found = co_await load(runSearch(query));
    } catch (const std::exception& e) {
        error = userText(e);
    }
    // What this mode finds is dead, so each item is also marked in the deadLinks() held by the
    // services.
    if (m_deadOnly && !error && services()) {
        for (const Item& item : found)
            services()->deadLinks()->set(item.id(), true);
    }
    // Comes after the loop above because it moves found away. A failed search empties the list
    // instead of leaving older results under the error.
    m_results.reset(error ? QList<Item>() : std::move(found));
    m_error = error;
    m_searching = false;
    m_searched = true;
    emit stateChanged();
    emit finished();
}

void SearchController::openResult(const QString& id)
{
    openResultAndWait(id);
}

QCoro::Task<> SearchController::openResultAndWait(QString id)
{
    Router* router = part(&AppServices::router);
    if (!router)
        co_return;
    try {
        co_await whileAlive(this, router->push(QStringLiteral("/item/") + encodeUriComponent(id)));
    } catch (const std::exception& e) {
        // A failure to open is only logged; the results and the search state stay as they were.
        qCWarning(lcSearch) << "item not opened:" << kepto::errorText(e);
        co_return;
    }
    // Runs the search again once the push has completed. With blank text outside dead-link mode
    // there is nothing to repeat.
    if (m_deadOnly || !m_text.trimmed().isEmpty())
        co_await search(m_text);
}

} // namespace kepto
