// SPDX-License-Identifier: MIT
#include "publish/mqtt_condition.h"

namespace {

QString failureEnglish(const MqttCondition& c)
{
    using F = MqttCondition::Failure;
    QString why;
    switch (c.failure) {
    case F::None:
        break;
    case F::UnknownHost:
        why = QStringLiteral("unknown host");
        break;
    case F::Refused:
        why = QStringLiteral("connection refused");
        break;
    case F::Unreachable:
        why = QStringLiteral("network unreachable");
        break;
    case F::NoAnswer:
        why = QStringLiteral("the broker does not answer");
        break;
    case F::BadCredentials:
        why = QStringLiteral("user name or password refused");
        break;
    case F::NotAuthorised:
        why = QStringLiteral("not authorised");
        break;
    case F::Tls:
        why = QStringLiteral("TLS failed");
        break;
    case F::ConnectionLost:
        why = QStringLiteral("connection lost");
        break;
    case F::Other:
        why = QStringLiteral("error");
        break;
    }
    if (!c.detail.isEmpty())
        why += (why.isEmpty() ? QString() : QStringLiteral(" (")) + c.detail +
               (why.isEmpty() ? QString() : QStringLiteral(")"));
    return why;
}

QString failureChinese(const MqttCondition& c)
{
    using F = MqttCondition::Failure;
    QString why;
    switch (c.failure) {
    case F::None:
        break;
    case F::UnknownHost:
        why = QStringLiteral("找不到主机");
        break;
    case F::Refused:
        why = QStringLiteral("拒绝连接");
        break;
    case F::Unreachable:
        why = QStringLiteral("网络不可达");
        break;
    case F::NoAnswer:
        why = QStringLiteral("服务器无应答");
        break;
    case F::BadCredentials:
        why = QStringLiteral("用户名或密码被拒绝");
        break;
    case F::NotAuthorised:
        why = QStringLiteral("未获授权");
        break;
    case F::Tls:
        why = QStringLiteral("TLS 失败");
        break;
    case F::ConnectionLost:
        why = QStringLiteral("连接中断");
        break;
    case F::Other:
        why = QStringLiteral("出错");
        break;
    }
    if (!c.detail.isEmpty() && c.failure != F::Refused && c.failure != F::UnknownHost)
        why += QStringLiteral("（%1）").arg(c.detail);
    return why;
}

} // namespace

QString MqttCondition::statusText() const
{
    QString text;
    switch (state) {
    case State::Starting:
    case State::Connecting:
        text = QStringLiteral("MQTT 正在连接 %1").arg(broker);
        break;
    case State::Connected:
        text = QStringLiteral("MQTT 已连接 %1").arg(broker);
        break;
    case State::CannotConnect:
        text = QStringLiteral("MQTT 无法连接 %1：%2").arg(broker, failureChinese(*this));
        break;
    case State::Stopped:
        text = QStringLiteral("MQTT 已停止");
        break;
    }
    if (backlog > 0)
        text += QStringLiteral("，待发 %1 个样本").arg(backlog);
    if (resent > 0)
        text += QStringLiteral("，发送位置不明（%1）：全部 %2 个样本从最早的起重发").arg(unknownWhy).arg(resent);
    if (unsent > 0)
        text += QStringLiteral("，首次发布：此前存储的 %1 个样本不发送").arg(unsent);
    if (lost > 0)
        text += QStringLiteral("，%1 个样本未发出即被覆盖").arg(lost);
    if (missing > 0)
        text += QStringLiteral("，%1 个编号没有存储的样本").arg(missing);
    return text;
}

QString MqttCondition::logLine() const
{
    QString text;
    switch (state) {
    case State::Starting:
    case State::Connecting:
        text = QStringLiteral("mqtt: connecting to %1").arg(broker);
        break;
    case State::Connected:
        text = QStringLiteral("mqtt: connected to %1").arg(broker);
        break;
    case State::CannotConnect:
        text = QStringLiteral("mqtt: cannot connect to %1: %2").arg(broker, failureEnglish(*this));
        break;
    case State::Stopped:
        text = QStringLiteral("mqtt: stopped");
        break;
    }
    if (backlog > 0)
        text += QStringLiteral("; backlog of %1 sample%2").arg(backlog).arg(backlog == 1 ? "" : "s");
    const auto samples = [](int64_t n) {
        return n == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(n);
    };
    if (resent > 0)
        text += QStringLiteral("; position unknown (%1): sending all %2 stored, oldest first")
                    .arg(unknownWhy, samples(resent));
    if (unsent > 0)
        text +=
            QStringLiteral("; first run: %1 stored before it not sent, starting after the newest").arg(samples(unsent));
    if (lost > 0)
        text += lost == 1 ? QStringLiteral("; 1 sample overwritten before it could be sent")
                          : QStringLiteral("; %1 samples overwritten before they could be sent").arg(lost);
    if (missing > 0)
        text += missing == 1 ? QStringLiteral("; 1 id without a stored sample skipped")
                             : QStringLiteral("; %1 ids without a stored sample skipped").arg(missing);
    return text;
}
