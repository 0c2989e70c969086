// User-visible messages.
//
// Every message the program shows goes through showMessage: a modal message
// box without parent, the given text and caption (window title), one OK
// button. The handler is a seam: the window program installs the message box
// (installMessageBoxHandler, app/MessageBox.h), the command-line tools print
// to stderr (the default), tests record.
//
// Threads: showMessage may be called from any thread; the message box handler
// blocks a job thread until the user has closed the box on the
// user-interface thread.
#pragma once

#include <functional>
#include <string>

using MessageHandler = std::function<void(const std::string& text, const std::string& caption)>;

void showMessage(const std::string& text, const std::string& caption = {});

// Installs a handler and returns the one it replaces. An empty handler
// restores the default, which writes "caption: text" lines to stderr.
MessageHandler setMessageHandler(MessageHandler handler);

// How many messages the calling thread has shown so far: a job compares it
// before and after a step to learn whether the step reported a failure.
int messagesShownOnThisThread();
