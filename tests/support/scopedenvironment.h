/*
 * Changes one environment variable for an object's lifetime, then puts back its old value or its
 * absence.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        // Copied, because setenv may invalidate getenv's pointer.
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnvironment() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object.
    const char* m_name;
    std::optional<std::string> m_old;
};
