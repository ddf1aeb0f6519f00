// Defines the function that module_needing_gone.cpp calls; it just returns 0.
int velorinGone() {
    return 0;
}
