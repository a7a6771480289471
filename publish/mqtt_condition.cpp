// SPDX-License-Identifier: MIT
#include "publish/mqtt_condition.h"

#include <iterator>

#include "core/language.h"
#include "core/logger_words.h"

namespace {

using F = MqttCondition::Failure;
using S = MqttCondition::State;
using W = LoggerWord;

// What each failure is called, one row each.
struct FailureWords {
    F failure;
    W word;
};
constexpr FailureWords kFailures[] = {
    {F::UnknownHost, W::MqttUnknownHost},
    {F::Refused, W::MqttRefused},
    {F::Unreachable, W::MqttUnreachable},
    {F::NoAnswer, W::MqttNoAnswer},
    {F::BadCredentials, W::MqttBadCredentials},
    {F::NotAuthorised, W::MqttNotAuthorised},
    {F::Tls, W::MqttTls},
    {F::ConnectionLost, W::MqttConnectionLost},
    {F::Other, W::MqttOther},
};

// The state's words in the journal and in the status field: %1 the broker,
// %2 why it cannot be reached.
struct StateWords {
    S state;
    W line;
    W status;
};
constexpr StateWords kStates[] = {
    {S::Starting, W::MqttConnecting, W::MqttStatusConnecting},
    {S::Connecting, W::MqttConnecting, W::MqttStatusConnecting},
    {S::Connected, W::MqttConnected, W::MqttStatusConnected},
    {S::CannotConnect, W::MqttCannotConnect, W::MqttStatusCannotConnect},
    {S::Stopped, W::MqttStopped, W::MqttStatusStopped},
};

QString failureName(F f)
{
    if (f == F::None)
        return QString();
    for (const FailureWords& w : kFailures)
        if (w.failure == f)
            return loggerWord(w.word);
    return loggerWord(W::MqttOther);
}

const StateWords& wordsFor(S state)
{
    for (const StateWords& w : kStates)
        if (w.state == state)
            return w;
    return kStates[0];
}

// The failure with its detail: "TLS failed (expired)"; a detail alone when
// the failure has no name. The detail is the library's own words: left out
// where the name says it all, and in the status field.
QString failureWithDetail(const MqttCondition& c, bool line)
{
    QString why = failureName(c.failure);
    const bool nameSaysAll = c.failure == F::Refused || c.failure == F::UnknownHost;
    if (c.detail.isEmpty() || (nameSaysAll && !why.isEmpty() && (!line || currentLanguage() != Language::English)))
        return why;
    return why.isEmpty() ? c.detail : loggerWord(W::MqttStatusDetail).arg(why, c.detail);
}

// The state's words, the broker and, for a failed attempt, why.
QString stateText(const MqttCondition& c, bool line)
{
    const StateWords& w = wordsFor(c.state);
    const QString text = loggerWord(line ? w.line : w.status);
    if (text.contains(QLatin1String("%2")))
        return text.arg(c.broker, failureWithDetail(c, line));
    return text.contains(QLatin1String("%1")) ? text.arg(c.broker) : text;
}

} // namespace

QString MqttCondition::statusText() const
{
    QString text = stateText(*this, false);
    if (backlog > 0)
        text += loggerWord(W::MqttStatusBacklog).arg(backlog);
    if (resent > 0)
        text += loggerWord(W::MqttStatusResent).arg(unknownWhy).arg(resent);
    if (unsent > 0)
        text += loggerWord(W::MqttStatusUnsent).arg(unsent);
    if (lost > 0)
        text += loggerWord(W::MqttStatusLost).arg(lost);
    if (missing > 0)
        text += loggerWord(W::MqttStatusMissing).arg(missing);
    return text;
}

QString MqttCondition::failureText() const
{
    return failureWithDetail(*this, true);
}

QString MqttCondition::logLine() const
{
    QString text = stateText(*this, true);
    if (backlog > 0)
        text += backlog == 1 ? loggerWord(W::MqttBacklogOne) : loggerWord(W::MqttBacklog).arg(backlog);
    const auto samples = [](int64_t n) {
        return n == 1 ? loggerWord(W::MqttOneSample) : loggerWord(W::MqttSamples).arg(n);
    };
    if (resent > 0)
        text += loggerWord(W::MqttResent).arg(unknownWhy, samples(resent));
    if (unsent > 0)
        text += loggerWord(W::MqttUnsent).arg(samples(unsent));
    if (lost > 0)
        text += lost == 1 ? loggerWord(W::MqttLostOne) : loggerWord(W::MqttLost).arg(lost);
    if (missing > 0)
        text += missing == 1 ? loggerWord(W::MqttMissingOne) : loggerWord(W::MqttMissing).arg(missing);
    return text;
}
