#include "startcheck.h"

#include "numbers.h"
#include "wiretext.h"

namespace startcheck {

QString problem() {
    if (!wiretext::conversionAvailable()) {
        return QStringLiteral("无法建立文件名的编码转换（GB18030），程序无法运行。");
    }
    if (!numbers::localeAvailable()) {
        return QStringLiteral("无法建立读取数字所需的区域设置，程序无法运行。");
    }
    return {};
}

}  // namespace startcheck
