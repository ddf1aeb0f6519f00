/* xkb_group N: locks the X server's core keyboard to layout group N, as a desktop's layout switch does. */
#include <X11/XKBlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: xkb_group N\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xkb_group: cannot open the display\n");
        return 1;
    }
    XkbStateRec state;
    if (!XkbLockGroup(display, XkbUseCoreKbd, (unsigned)atoi(argv[1])) ||
        XkbGetState(display, XkbUseCoreKbd, &state) != Success || state.group != atoi(argv[1])) {
        fprintf(stderr, "xkb_group: the server did not switch to group %s\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    XCloseDisplay(display);
    return 0;
}
