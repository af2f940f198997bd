#pragma once

#include <QString>
#include <functional>

// What a program checks before it opens its window: the system services without which it would
// misbehave in silence (send empty names, misread numbers).
namespace startcheck {

// The questions the check asks the system; a test answers them in its place.
struct Probes {
    // Whether text can be converted from the charset `from` to `to`.
    std::function<bool(const char* to, const char* from)> conversionOpens;
    // Whether number reading reads "." as the decimal point whatever the locale.
    std::function<bool()> numberLocaleOpens;
};

// The system's own answers.
Probes systemProbes();

// Empty when everything is there; otherwise the message that tells the user why the program
// cannot run.
QString problem(const Probes& probes = systemProbes());

}  // namespace startcheck
