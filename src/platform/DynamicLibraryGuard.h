#pragma once

#include <dlfcn.h>

// A library opened at run time that is closed again when its loader refuses it: nothing of it has run
// beyond the checks. A loader that accepts the library keeps it open for the rest of the process.
class DynamicLibraryGuard
{
public:
    explicit DynamicLibraryGuard(void* handle)
        : m_handle(handle)
    { }
    ~DynamicLibraryGuard()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    DynamicLibraryGuard(const DynamicLibraryGuard&) = delete;
    DynamicLibraryGuard& operator=(const DynamicLibraryGuard&) = delete;

    void keep() { m_handle = nullptr; }

private:
    void* m_handle;
};
