// The floor for start-up figures: an empty Qt 6 window, shown and closed the same way as velorin.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(726, 317);
    window.show();
    return app.exec();
}
