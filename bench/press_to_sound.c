/* Presses a key of the velorin window through the XTEST extension and notes where each press falls in
 * the WAV file that `velorin --audio-file FILE` is writing in real time (the file's length at that
 * moment), then silences the note with All Quiet:
 *     press_to_sound FILE KEY_X KEY_Y QUIET_X QUIET_Y COUNT  ->  one line per press: seconds into FILE
 * The onset of each note in the finished file, minus that moment, is the latency from press to sound.
 * Needs DISPLAY and no window manager (window positions are screen positions). libXtst is loaded at
 * run time, so building needs no XTEST headers. */
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*FakeButton)(Display*, unsigned int, Bool, unsigned long);
typedef int (*FakeMotion)(Display*, int, int, int, unsigned long);

/* 48 kHz, 16-bit stereo after a 44-byte header. */
static double seconds_written(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 ? (info.st_size - 44) / 192000.0 : -1;
}

/* Moves the pointer to (x, y), gives the window time to see it, then clicks. Returns where in the WAV
 * file the click falls. */
static double click(Display* display, FakeMotion motion, FakeButton button, int x, int y, const char* wav) {
    motion(display, -1, x, y, CurrentTime);
    XSync(display, False);
    usleep(100 * 1000);
    const double at = seconds_written(wav);
    button(display, 1, True, CurrentTime);
    button(display, 1, False, CurrentTime);
    XFlush(display);
    return at;
}

int main(int argc, char** argv) {
    if (argc != 7) {
        fputs("usage: press_to_sound FILE KEY_X KEY_Y QUIET_X QUIET_Y COUNT\n", stderr);
        return 2;
    }
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    FakeButton button = xtst ? (FakeButton)dlsym(xtst, "XTestFakeButtonEvent") : NULL;
    FakeMotion motion = xtst ? (FakeMotion)dlsym(xtst, "XTestFakeMotionEvent") : NULL;
    Display* display = XOpenDisplay(NULL);
    if (!button || !motion || !display) {
        fputs("press_to_sound: needs libXtst.so.6 and a display\n", stderr);
        return 1;
    }
    const int count = atoi(argv[6]);
    for (int i = 0; i < count; ++i) {
        printf("%.4f\n", click(display, motion, button, atoi(argv[2]), atoi(argv[3]), argv[1]));
        fflush(stdout);
        usleep(400 * 1000);
        click(display, motion, button, atoi(argv[4]), atoi(argv[5]), argv[1]);
        usleep(500 * 1000);
    }
    XCloseDisplay(display);
    return 0;
}
