#pragma once

#include "platform/app_exception.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

// Implemented by services and controllers that want the registry's hooks.
class RegistryLifecycle {
public:
    virtual ~RegistryLifecycle() = default;
    // Runs on the first look-up after registration (before register returns).
    virtual void onInit() {}
    // Runs when the registration is deleted or replaced.
    virtual void onClose() {}
};

// One process-wide table from a type to one instance of that type.
//  - put: the first registration wins; a second instance of a registered type
//    is dropped and the registered one returned;
//  - the first look-up of a new registration runs its onInit hook, and put
//    looks the type up, so the hook has run when put returns;
//  - find of an unregistered type throws ServiceNotFoundError;
//  - remove runs onClose (a permanent registration needs force);
//  - replace is remove plus put with the same permanent flag.
class ServiceRegistry {
public:
    static ServiceRegistry& instance();

    template <typename T>
    T& put(std::shared_ptr<T> service, bool permanent = false) {
        const std::type_index key(typeid(T));
        if (m_entries.find(key) == m_entries.end()) {
            Entry entry;
            entry.instance = service;
            entry.permanent = permanent;
            entry.typeName = QString::fromLatin1(typeid(T).name());
            entry.order = ++m_registrations;
            if constexpr (std::is_base_of_v<RegistryLifecycle, T>) {
                RegistryLifecycle* hooks = service.get();
                entry.hooks = hooks;
            }
            m_entries.emplace(key, std::move(entry));
        }
        return find<T>();
    }

    // Waits for the builder's result, then registers it (not permanent).
    template <typename T>
    QCoro::Task<T*> putAsync(QCoro::Task<std::shared_ptr<T>> builder) {
        std::shared_ptr<T> built = co_await std::move(builder);
        co_return &put<T>(std::move(built), false);
    }

    template <typename T>
    T& find() {
        auto it = m_entries.find(std::type_index(typeid(T)));
        if (it == m_entries.end())
            throw ServiceNotFoundError(QStringLiteral("%1 not found. You need to register it first.")
                                           .arg(QString::fromLatin1(typeid(T).name())));
        Entry& entry = it->second;
        if (!entry.initialised) {
            entry.initialised = true;
            if (entry.hooks)
                entry.hooks->onInit();
        }
        return *std::static_pointer_cast<T>(entry.instance);
    }

    // The registered instance, or nullptr (runs onInit like find).
    template <typename T>
    T* tryFind() {
        return isRegistered<T>() ? &find<T>() : nullptr;
    }

    template <typename T>
    std::shared_ptr<T> shared() {
        find<T>();
        return std::static_pointer_cast<T>(m_entries.at(std::type_index(typeid(T))).instance);
    }

    // The registered instance shared, or nullptr: for a caller that keeps
    // using it while the registration may go.
    template <typename T>
    std::shared_ptr<T> tryShared() {
        return isRegistered<T>() ? shared<T>() : nullptr;
    }

    template <typename T>
    bool isRegistered() const {
        return m_entries.find(std::type_index(typeid(T))) != m_entries.end();
    }

    template <typename T>
    bool remove(bool force = false) {
        return removeKey(std::type_index(typeid(T)), force);
    }

    template <typename T>
    T& replace(std::shared_ptr<T> service) {
        const std::type_index key(typeid(T));
        bool permanent = false;
        if (auto it = m_entries.find(key); it != m_entries.end())
            permanent = it->second.permanent;
        removeKey(key, true);
        return put<T>(std::move(service), permanent);
    }

    // Removes every registration, newest first, running close hooks (the
    // end of the application, tests): a service goes before the ones it was
    // built on.
    void clear();
    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        std::shared_ptr<void> instance;
        RegistryLifecycle* hooks = nullptr;
        bool permanent = false;
        bool initialised = false;
        QString typeName;
        quint64 order = 0; // registration order
    };
    bool removeKey(std::type_index key, bool force);

    std::unordered_map<std::type_index, Entry> m_entries;
    quint64 m_registrations = 0;
};

// Shorthand for ServiceRegistry::instance().find<T>().
template <typename T>
T& findService() {
    return ServiceRegistry::instance().find<T>();
}
