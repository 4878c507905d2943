#pragma once

// The process-wide instance of a service that the composition root provides. Services whose
// implementation lives behind an interface are registered once at start-up; until then shared()
// gives nullptr and callers skip what needs the service.
template <typename T> class SharedInstance
{
public:
    static T* shared() { return s_instance; }
    static void setShared(T* instance) { s_instance = instance; }

private:
    inline static T* s_instance = nullptr;
};
