#include "midi/Report.h"

#include "midi/MidiPort.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void report(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string message;
    if (length > 0) {
        message.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(message.data(), message.size(), format, arguments);
        message.pop_back();
    }
    va_end(arguments);
    // One line whatever it names: a file or port name with a newline or another control character in
    // it is shown as the port lists show names.
    const std::string line = "velorin: " + visibleName(message) + "\n";
    std::fputs(line.c_str(), stderr);
}
