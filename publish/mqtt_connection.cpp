// SPDX-License-Identifier: MIT
#include "publish/mqtt_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <poll.h>
#include <sys/socket.h>

#include "publish/mqtt_log.h"
#include "publish/mqtt_payload.h"

using Ms = std::chrono::milliseconds;

// Prepares a client but connects nothing: tick() starts and times out attempts, afterWait() lets
// the library read and write, and the library's callbacks move the state on from there. Host, user
// and password are kept as UTF-8 bytes because the library takes C strings.
MqttConnection::MqttConnection(const MqttSettings& settings, QByteArray clientId, QByteArray willTopic, Events events)
    : s_(settings), clientId_(std::move(clientId)), willTopic_(std::move(willTopic)), events_(std::move(events))
{
    host_ = s_.target.host.toUtf8();
    user_ = s_.target.user.toUtf8();
    if (s_.password)
        password_ = s_.password->toUtf8();
    backoffMs_ = s_.retryMinMs;
}

// Unlike close(), this sends no DISCONNECT and does not call `ended`; the owner gets the clean end
// through stop() and tick().
MqttConnection::~MqttConnection()
{
    if (mosq_)
        mosquitto_destroy(mosq_);
}

// The library calls back through plain functions; `self` is the pointer startAttempt() gave to
// mosquitto_new(). The callbacks run inside library calls such as the mosquitto_loop() of
// afterWait(), so they must not destroy the client.
void MqttConnection::onConnectCallback(mosquitto*, void* self, int rc)
{
    static_cast<MqttConnection*>(self)->onConnack(rc);
}

void MqttConnection::onPublishCallback(mosquitto*, void* self, int mid)
{
    static_cast<MqttConnection*>(self)->onPublished(mid);
}

void MqttConnection::onMessageCallback(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* c = static_cast<MqttConnection*>(self);
    // The message belongs to the library and is gone after the callback, so topic and payload are
    // copied. The length is kept from going below zero because QByteArray takes a negative size as
    // "up to the first zero byte".
    if (c->events_.message && m && m->topic)
        c->events_.message(QByteArray(m->topic),
                           QByteArray(static_cast<const char*>(m->payload), std::max(0, m->payloadlen)));
}

void MqttConnection::onLogCallback(mosquitto*, void* self, int level, const char* text)
{
    qCDebug(lcMqtt) << "library:" << text;
    // `level` is a bit mask. Only the latest error or warning is kept, for tlsDetail() and
    // classifyAndEnd() to explain a failure with.
    if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) {
        QString t = QString::fromUtf8(text);
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" -> the last part.
        if (t.startsWith(QLatin1String("OpenSSL Error")))
            t = t.section(QLatin1Char(':'), -1).trimmed();
        static_cast<MqttConnection*>(self)->libraryError_ = t;
    }
}

void MqttConnection::tick(MqttSteady::time_point now)
{
    // Once stopped, no new attempt starts. The connection is held open only in Stopping, while
    // there is a last message (lastMid_ of 0 or more), it is unacknowledged and the deadline has
    // not come.
    if (stopped_) {
        if (mosq_ && (state_ != State::Stopping || lastAcked_ || lastMid_ < 0 || now >= stopDeadline_))
            close();
        return;
    }
    if (!mosq_ && now >= nextAttempt_)
        startAttempt(now);
    // mosq_ is tested again because startAttempt() may already have ended the attempt it began.
    if (mosq_ && state_ == State::Connecting && now >= attemptDeadline_)
        endAttempt(MqttCondition::Failure::NoAnswer, QString(), now);
}

// While a client exists this is at most one second after the last afterWait(). That call must
// therefore follow every wait, a timed-out one too; otherwise the moment stays in the past and the
// owner's poll no longer sleeps.
MqttSteady::time_point MqttConnection::nextDeadline() const
{
    if (!mosq_)
        return stopped_ ? MqttSteady::time_point::max() : nextAttempt_;
    // The library's keep-alive and its resends want a turn now and then.
    const MqttSteady::time_point keepAlive = lastLoop_ + Ms(1000);
    if (stopped_)
        return std::min(stopDeadline_, keepAlive);
    if (state_ == State::Connecting)
        return std::min(attemptDeadline_, keepAlive);
    return keepAlive;
}

void MqttConnection::startAttempt(MqttSteady::time_point now)
{
    // -1 stands for no CONNACK yet. This and the library's last error are reset so that a failure
    // is not explained with what an earlier attempt left behind.
    connackRc_ = -1;
    libraryError_.clear();
    tried_ = true;
    // A new client for every attempt: nothing of an earlier connection is
    // sent again behind the outbox's back; the cursor says where to go on.
    mosq_ = mosquitto_new(clientId_.constData(), true, this);
    if (!mosq_) {
        endAttempt(MqttCondition::Failure::Other, QStringLiteral("cannot make a client"), now);
        return;
    }
    state_ = State::Connecting;
    // Everything from here to the connect call must be set before it, since will and credentials
    // travel in the CONNECT packet. The protocol version also fixes the meaning of the return
    // codes that classifyAndEnd() tests.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(mosq_, unsigned(s_.maxInFlight) + 4);
    mosquitto_connect_callback_set(mosq_, &MqttConnection::onConnectCallback);
    mosquitto_publish_callback_set(mosq_, &MqttConnection::onPublishCallback);
    mosquitto_message_callback_set(mosq_, &MqttConnection::onMessageCallback);
    mosquitto_log_callback_set(mosq_, &MqttConnection::onLogCallback);
    // Retained and QoS 1: when the connection breaks without a DISCONNECT, the broker publishes
    // the offline status itself and keeps it for later subscribers.
    mosquitto_will_set(mosq_, willTopic_.constData(), int(std::strlen(kStatusOffline)), kStatusOffline, 1, true);
    // A password without a user name is not sent, as MQTT 3.1.1 does not allow it. With no
    // password configured a null pointer is passed, which differs from an empty password.
    if (!user_.isEmpty())
        mosquitto_username_pw_set(mosq_, user_.constData(), s_.password ? password_.constData() : nullptr);
    if (s_.target.tls) {
        // Our own TLS context, so that the certificate check's own finding
        // (expired, wrong name, unknown authority) can be told.
        tlsVerify_ = TlsVerifyRecord{};
        QString problem;
        void* context = makeTlsClientContext(s_.target.host, s_.caFile, &tlsVerify_, &problem);
        // A context that could not be made is treated as MOSQ_ERR_TLS, so it leaves by the same
        // branch as an option the library refuses; `problem` then gives the more exact reason if
        // it was filled in.
        int rc = context ? mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, context) : MOSQ_ERR_TLS;
        if (rc == MOSQ_ERR_SUCCESS) // as it is: the library's defaults would replace the check
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        freeTlsClientContext(context); // the client holds its own reference
        if (rc != MOSQ_ERR_SUCCESS) {
            endAttempt(MqttCondition::Failure::Tls,
                       problem.isEmpty() ? QString::fromUtf8(mosquitto_strerror(rc)) : problem, now);
            return;
        }
    }
    attemptDeadline_ = now + Ms(s_.connectTimeoutMs);
    lastLoop_ = now;
    qCDebug(lcMqtt) << "connecting to" << s_.target.host << s_.target.port;
    // Cleared first and read straight after the call, so that neither an older error nor a later
    // call is mistaken for what connect() said.
    errno = 0;
    const int rc = mosquitto_connect_async(mosq_, host_.constData(), s_.target.port, s_.keepAliveSeconds);
    const int err = errno;
    // With TLS the library may take a refused connection for a handshake to
    // go on with; what connect() said is kept for when the socket hangs up.
    connectErrno_ = err;
    if (rc != MOSQ_ERR_SUCCESS)
        classifyAndEnd(rc, err, now);
}

// The certificate check's own finding comes first, as it names the cause; the library's last error
// stands in when the check found nothing.
QString MqttConnection::tlsDetail() const
{
    const QString found = describeTlsVerifyFailure(tlsVerify_, s_.target.host, s_.caFile);
    return found.isEmpty() ? libraryError_ : found;
}

// Turns a library result and the errno taken with it into a Failure, and ends the attempt on each
// path. For example, MOSQ_ERR_ERRNO with ECONNRESET is ConnectionLost on an established
// connection, but Other while still connecting.
void MqttConnection::classifyAndEnd(int rc, int err, MqttSteady::time_point now)
{
    using F = MqttCondition::Failure;
    // Must be read before endAttempt(), which sets the state to Disconnected.
    const bool wasConnected = state_ == State::Connected || state_ == State::Stopping;
    // A certificate the check refused, whatever the library made of it.
    if (!wasConnected && s_.target.tls && tlsVerify_.error != 0) {
        endAttempt(F::Tls, tlsDetail(), now);
        return;
    }
    const QString errText = QString::fromLocal8Bit(std::strerror(err));
    switch (rc) {
    case MOSQ_ERR_EAI:
        endAttempt(F::UnknownHost, QString(), now);
        return;
    case MOSQ_ERR_ERRNO:
        if (err == ECONNREFUSED)
            endAttempt(F::Refused, QString(), now);
        else if (err == ENETUNREACH || err == EHOSTUNREACH || err == ENETDOWN)
            endAttempt(F::Unreachable, errText, now);
        else if (err == ETIMEDOUT)
            endAttempt(wasConnected ? F::ConnectionLost : F::NoAnswer, errText, now);
        else if (err == ECONNRESET || err == EPIPE)
            endAttempt(wasConnected ? F::ConnectionLost : F::Other, QStringLiteral("connection closed by the broker"),
                       now);
        else
            endAttempt(wasConnected ? F::ConnectionLost : F::Other, errText, now);
        return;
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        endAttempt(F::Tls, tlsDetail(), now);
        return;
    case MOSQ_ERR_CONN_REFUSED:
    case MOSQ_ERR_AUTH:
        // In MQTT 3.1.1, 4 means a bad user name or password and 5 not authorised. When a user
        // name was sent, 5 counts as refused credentials too; without one there are none to blame,
        // so it is NotAuthorised.
        if (connackRc_ == 4 || (connackRc_ == 5 && !user_.isEmpty()))
            endAttempt(F::BadCredentials, QString(), now);
        else if (connackRc_ == 5)
            endAttempt(F::NotAuthorised, QString(), now);
        else
            endAttempt(F::Other, QString::fromUtf8(mosquitto_connack_string(connackRc_)), now);
        return;
    default:
        if (wasConnected)
            endAttempt(F::ConnectionLost, QString(), now);
        else if (s_.target.tls && (tlsVerify_.error != 0 || !libraryError_.isEmpty()))
            endAttempt(F::Tls, tlsDetail(), now);
        else
            endAttempt(F::Other,
                       rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN
                           ? QStringLiteral("connection closed by the broker")
                           : QString::fromUtf8(mosquitto_strerror(rc)),
                       now);
        return;
    }
}

// Destroys the client, so it is called only after a library call has returned, not from a
// callback. State, failure and next attempt are all set before `ended` is called, so the owner can
// read them there.
void MqttConnection::endAttempt(MqttCondition::Failure failure, const QString& detail, MqttSteady::time_point now)
{
    qCDebug(lcMqtt) << "attempt ended:" << int(failure) << detail;
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    state_ = State::Disconnected;
    // The wait uses the back-off before it is doubled. With retryMinMs 1000, refusedRetryMs 2000
    // and a large retryMaxMs, three refusals wait 1000, 2000 and 2000 ms, while the back-off grows
    // to 8000, which a following NoAnswer then waits in full.
    nextAttempt_ = now + Ms(mqttRetryWaitMs(failure, backoffMs_, s_.refusedRetryMs));
    backoffMs_ = std::min(backoffMs_ * 2, s_.retryMaxMs);
    failure_ = failure;
    detail_ = detail;
    if (events_.ended)
        events_.ended();
}

// The end on request: failure and back-off are left alone, and `ended` is called only if there was
// a client to close.
void MqttConnection::close()
{
    const bool wasOpen = mosq_ != nullptr;
    if (mosq_) {
        // DISCONNECT tells the broker that the end is meant, so it drops the will instead of
        // publishing it. Before the broker has accepted there is nothing to take leave of.
        if (state_ == State::Connected || state_ == State::Stopping)
            mosquitto_disconnect(mosq_);
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    state_ = State::Disconnected;
    if (wasOpen && events_.ended)
        events_.ended();
}

void MqttConnection::onConnack(int rc)
{
    connackRc_ = rc;
    if (rc != 0)
        return; // the library ends the connection; the loop's result says so
    // The state changes before `connected` is called, because publish() and subscribe() refuse in
    // any other state and the owner may want them right there. Resetting the back-off makes the
    // first retry after a lost connection a short one.
    state_ = State::Connected;
    backoffMs_ = s_.retryMinMs;
    failure_ = MqttCondition::Failure::None;
    detail_.clear();
    qCDebug(lcMqtt) << "connected to" << s_.target.host << s_.target.port;
    if (events_.connected)
        events_.connected();
}

void MqttConnection::onPublished(int mid)
{
    // The acknowledgement of the last message is only noted, not passed to the owner; the next
    // tick() closes, as the client cannot be destroyed inside its own callback. Other
    // acknowledgements still reach the owner while stopping.
    if (state_ == State::Stopping && mid == lastMid_) {
        lastAcked_ = true;
        return;
    }
    if (events_.published)
        events_.published(mid);
}

bool MqttConnection::publish(const QByteArray& topic, const QByteArray& payload, bool retain, int* mid)
{
    // Stopping is allowed as well as Connected, unlike in subscribe(). True means only that the
    // library took the message; the broker's acknowledgement comes later through onPublished()
    // with the same mid.
    if (!mosq_ || (state_ != State::Connected && state_ != State::Stopping))
        return false;
    const int rc =
        mosquitto_publish(mosq_, mid, topic.constData(), int(payload.size()), payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        qCDebug(lcMqtt) << "publish failed:" << mosquitto_strerror(rc);
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::subscribe(const QByteArray& filter)
{
    if (!mosq_ || state_ != State::Connected)
        return false;
    // True means the request was handed over, not that the broker granted it: its answer is not
    // looked at.
    return mosquitto_subscribe(mosq_, nullptr, filter.constData(), 1) == MOSQ_ERR_SUCCESS;
}

// The first call decides; later ones change nothing, not even the deadline. It belongs right after
// the last publish(), with no afterWait() between, because an acknowledgement that came before it
// is not remembered.
void MqttConnection::stop(int lastMid, MqttSteady::time_point deadline)
{
    if (stopped_)
        return;
    stopped_ = true;
    lastMid_ = lastMid;
    lastAcked_ = false;
    stopDeadline_ = deadline;
    if (state_ == State::Connected)
        state_ = State::Stopping;
    else
        close(); // an attempt under way, or none: nothing to wait for
}

int MqttConnection::socket() const
{
    return mosq_ ? mosquitto_socket(mosq_) : -1;
}

short MqttConnection::socketEvents() const
{
    // POLLOUT is asked for only while the library has something to write. An idle socket is nearly
    // always writable, so asking each time would make the poll return at once, over and over.
    return short(POLLIN | (mosq_ && mosquitto_want_write(mosq_) ? POLLOUT : 0));
}

void MqttConnection::afterWait(short revents)
{
    if (!mosq_)
        return;
    // Taken before the loop, which may close the socket.
    const int fd = mosquitto_socket(mosq_);
    lastLoop_ = MqttSteady::now();
    errno = 0;
    // The timeout is 0 because the owner has already waited in its own poll. The callbacks run in
    // here, so state_ may differ afterwards.
    const int rc = mosquitto_loop(mosq_, 0, 1);
    const int err = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        qCDebug(lcMqtt) << "loop:" << rc << std::strerror(err);
        // An error while stopping is not reported as a failure and plans no retry: the connection
        // was about to end anyway.
        if (stopped_)
            close();
        else
            classifyAndEnd(rc, err, MqttSteady::now());
    } else if (mosq_ && state_ == State::Connecting && fd >= 0 && (revents & (POLLERR | POLLHUP))) {
        // The socket hung up before the broker accepted, and the library
        // has not noticed (a refused port under TLS): the socket, or
        // connect() before, says why.
        int failure = 0;
        socklen_t size = sizeof failure;
        // SO_ERROR gives the pending error and clears it, so 0 may mean that it was already read.
        // Then connectErrno_ is used if it names a real failure; the usual EINPROGRESS does not,
        // and ECONNRESET takes its place, told as a connection closed by the broker.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure == 0)
            failure = connectErrno_ == ECONNREFUSED || connectErrno_ == ENETUNREACH || connectErrno_ == EHOSTUNREACH ||
                              connectErrno_ == ETIMEDOUT
                          ? connectErrno_
                          : ECONNRESET;
        // Passed on as MOSQ_ERR_ERRNO so that the errno decides: ECONNREFUSED becomes Refused,
        // with its shorter retry.
        classifyAndEnd(MOSQ_ERR_ERRNO, failure, MqttSteady::now());
    }
}

// The module's entry point (the one symbol it shows): the library made ready
// once, then a client.
extern "C" __attribute__((visibility("default"))) MqttClient*
vx7310_mqtt_client(const MqttSettings& settings, QByteArray clientId, QByteArray willTopic, MqttClient::Events events)
{
    // A local static is initialised once, on the first call, even with several threads; so the
    // library is ready before the first client uses it.
    static const int ready = mosquitto_lib_init();
    (void)ready;
    // The caller owns the returned object; makeMqttClient() puts it into a unique_ptr at once.
    return new MqttConnection(settings, std::move(clientId), std::move(willTopic), std::move(events));
}
