// A loadable module whose library is not where the loader looks, as when FluidSynth is not installed.
int velorinGone();

extern "C" int velorin_open_synth() {
    return velorinGone();
}
