/*
 * Parks a forked child after its work until a SIGKILL ends it, using one byte through a pipe as
 * the signal that the work has finished.
 */
#include "tests/support/ParkedChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

ParkedChild::ParkedChild(const std::function<void()>& work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        work();
        const char done = 1;
        [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &done, 1);
        pause();
        _exit(0);
    }
    char done = 0;
    started_ = pid_ > 0 && read(pipeEnds[0], &done, 1) == 1;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

ParkedChild::~ParkedChild()
{
    kill();
}

void ParkedChild::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Forgets the reaped pid, so a second call or the destructor returns early.
    pid_ = -1;
}
