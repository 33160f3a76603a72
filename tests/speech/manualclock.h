#pragma once

#include "speech/pause.h"

#include <QList>
#include <QObject>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

// A clock for the pauses that stands still until the test moves it on: a
// pause of minutes is over as soon as the test says so, and what the test
// sees in between does not depend on how fast the machine is. In place from
// its construction to its destruction.
class ManualClock final : public speech::PauseClock
{
public:
    ManualClock() { speech::SetPauseClock(this); }
    ~ManualClock() override
    {
        speech::SetPauseClock(nullptr);
        for (Wake *wake : std::as_const(m_wakes))
            wake->m_clock = nullptr;
    }
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    double nowMs() const override { return m_nowMs; }

    std::unique_ptr<QObject> wakeAfter(double ms, std::function<void()> due) override
    {
        auto wake = std::make_unique<Wake>(this, m_nowMs + std::max(ms, 0.0), std::move(due));
        m_wakes.append(wake.get());
        return wake;
    }

    // Moves the clock on; every wake that falls due is delivered from the
    // event loop, as a timer's would be, earliest first.
    void advance(double ms)
    {
        m_nowMs += ms;
        QList<Wake *> due;
        for (Wake *wake : std::as_const(m_wakes))
            if (wake->m_at <= m_nowMs)
                due.append(wake);
        std::stable_sort(due.begin(), due.end(),
                         [](const Wake *a, const Wake *b) { return a->m_at < b->m_at; });
        for (Wake *wake : std::as_const(due)) {
            m_wakes.removeOne(wake);
            // The wake is the call's context: destroyed first, it never comes.
            QMetaObject::invokeMethod(wake, wake->m_due, Qt::QueuedConnection);
        }
    }

    // Waits, processing events, until at least count wakes are pending (a
    // pause or a countdown waiting on this clock), at most boundMs of real
    // time.
    bool waitForWakes(qsizetype count = 1, int boundMs = 10000) const
    {
        return QTest::qWaitFor([&] { return m_wakes.size() >= count; }, boundMs);
    }
    qsizetype wakesPending() const { return m_wakes.size(); }
    // The time of the earliest wake pending; the clock's time when there is none.
    double nextWakeMs() const
    {
        double next = -1;
        for (const Wake *wake : m_wakes)
            if (next < 0 || wake->m_at < next)
                next = wake->m_at;
        return next < 0 ? m_nowMs : next;
    }

private:
    class Wake final : public QObject
    {
    public:
        Wake(ManualClock *clock, double at, std::function<void()> due)
            : m_clock(clock)
            , m_at(at)
            , m_due(std::move(due))
        {
        }
        ~Wake() override
        {
            if (m_clock)
                m_clock->m_wakes.removeOne(this);
        }
        ManualClock *m_clock;
        double m_at;
        std::function<void()> m_due;
    };

    double m_nowMs = 0;
    QList<Wake *> m_wakes;
};
