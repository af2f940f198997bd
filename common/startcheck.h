#pragma once

#include <QString>

// What a program checks before it opens its window: the system services without which it would
// misbehave in silence (send empty names, misread numbers).
namespace startcheck {

// Empty when everything is there; otherwise the message that tells the user why the program
// cannot run.
QString problem();

}  // namespace startcheck
