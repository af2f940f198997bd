#pragma once

#include <cstdio>
#include <cstdlib>

// The value that follows the option argv[i], which moves `i` past it; a missing value ends the
// program with a message and status 2.
inline const char* optionValue(int argc, char** argv, int& i, const char* program) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", program, argv[i]);
        std::exit(2);
    }
    return argv[++i];
}
