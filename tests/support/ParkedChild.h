// A child process that does some work and then waits to be killed: how a
// test makes a process that dies in the middle of something (a writer
// before its commit, a tool run with its folder full).
#pragma once

#include <sys/types.h>

#include <functional>

class ParkedChild {
public:
    // Forks; the child runs `work`, tells the parent, and waits. Returns
    // once `work` has run in the child (started() says whether it did).
    explicit ParkedChild(const std::function<void()>& work);
    // Kills the child if it still waits.
    ~ParkedChild();
    ParkedChild(const ParkedChild&) = delete;
    ParkedChild& operator=(const ParkedChild&) = delete;

    bool started() const { return started_; }
    // SIGKILL, and waits for the end: the child's own clean-up never runs.
    void kill();

private:
    pid_t pid_ = -1;
    bool started_ = false;
};
