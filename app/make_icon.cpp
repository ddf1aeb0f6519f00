// Writes the program's icon as a PNG file, for installing: make_icon OUT.png
#include "AppIcon.h"

#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2 || !velorinIcon().save(argv[1], "PNG")) {
        std::fputs("usage: make_icon OUT.png\n", stderr);
        return 1;
    }
    return 0;
}
