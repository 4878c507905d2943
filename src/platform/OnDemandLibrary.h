#pragma once

#include "core/Expected.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A library opened when it is first needed rather than at start-up, by whichever worker thread asks
// first; every caller gets the outcome of that one opening. Opening blocks, so it is asked for off
// the main thread.
template <typename Library> class OnDemandLibrary
{
public:
    using Outcome = Expected<std::shared_ptr<const Library>>;

    explicit OnDemandLibrary(std::function<Outcome()> open)
        : m_open(std::move(open))
    { }
    // One already opened (or refused).
    explicit OnDemandLibrary(Outcome opened)
        : m_outcome(std::move(opened))
    { }

    Outcome get()
    {
        const std::lock_guard<std::mutex> opening(m_opening);
        if (std::optional<Outcome> known = outcome())
            return *known;
        Outcome opened = m_open();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_outcome = opened;
        return opened;
    }

    // What the opening gave; none while nobody asked or while it is under way. Never waits for an
    // opening, so the main thread may ask.
    std::optional<Outcome> outcome() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_outcome;
    }

private:
    std::function<Outcome()> m_open;
    // Held for the whole opening, so that it happens once.
    std::mutex m_opening;
    mutable std::mutex m_mutex;
    std::optional<Outcome> m_outcome;
};
