// SPDX-License-Identifier: MIT
#include "config/dialog_status.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

// Turns a link condition into the status texts of a configuration dialog. The read-back and write
// texts both begin with the cause worked out here and append what was not read or not written. The
// write flag matters only for an exception answer, which reads as a refusal for a write and as an
// abnormal answer for a read. No state is kept between calls.
QString unansweredCause(LinkCondition condition, int slave, bool write)
{
    switch (condition) {
    case LinkCondition::Closed:
    case LinkCondition::InvalidPort:
    case LinkCondition::InvalidSetting:
    case LinkCondition::OpenFailed:
        return QCoreApplication::translate("DialogStatus", "端口未打开");
    case LinkCondition::InUse:
        return QCoreApplication::translate("DialogStatus", "端口被其他程序占用");
    case LinkCondition::Lost:
        return QCoreApplication::translate("DialogStatus", "端口已断开");
    case LinkCondition::InvalidSlave:
        return QCoreApplication::translate("DialogStatus", "模块地址%1无效").arg(slave);
    case LinkCondition::Exception:
        return write ? QCoreApplication::translate("DialogStatus", "从站%1拒绝写入").arg(slave)
                     : QCoreApplication::translate("DialogStatus", "从站%1应答异常").arg(slave);
    case LinkCondition::BadAnswer:
        return QCoreApplication::translate("DialogStatus", "从站%1应答有误").arg(slave);
    case LinkCondition::WrongSlave:
        return QCoreApplication::translate("DialogStatus", "从站%1应答地址不符").arg(slave);
    case LinkCondition::Opened:
    case LinkCondition::Answering:
    case LinkCondition::NoAnswer:
        break;
    }
    return QCoreApplication::translate("DialogStatus", "从站%1无应答").arg(slave);
}

// The condition is ignored when no block failed, so the caller may pass its initial value then.
QString readBackFailureText(const FailedBlocks& failed, LinkCondition condition, int slave)
{
    const auto count = std::count(failed.begin(), failed.end(), true);
    if (count == 0)
        return {};
    const QString cause = unansweredCause(condition, slave, false);
    if (count == qsizetype(failed.size()))
        return cause + QCoreApplication::translate("DialogStatus", "：设置未读到");
    QStringList ranges;
    for (size_t b = 0; b < failed.size(); ++b)
        if (failed[b]) {
            // Block 1 gives 1 * 8 + 1 = 9 and 9 + 8 - 1 = 16. Neighbouring blocks are not merged:
            // if blocks 1 and 2 fail, 9～16 and 17～24 are listed separately.
            const int first = int(b) * kReadBackBlock + 1;
            ranges << QCoreApplication::translate("DialogStatus", "%1～%2").arg(first).arg(first + kReadBackBlock - 1);
        }
    return cause + QCoreApplication::translate("DialogStatus", "：寄存器%1未读到")
                       .arg(ranges.join(QCoreApplication::translate("DialogStatus", "、")));
}

QString writeFailureText(LinkCondition condition, int slave, const QString& caption)
{
    return unansweredCause(condition, slave, true) +
           QCoreApplication::translate("DialogStatus", "：%1未写入").arg(caption);
}
