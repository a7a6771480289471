// SPDX-License-Identifier: MIT
#include "app/publishing.h"

#include <algorithm>
#include <cmath>

#include "core/shared_state.h"
#include "link/modbus_link.h"
#include "logging/mscom.h"
#include "publish/mqtt_publisher.h"

// Checks the request in stages: URL, password, then the assembled settings. The first failure
// returns with only the error set, and settings is filled only at the very end, so a caller never
// gets half-checked settings.
MqttSetup mqttSetupFor(const MqttRequest& request, const QString& databasePath)
{
    MqttSetup setup;
    if (request.url.isEmpty()) {
        // Nothing to publish; a password given all the same leaves no copy
        // in the environment and keeps the process from being dumped.
        takeMqttPasswordVariable();
        if (request.configPassword)
            holdSecret();
        // A CA file alone is an error, not an empty request, but the password handling above has
        // already run by then.
        if (!request.ca.isEmpty())
            setup.error = QStringLiteral("vx7310: a CA file is given but no MQTT URL");
        return setup;
    }
    const MqttUrlResult url = parseMqttUrl(request.url);
    if (!url.target) {
        setup.error = QStringLiteral("vx7310: ") + url.error;
        return setup;
    }
    const MqttPasswordResult password = resolveMqttPassword(request.configPath, request.configPassword);
    if (!password.error.isEmpty()) {
        setup.error = QStringLiteral("vx7310: ") + password.error;
        return setup;
    }
    MqttSettings settings;
    settings.target = *url.target;
    settings.password = password.password;
    settings.caFile = request.ca;
    settings.databasePath = databasePath;
    // Runs once the fields above are filled, because it judges them together. The discovery fields
    // still hold their defaults here; setDiscoveryFor sets them separately.
    if (const auto problem = mqttSettingsProblem(settings)) {
        setup.error = QStringLiteral("vx7310: ") + *problem;
        return setup;
    }
    setup.settings = settings;
    return setup;
}

void setDiscoveryFor(MqttSettings* s, const QString& discovery, const QString& line, int slave,
                     const QStringList& meterNames)
{
    // Empty changes meaning here: an empty input selects the default prefix, while "off" is stored
    // as an empty prefix. The match is exact, so "OFF" would be used as a prefix.
    s->discoveryPrefix = discovery == QLatin1String("off") ? QString()
                         : discovery.isEmpty()             ? QString::fromLatin1(kDefaultDiscoveryPrefix)
                                                           : discovery;
    s->lineDevice = line;
    s->slave = slave;
    s->lineMeters = meterNames;
}

namespace {
// The logger announces every stored sample, so the database need not be
// looked at often on the side; and the acknowledged position is written every
// few seconds rather than every second (a kill then costs a few repeated
// samples, which QoS 1 allows anyway, and the once-a-second fsync is saved).
MqttSettings tunedForTheLogger(MqttSettings s)
{
    // These are lower bounds, not fixed values: 500 becomes 2000, while 10000 stays.
    s.pollIntervalMs = std::max(s.pollIntervalMs, 2000);
    s.cursorSaveIntervalMs = std::max(s.cursorSaveIntervalMs, 5000);
    return s;
}

MqttLinkState linkState(LinkCondition c)
{
    // A port or setting that is not valid counts as closed, not as a silent meter. A condition
    // added to the enum later lands in the default branch.
    switch (c) {
    case LinkCondition::Answering:
        return MqttLinkState::Answering;
    case LinkCondition::Closed:
    case LinkCondition::InvalidPort:
    case LinkCondition::InvalidSetting:
        return MqttLinkState::Closed;
    default:
        // Open (or wanted open) and no good answer lately.
        return MqttLinkState::NotAnswering;
    }
}
} // namespace

SamplePublishing::SamplePublishing(MqttSettings settings, mscom* logger, const SharedState& readings, LinkSource link,
                                   std::function<void(const MqttCondition&)> reportCondition,
                                   std::function<void(const MqttCondition&)> reportBacklog, QObject* parent)
    : QObject(parent), readings_(readings), link_(std::move(link)),
      publisher_(std::make_unique<MqttPublisher>(tunedForTheLogger(std::move(settings)))),
      reportBacklog_(std::move(reportBacklog))
{
    // With this object as context, a signal emitted on another thread is queued to this object's
    // thread, so the callbacks run there.
    connect(publisher_.get(), &MqttPublisher::conditionChanged, this,
            [report = std::move(reportCondition)](const MqttCondition& c) {
                if (report)
                    report(c);
            });
    connect(publisher_.get(), &MqttPublisher::backlogChanged, this, [this](qint64 samples) {
        if (!reportBacklog_)
            return;
        // The signal carries only a count, so the rest comes from the current condition, and the
        // count is overwritten with the one announced.
        MqttCondition c = publisher_->condition();
        c.backlog = samples;
        reportBacklog_(c);
    });
    // Without a logger no stored sample is announced from here, but the meter's state is still
    // published.
    if (logger) {
        MqttPublisher* publisher = publisher_.get();
        connect(logger, &mscom::sampleStored, this, [publisher] { publisher->sampleStored(); });
    }
    stateTimer_.setInterval(500);
    connect(&stateTimer_, &QTimer::timeout, this, &SamplePublishing::publishState);
    // The connections exist before the start, so no early change is missed. The direct call sends
    // the first state now instead of after the first 500 ms.
    publisher_->start();
    publishState();
    stateTimer_.start();
}

// Defined here, where MqttPublisher is a complete type, as unique_ptr needs to delete it; the
// header only declares the class. It does not call finish().
SamplePublishing::~SamplePublishing() = default;

void SamplePublishing::publishState()
{
    const SharedState& s = readings_;
    MqttDeviceState state;
    state.alarm1 = s.CoilStates[0] != 0;
    state.alarm2 = s.CoilStates[1] != 0;
    state.input1 = s.InputStates[0] != 0;
    state.input2 = s.InputStates[1] != 0;
    state.link = linkState(link_().condition());
    const float model = s.LiveValues[25];
    // Converting NaN or a value beyond int's range is undefined, so such readings become 0. The
    // bound of 1e9 lies below 2147483647: 2.7 gives 2, 3e9 gives 0.
    state.model = std::isfinite(model) && std::fabs(model) < 1e9f ? int(model) : 0;
    publisher_->setState(state);
}

void SamplePublishing::finish(int msecs)
{
    // The timer stops first, so no tick hands a state to a publisher that is stopping. The wait is
    // bounded by msecs, and the caller is not told whether it ran out.
    stateTimer_.stop();
    publisher_->stop();
    publisher_->waitStopped(msecs);
}
