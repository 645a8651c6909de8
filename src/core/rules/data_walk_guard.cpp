#include "rules/data_walk_guard.h"

#include "services/logging_service.h"

#include <algorithm>

DataWalkGuard::DataWalkGuard(QString walk, int maxDepth) : m_walk(std::move(walk)), m_maxDepth(maxDepth) {}

bool DataWalkGuard::enter(const QString& id, const QString& name) {
    if (int(m_path.size()) >= m_maxDepth) {
        refuse(QStringLiteral("more than %1 levels deep at %2 (%3)").arg(m_maxDepth).arg(name, id));
        return false;
    }
    if (!id.isEmpty() && std::find(m_path.cbegin(), m_path.cend(), id) != m_path.cend()) {
        refuse(QStringLiteral("%1 (%2) leads back to itself").arg(name, id));
        return false;
    }
    m_path.push_back(id);
    return true;
}

void DataWalkGuard::leave() {
    m_path.pop_back();
}

void DataWalkGuard::refuse(const QString& reason) {
    if (!m_stopped)
        LoggingService::warning(QStringLiteral("Stopped the ") + m_walk +
                                QStringLiteral(" walk over the game data: ") + reason +
                                QStringLiteral(", not followed further"));
    m_stopped = true;
}

DataWalkGuard::Step::Step(DataWalkGuard& guard, const QString& id, const QString& name)
    : m_guard(guard), m_entered(guard.enter(id, name)) {}

DataWalkGuard::Step::~Step() {
    if (m_entered)
        m_guard.leave();
}
