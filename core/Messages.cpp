/*
 * Passes each message to one process-wide handler and keeps a count per thread. showMessage and
 * setMessageHandler share the handler under one mutex, while the thread-local counter needs no
 * lock.
 */
#include "core/Messages.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

void printToStderr(const std::string& text, const std::string& caption)
{
    if (caption.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

std::mutex handlerMutex;
MessageHandler currentHandler = printToStderr;
thread_local int shownOnThisThread = 0;

}  // namespace

void showMessage(const std::string& text, const std::string& caption)
{
    ++shownOnThisThread;
    MessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        handler = currentHandler;
    }
    // Runs on a copy, outside the lock: a handler that blocks does not hold up other threads, and
    // one that itself calls showMessage does not deadlock.
    handler(text, caption);
}

MessageHandler setMessageHandler(MessageHandler handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    MessageHandler previous = std::move(currentHandler);
    currentHandler = handler ? std::move(handler) : MessageHandler(printToStderr);
    return previous;
}

int messagesShownOnThisThread()
{
    return shownOnThisThread;
}
