#pragma once

#include "core/Expected.h"

#include <QFile>
#include <QString>
#include <dlfcn.h>
#include <utility>

// A library opened at run time and the functions resolved from it. It is closed again when its loader
// refuses it, so nothing of it has run beyond the checks; a loader that accepts the library keeps it
// open for the rest of the process.
class DynamicLibrary
{
public:
    // The library at `path` (a file or a name the dynamic linker finds), bound as `binding` asks
    // (RTLD_NOW or RTLD_LAZY) and local to its users; the linker's reason when it does not open.
    static Expected<DynamicLibrary> open(const QString& path, int binding = RTLD_NOW)
    {
        void* handle = dlopen(QFile::encodeName(path).constData(), binding | RTLD_LOCAL);
        if (!handle)
            return unexpected(Error(QString::fromLocal8Bit(dlerror())));
        return DynamicLibrary(handle);
    }

    DynamicLibrary(DynamicLibrary&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
        , m_missing(std::move(other.m_missing))
    { }
    DynamicLibrary& operator=(DynamicLibrary&&) = delete;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }

    // Looks `name` up (in the library and what it needs); a name not found is remembered when it is
    // the first one missing.
    template <typename F> bool resolve(const char* name, F& function)
    {
        function = reinterpret_cast<F>(dlsym(m_handle, name));
        if (!function && m_missing.isEmpty())
            m_missing = QString::fromLatin1(name);
        return function != nullptr;
    }
    // The first name resolve() did not find; empty when it found all.
    QString firstMissing() const { return m_missing; }

    // Accepted: the library stays open for the rest of the process.
    void keep() { m_handle = nullptr; }

private:
    explicit DynamicLibrary(void* handle)
        : m_handle(handle)
    { }

    void* m_handle;
    QString m_missing;
};
