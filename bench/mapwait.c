/* Starts a program, waits until it maps a top-level window, asks that window to close
 * (WM_DELETE_WINDOW) and waits for the program to end. Prints the time from start to map in
 * milliseconds, the program's own peak resident memory (VmHWM, read just before the close) and the
 * largest peak of it and its children, in kilobytes:
 *     mapwait PROGRAM [ARG...]  ->  "mapped_ms 123.4 peak_kb 45678 tree_peak_kb 50000 exit 0"
 * Needs DISPLAY and no window manager (top-level windows are children of the root). */
#define _GNU_SOURCE
#include <X11/Xlib.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long own_peak_kb(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "r");
    long kb = -1;
    char line[256];
    while (status && fgets(line, sizeof line, status))
        if (sscanf(line, "VmHWM: %ld", &kb) == 1)
            break;
    if (status)
        fclose(status);
    return kb;
}

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: mapwait PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fputs("mapwait: cannot open the display\n", stderr);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        perror("mapwait: exec");
        _exit(127);
    }

    double mapped = -1;
    Window window = 0;
    while (mapped < 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == root) {
            mapped = now_ms() - start;
            window = event.xmap.window;
        }
    }
    usleep(300 * 1000);
    const long peak = own_peak_kb(child);

    XEvent close = {0};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);

    int status = 0;
    struct rusage usage;
    alarm(10);
    if (wait4(child, &status, 0, &usage) < 0) {
        kill(child, SIGKILL);
        fputs("mapwait: the program did not end after the close request\n", stderr);
        return 1;
    }
    printf("mapped_ms %.1f peak_kb %ld tree_peak_kb %ld exit %d\n", mapped, peak, usage.ru_maxrss,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    XCloseDisplay(display);
    return 0;
}
