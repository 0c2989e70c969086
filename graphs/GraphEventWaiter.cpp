/*
 * Passes graph events from the threads that post them to one waiting thread, through a locked
 * first-in, first-out queue that the installed sink and the waiter both own.
 */
#include "graphs/GraphEventWaiter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

struct GraphEventWaiter::Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<GraphEventMessage> events;
};

GraphEventWaiter::GraphEventWaiter() : queue_(std::make_shared<Queue>())
{
    // The sink holds the queue, so a streaming thread that took the sink just
    // before the waiter went still posts into live memory.
    std::shared_ptr<Queue> queue = queue_;
    previous_ = setGraphEventSink([queue](GraphEventMessage event) {
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            queue->events.push_back(std::move(event));
        }
        queue->arrived.notify_one();
    });
}

GraphEventWaiter::~GraphEventWaiter()
{
    // Nested waiters must go in reverse order: if A, made before B, went first, B would later put
    // A's sink back, filling a queue nobody reads.
    setGraphEventSink(std::move(previous_));
}

std::optional<GraphEventMessage> GraphEventWaiter::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(queue_->mutex);
    // The queue is checked before sleeping, so an event already there returns at once, even with a
    // zero timeout.
    if (!queue_->arrived.wait_for(lock, timeout, [this] { return !queue_->events.empty(); }))
        return std::nullopt;
    GraphEventMessage event = std::move(queue_->events.front());
    queue_->events.pop_front();
    return event;
}

void GraphEventWaiter::clear()
{
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->events.clear();
}
