#include "startcheck.h"

#include "numbers.h"
#include "wiretext.h"

namespace startcheck {

Probes systemProbes() {
    return {&wiretext::conversionOpens, &numbers::localeAvailable};
}

QString problem(const Probes& probes) {
    // Names are written to the wire and read from it.
    if (!probes.conversionOpens(wiretext::kCharset, "UTF-8") ||
        !probes.conversionOpens("UTF-8", wiretext::kCharset)) {
        return QStringLiteral("无法建立文件名的编码转换（GB18030），程序无法运行。");
    }
    if (!probes.numberLocaleOpens()) {
        return QStringLiteral("无法建立读取数字所需的区域设置，程序无法运行。");
    }
    return {};
}

}  // namespace startcheck
