/* Starts a program, waits until it maps a top-level window, lets it settle, measures it, asks that
 * window to close (WM_DELETE_WINDOW, then SIGTERM, then SIGKILL) and waits for the program to end.
 *     mapwait [-s SETTLE-S] [-i IDLE-S] PROGRAM [ARG...]
 * prints one line:
 *     mapped_ms 123.4 anon_kb A file_kb F shmem_kb S cpu_ms C idle_pct I exit E
 * mapped_ms: from the fork to the window's MapNotify. anon_kb, file_kb, shmem_kb: RssAnon, RssFile and
 * RssShmem SETTLE-S seconds (default 2) after the map; shared memory apart, as JACK's port table lives
 * there and is not the program's own. cpu_ms: CPU time of the program and its children that ended,
 * from the exec to that moment. idle_pct: CPU time of all its threads over the next IDLE-S seconds
 * (default 0, not measured), in % of one core.
 * Needs DISPLAY and no window manager (top-level windows are children of the root). */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
    struct timespec t = {(time_t)(ms / 1000), (long)((ms - 1000 * (time_t)(ms / 1000)) * 1e6)};
    while (nanosleep(&t, &t) != 0)
        ;
}

static long status_kb(pid_t pid, const char* key) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "r");
    long kb = -1;
    const size_t length = strlen(key);
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, key, length) == 0 && line[length] == ':') {
            kb = atol(line + length + 1);
            break;
        }
    if (status)
        fclose(status);
    return kb;
}

/* utime + stime + cutime + cstime, in milliseconds. */
static double cpu_ms(pid_t pid) {
    char path[64], text[2048];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* stat = fopen(path, "r");
    if (!stat)
        return -1;
    const size_t n = fread(text, 1, sizeof text - 1, stat);
    fclose(stat);
    text[n] = 0;
    const char* fields = strrchr(text, ')');
    unsigned long long utime, stime;
    long long cutime, cstime;
    if (!fields || sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld",
                          &utime, &stime, &cutime, &cstime) != 4)
        return -1;
    return (utime + stime + cutime + cstime) * 1000.0 / sysconf(_SC_CLK_TCK);
}

/* Time on a CPU of all the process's threads, in nanoseconds. */
static double threads_ns(pid_t pid) {
    char path[320];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* tasks = opendir(path);
    double sum = 0;
    struct dirent* task;
    while (tasks && (task = readdir(tasks))) {
        if (task->d_name[0] == '.')
            continue;
        snprintf(path, sizeof path, "/proc/%d/task/%s/schedstat", (int)pid, task->d_name);
        FILE* file = fopen(path, "r");
        double ns = 0;
        if (file && fscanf(file, "%lf", &ns) == 1)
            sum += ns;
        if (file)
            fclose(file);
    }
    if (tasks)
        closedir(tasks);
    return sum;
}

int main(int argc, char** argv) {
    double settle_s = 2, idle_s = 0;
    int option;
    while ((option = getopt(argc, argv, "+s:i:")) != -1) {
        if (option == 's')
            settle_s = atof(optarg);
        else if (option == 'i')
            idle_s = atof(optarg);
        else
            return 2;
    }
    if (optind >= argc) {
        fputs("usage: mapwait [-s SETTLE-S] [-i IDLE-S] PROGRAM [ARG...]\n", stderr);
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
        /* Its output is not wanted, and a process it leaves behind must not hold ours open. */
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[optind], argv + optind);
        perror("mapwait: exec");
        _exit(127);
    }

    double mapped = -1;
    Window window = 0;
    alarm(60); /* a program that never maps a window ends the measurement */
    while (mapped < 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == root) {
            mapped = now_ms() - start;
            window = event.xmap.window;
        }
    }
    alarm(0);
    sleep_ms(settle_s * 1000 - (now_ms() - start - mapped));
    const long anon = status_kb(child, "RssAnon"), file = status_kb(child, "RssFile"),
               shmem = status_kb(child, "RssShmem");
    const double cpu = cpu_ms(child);
    double idle = -1;
    if (idle_s > 0) {
        const double t0 = now_ms(), ns0 = threads_ns(child);
        sleep_ms(idle_s * 1000);
        idle = (threads_ns(child) - ns0) / 1e6 / (now_ms() - t0) * 100;
    }

    XEvent close = {0};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);

    int status = 0;
    const int signals[] = {0, SIGTERM, SIGKILL};
    for (int i = 0; i < 3; ++i) {
        if (signals[i])
            kill(child, signals[i]);
        int waited = 0;
        for (int tick = 0; tick < 300 && (waited = waitpid(child, &status, WNOHANG)) == 0; ++tick)
            sleep_ms(10);
        if (waited == child)
            break;
    }
    printf("mapped_ms %.1f anon_kb %ld file_kb %ld shmem_kb %ld cpu_ms %.0f idle_pct %.2f exit %d\n", mapped,
           anon, file, shmem, cpu, idle, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    XCloseDisplay(display);
    return 0;
}
