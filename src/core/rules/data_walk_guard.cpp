/*
 * Turns a refused walk step into one warning: refuseStep words the reason, and refuse logs only
 * the first refusal of a walk and marks the walk stopped.
 */
#include "rules/data_walk_guard.h"

#include "services/logging_service.h"

DataWalkGuard::DataWalkGuard(QString walk, int maxDepth) : m_walk(std::move(walk)), m_maxDepth(maxDepth) {}

bool DataWalkGuard::refuseStep(const QString& id, const QString& name) {
    // Depth is checked first, so a too-deep step that also repeats an id is reported as too deep.
    if (int(m_path.size()) >= m_maxDepth)
        refuse(QStringLiteral("more than %1 levels deep at %2 (%3)").arg(m_maxDepth).arg(name, id));
    else
        refuse(QStringLiteral("%1 (%2) leads back to itself").arg(name, id));
    return false;
}

void DataWalkGuard::refuse(const QString& reason) {
    if (!m_stopped)
        LoggingService::warning(QStringLiteral("Stopped the ") + m_walk +
                                QStringLiteral(" walk over the game data: ") + reason +
                                QStringLiteral(", not followed further"));
    m_stopped = true;
}
