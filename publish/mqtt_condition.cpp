// SPDX-License-Identifier: MIT
#include "publish/mqtt_condition.h"

#include <iterator>

namespace {

using F = MqttCondition::Failure;
using S = MqttCondition::State;

// What each failure and each state is called, in the journal's English and
// the status field's Chinese: one row each.
struct FailureWords {
    F failure;
    const char* english;
    const char* chinese;
};
constexpr FailureWords kFailures[] = {
    {F::None, "", ""},
    {F::UnknownHost, "unknown host", "找不到主机"},
    {F::Refused, "connection refused", "拒绝连接"},
    {F::Unreachable, "network unreachable", "网络不可达"},
    {F::NoAnswer, "the broker does not answer", "服务器无应答"},
    {F::BadCredentials, "user name or password refused", "用户名或密码被拒绝"},
    {F::NotAuthorised, "not authorised", "未获授权"},
    {F::Tls, "TLS failed", "TLS 失败"},
    {F::ConnectionLost, "connection lost", "连接中断"},
    {F::Other, "error", "出错"},
};

// %1 the broker, %2 why it cannot be reached.
struct StateWords {
    S state;
    const char* english;
    const char* chinese;
};
constexpr StateWords kStates[] = {
    {S::Starting, "mqtt: connecting to %1", "MQTT 正在连接 %1"},
    {S::Connecting, "mqtt: connecting to %1", "MQTT 正在连接 %1"},
    {S::Connected, "mqtt: connected to %1", "MQTT 已连接 %1"},
    {S::CannotConnect, "mqtt: cannot connect to %1: %2", "MQTT 无法连接 %1：%2"},
    {S::Stopped, "mqtt: stopped", "MQTT 已停止"},
};

const FailureWords& wordsFor(F f)
{
    for (const FailureWords& w : kFailures)
        if (w.failure == f)
            return w;
    return kFailures[std::size(kFailures) - 1];
}

const StateWords& wordsFor(S state)
{
    for (const StateWords& w : kStates)
        if (w.state == state)
            return w;
    return kStates[0];
}

// The failure with its detail: "TLS failed (expired)"; a detail alone when
// the failure has no name.
QString failureEnglish(const MqttCondition& c)
{
    QString why = QString::fromUtf8(wordsFor(c.failure).english);
    if (!c.detail.isEmpty())
        why = why.isEmpty() ? c.detail : QStringLiteral("%1 (%2)").arg(why, c.detail);
    return why;
}

// The status field leaves out the detail where the name says it all.
QString failureChinese(const MqttCondition& c)
{
    QString why = QString::fromUtf8(wordsFor(c.failure).chinese);
    if (!c.detail.isEmpty() && c.failure != F::Refused && c.failure != F::UnknownHost)
        why += QStringLiteral("（%1）").arg(c.detail);
    return why;
}

// The state's words, the broker and, for a failed attempt, why.
QString stateText(const MqttCondition& c, bool english)
{
    const StateWords& w = wordsFor(c.state);
    QString text = QString::fromUtf8(english ? w.english : w.chinese);
    if (text.contains(QLatin1String("%2")))
        return text.arg(c.broker, english ? failureEnglish(c) : failureChinese(c));
    return text.contains(QLatin1String("%1")) ? text.arg(c.broker) : text;
}

} // namespace

QString MqttCondition::statusText() const
{
    QString text = stateText(*this, false);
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

QString MqttCondition::failureText() const
{
    return failureEnglish(*this);
}

QString MqttCondition::logLine() const
{
    QString text = stateText(*this, true);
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
