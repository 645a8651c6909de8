/*
 * Creates the process-wide registry on first use and removes entries from it: removeKey erases one
 * entry and then runs its close hook, and clear repeats that, newest first, until the table is
 * empty.
 */
#include "platform/service_registry.h"

ServiceRegistry& ServiceRegistry::instance() {
    static ServiceRegistry registry;
    return registry;
}

bool ServiceRegistry::removeKey(std::type_index key, bool force) {
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    if (it->second.permanent && !force)
        return false;
    // The entry is moved out and erased before onClose runs, so the hook sees a table that no
    // longer holds it.
    Entry entry = std::move(it->second);
    m_entries.erase(it);
    if (entry.hooks)
        entry.hooks->onClose();
    return true;
}

void ServiceRegistry::clear() {
    // A close hook may register or remove services: look again each time.
    while (!m_entries.empty()) {
        auto newest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.order > newest->second.order)
                newest = it;
        }
        removeKey(newest->first, true);
    }
}
