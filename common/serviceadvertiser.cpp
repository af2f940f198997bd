/*
 * The abstract advertiser's protected constructor and defaulted virtual destructor.
 */
#include "serviceadvertiser.h"

namespace lan {

ServiceAdvertiser::ServiceAdvertiser(QObject* parent) : QObject(parent) {}

ServiceAdvertiser::~ServiceAdvertiser() = default;

}  // namespace lan
