#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Reads a whole file of at most `largest` bytes, for a file the program reads at once (a settings
// file, a key map). Blocking, but never on a FIFO or a device, which are refused unopened by a read;
// a file larger than `largest`, or one that grows past it while being read, is refused too.
// Nothing when it cannot be read, with `problem` saying why ("no such file", "it is a folder").
std::optional<std::string> readSmallFile(const std::string& path, std::size_t largest, std::string& problem);
