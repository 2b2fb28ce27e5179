#pragma once

#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>

namespace brevane {

/// Thrown by lookupService for a type that was never registered (a programming error).
class ServiceNotRegistered : public std::logic_error {
public:
    explicit ServiceNotRegistered(const char *typeName)
        : std::logic_error(std::string("service not registered: ") + typeName) {}
};

/// Process-wide singletons keyed by the static type named at registration.
class ServiceLocator {
public:
    /// The one locator of the process.
    static ServiceLocator &instance() {
        static ServiceLocator locator;
        return locator;
    }

    /// Registers instance as the singleton of T, replacing an earlier one.
    template <typename T> void registerService(std::shared_ptr<T> instance) {
        m_services[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(instance));
    }

    /// The singleton registered for T; throws ServiceNotRegistered when there is none.
    template <typename T> T &lookupService() const {
        const auto it = m_services.find(std::type_index(typeid(T)));
        if (it == m_services.end() || !it->second)
            throw ServiceNotRegistered(typeid(T).name());
        return *static_cast<T *>(it->second.get());
    }

    /// The shared pointer registered for T, or null.
    template <typename T> std::shared_ptr<T> findService() const {
        const auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    /// True when T has a singleton.
    template <typename T> bool hasService() const { return m_services.count(std::type_index(typeid(T))) != 0; }

    /// Drops every singleton (tests and the end of the process).
    void clear() { m_services.clear(); }

private:
    std::map<std::type_index, std::shared_ptr<void>> m_services;
};

/// Registers instance as the singleton of T in the process locator.
template <typename T> void registerService(std::shared_ptr<T> instance) {
    ServiceLocator::instance().registerService<T>(std::move(instance));
}

/// The singleton of T in the process locator; throws ServiceNotRegistered when there is none.
template <typename T> T &lookupService() { return ServiceLocator::instance().lookupService<T>(); }

} // namespace brevane
