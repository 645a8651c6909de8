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
    Entry entry = std::move(it->second);
    m_entries.erase(it);
    if (entry.hooks)
        entry.hooks->onClose();
    return true;
}

void ServiceRegistry::clear() {
    while (!m_entries.empty()) {
        auto it = m_entries.begin();
        removeKey(it->first, true);
    }
}
