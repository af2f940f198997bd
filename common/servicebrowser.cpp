/*
 * The abstract browser's protected constructor and defaulted virtual destructor.
 */
#include "servicebrowser.h"

namespace lan {

ServiceBrowser::ServiceBrowser(QObject* parent) : QObject(parent) {}

ServiceBrowser::~ServiceBrowser() = default;

}  // namespace lan
