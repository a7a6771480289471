// SPDX-License-Identifier: MIT
#include "publish/mqtt_client.h"

#include "core/language.h"
#include "core/program_module.h"

namespace {

// What stands in for the client when its module cannot be had: every attempt
// fails at once with the reason, and is tried again after the longest back-off
// (the module does not appear by itself, but the publisher's condition keeps
// saying why nothing is sent).
class MissingMqttClient final : public MqttClient {
public:
    MissingMqttClient(const MqttSettings& settings, QString problem, Events events)
        : s_(settings), problem_(std::move(problem)), events_(std::move(events))
    {
    }
    State state() const override { return State::Disconnected; }
    MqttCondition::Failure failure() const override
    {
        return tried_ ? MqttCondition::Failure::Other : MqttCondition::Failure::None;
    }
    QString detail() const override { return tried_ ? problem_ : QString(); }
    bool tried() const override { return tried_; }
    void tick(MqttSteady::time_point now) override
    {
        if (stopped_ || now < next_)
            return;
        tried_ = true;
        next_ = now + std::chrono::milliseconds(s_.retryMaxMs);
        if (events_.ended)
            events_.ended();
    }
    MqttSteady::time_point nextDeadline() const override { return stopped_ ? MqttSteady::time_point::max() : next_; }
    int socket() const override { return -1; }
    short socketEvents() const override { return 0; }
    void afterWait(short) override {}
    bool publish(const QByteArray&, const QByteArray&, bool, int*) override { return false; }
    bool subscribe(const QByteArray&) override { return false; }
    void stop(int, MqttSteady::time_point) override { stopped_ = true; }
    bool finished() const override { return stopped_; }

private:
    const MqttSettings& s_;
    QString problem_;
    Events events_;
    bool tried_ = false;
    bool stopped_ = false;
    MqttSteady::time_point next_{};
};

} // namespace

std::unique_ptr<MqttClient> makeMqttClient(const MqttSettings& settings, QByteArray clientId, QByteArray willTopic,
                                           MqttClient::Events events)
{
    const ProgramModule module = programModuleEntry(kMqttModuleName, kMqttClientFactoryName);
    if (module.entry) {
        const auto factory = reinterpret_cast<MqttClientFactory>(module.entry);
        if (MqttClient* client = factory(settings, std::move(clientId), std::move(willTopic), events))
            return std::unique_ptr<MqttClient>(client);
    }
    return std::make_unique<MissingMqttClient>(
        settings, Catalogue::translate("Publisher", "MQTT support cannot be loaded: %1").arg(module.problem),
        std::move(events));
}
