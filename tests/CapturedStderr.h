#pragma once

#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdio>

// Catches what is written to stderr (by any thread) while it lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const QString& path)
        : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        std::FILE* sink = std::fopen(path_.toLocal8Bit().constData(), "w");
        dup2(fileno(sink), STDERR_FILENO);
        std::fclose(sink);
    }
    ~CapturedStderr() { restore(); }

    QString text() {
        restore();
        QFile file(path_);
        file.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    QString path_;
    int saved_ = -1;
};
