// A loadable module that is not the synthesizer: it lacks the synthesizer's entry point.
extern "C" int velorin_something_else() {
    return 0;
}
