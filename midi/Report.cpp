#include "midi/Report.h"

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
    std::string line = "velorin: ";
    if (length > 0) {
        const std::size_t prefix = line.size();
        line.resize(prefix + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + prefix, static_cast<std::size_t>(length) + 1, format, arguments);
        line.back() = '\n';
    } else {
        line += '\n';
    }
    va_end(arguments);
    std::fputs(line.c_str(), stderr);
}
