#pragma once

#include <string>
#include <utility>

// The program's private modules: the built-in synthesizer and the ALSA sequencer's code, each loaded
// only when it is needed. A module is looked for beside the program first, so that a build folder uses
// its own even when one is installed, then in the installed library folder (libexec/velorin beside
// bin/; private modules, not shared libraries for others).

// The path of the module `name` that serves; else empty, and why none does.
std::pair<std::string, std::string> findPrivateModule(const std::string& name);

// The module `name` opened, or null and why not. Never closed: the module's code may run to the end of
// the process, and so may the libraries it pulls in. Opening it again only counts up a reference.
std::pair<void*, std::string> openPrivateModule(const std::string& name);
