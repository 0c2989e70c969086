// A graph event sink that queues the events for a thread that waits on them:
// the event loop of a command-line tool, a test or a benchmark, where no
// main window takes the events.
//
// Construction installs the waiter as the sink (setGraphEventSink);
// destruction puts the previous sink back. Events that arrive after the
// waiter has gone are dropped safely.
//
// Threads: the sink side runs on streaming threads; wait and clear belong
// to the one thread that owns the waiter.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "graphs/GraphEvents.h"

class GraphEventWaiter {
public:
    GraphEventWaiter();
    ~GraphEventWaiter();
    GraphEventWaiter(const GraphEventWaiter&) = delete;
    GraphEventWaiter& operator=(const GraphEventWaiter&) = delete;

    // The next event, waiting up to `timeout` for one; nullopt when none came.
    std::optional<GraphEventMessage> wait(std::chrono::milliseconds timeout);

    // Drops every queued event.
    void clear();

    struct Queue;

private:
    std::shared_ptr<Queue> queue_;
    GraphEventSink previous_;
};
