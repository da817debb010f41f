/*
 * Holds the name, icon and colour of a collection being made and sends them to the collection
 * repository. Each setter emits only on a real change, so a binding that writes the same value
 * back ends there. create() checks the input and raises the busy flag, then run() awaits the
 * repository and finishes with created() on success. reset() cancels a run before it restores the
 * start values.
 */
#include "features/new_collection/new_collection_controller.h"

#include "models/collection.h"
#include "repositories/collection_repository.h"
#include "services/supabase_service.h"


namespace kepto {

NewCollectionController::NewCollectionController(QObject* parent)
    : ControllerBase(parent)
    , m_icon(Collection::defaultIcon)
    , m_color(Collection::defaultColor)
{
}

const QStringList& NewCollectionController::iconChoices()
{
    // The airplane and the shopping bags carry U+FE0F so they draw as emoji.
    static const QStringList icons{
        QStringLiteral("📁"), QStringLiteral("💍"), QStringLiteral("💻"),         QStringLiteral("🍜"),
        QStringLiteral("✈\uFE0F"), QStringLiteral("🎬"), QStringLiteral("📚"), QStringLiteral("🛍\uFE0F"),
        QStringLiteral("🎨"), QStringLiteral("⭐"),
    };
    return icons;
}

const QStringList& NewCollectionController::colorChoices()
{
    static const QStringList colors{
        QStringLiteral("#6366F1"), QStringLiteral("#EC4899"), QStringLiteral("#F59E0B"), QStringLiteral("#10B981"),
        QStringLiteral("#EF4444"), QStringLiteral("#8B5CF6"), QStringLiteral("#06B6D4"), QStringLiteral("#F43F5E"),
    };
    return colors;
}

void NewCollectionController::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void NewCollectionController::setIcon(const QString& icon)
{
    if (m_icon == icon)
        return;
    m_icon = icon;
    emit iconChanged();
}

void NewCollectionController::setColor(const QString& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
}

void NewCollectionController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void NewCollectionController::create()
{
    const QString name = m_name.trimmed();
    // A name of spaces trims to empty and stops here, and so does a second press while a creation
    // is under way.
    if (name.isEmpty() || m_busy)
        return;
    // Raised before run(), which returns here as soon as it suspends: the next create() must
    // already find the flag set.
    setBusy(true);
    run(name, m_icon, m_color);
}

void NewCollectionController::reset()
{
    m_runs.cancel();  // a creation under way no longer touches the emptied sheet
    setName(QString());
    setIcon(Collection::defaultIcon);
    setColor(Collection::defaultColor);
    setBusy(false);
}

// The strings are taken by value because the coroutine still needs them after create() has
// returned and its local name is gone.
QCoro::Task<> NewCollectionController::run(QString name, QString icon, QString color)
{
    const LatestLoad::Ticket mine = m_runs.current(this);
    try {
        const CollectionRepository& repository = requireCollections(services());
        co_await mine(repository.create(name, icon, color));
        // Lowered before created() goes out, so a handler of the signal already finds the
        // controller idle.
        setBusy(false);
        emit created();
    } catch (const std::exception&) {
        // No message: the inputs stay and the user can try again.
        setBusy(false);
    }
}

} // namespace kepto
