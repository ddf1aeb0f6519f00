#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Catches what is written to stderr (by any thread) while it lives, through a pipe: a file would be
// held to a test's file size limit. Meant for a few lines; the pipe holds 64 KiB.
class CapturedStderr {
public:
    CapturedStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (pipe(pipe_) == 0) {
            dup2(pipe_[1], STDERR_FILENO);
            // The reading end never waits, so soFar() can look while the writers go on.
            fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        }
    }
    ~CapturedStderr() {
        restore();
        close(pipe_[0]);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Everything caught; stderr is the terminal's again afterwards.
    QString text() {
        restore();
        return soFar();
    }
    // What was caught until now, while stderr stays caught (for a test that waits for a line).
    QString soFar() {
        char buffer[512];
        for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
            caught_.append(buffer, n);
        return QString::fromLocal8Bit(caught_);
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(pipe_[1]);
        saved_ = -1;
    }

    int saved_ = -1;
    int pipe_[2] = {-1, -1};
    QByteArray caught_;
};
