#pragma once

// Keeps libasound's own error messages off stderr, where the program writes its own one-line messages.
// Called by each module that loads the library (the sequencer's, the synthesizer's) before it calls it.
void quietAlsaLibrary();
