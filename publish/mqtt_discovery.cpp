// SPDX-License-Identifier: MIT
#include "publish/mqtt_discovery.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/language.h"

namespace {

// One sensor per stored quantity, in the order of the sample's fields, and
// the frequency, which the live payload takes from the newest cycle. The
// transmitter outputs carry what their set-up chooses (a voltage, a current
// or a power scaled to the output) and the energy count is a plain number:
// neither has a unit of its own, so neither gets a unit or a device class.
struct QuantityEntity {
    // The key serves as the component's name, the end of its unique_id and the field in its
    // templates. Home Assistant knows an entity by its unique_id, so renaming a key makes a new
    // entity there.
    const char* key;         // the field of the live payload, and the entity's key
    const char* name;        // the catalogue's, context "HomeAssistant"
    const char* deviceClass; // null: none
    const char* unit;        // null: none
    // "total_increasing" makes Home Assistant read a falling value as a counter that began again,
    // not as negative use.
    const char* stateClass;  // null: none
};
// QT_TRANSLATE_NOOP just marks the names for the catalogue; discoveryPayload translates them, so
// they follow the language in force when the message is built.
constexpr QuantityEntity kQuantities[] = {
    {"voltage", QT_TRANSLATE_NOOP("HomeAssistant", "Voltage"), "voltage", "V", "measurement"},
    {"current", QT_TRANSLATE_NOOP("HomeAssistant", "Current"), "current", "A", "measurement"},
    {"power", QT_TRANSLATE_NOOP("HomeAssistant", "Power"), "power", "W", "measurement"},
    {"energy1", QT_TRANSLATE_NOOP("HomeAssistant", "Energy 1"), "energy", "kWh", "total_increasing"},
    {"energy2", QT_TRANSLATE_NOOP("HomeAssistant", "Energy 2"), "energy", "kWh", "total_increasing"},
    {"output1", QT_TRANSLATE_NOOP("HomeAssistant", "Transmitter output 1"), nullptr, nullptr, "measurement"},
    {"output2", QT_TRANSLATE_NOOP("HomeAssistant", "Transmitter output 2"), nullptr, nullptr, "measurement"},
    {"energy_count", QT_TRANSLATE_NOOP("HomeAssistant", "Energy count"), nullptr, nullptr, nullptr},
    {"frequency", QT_TRANSLATE_NOOP("HomeAssistant", "Frequency"), "frequency", "Hz", "measurement"},
};

// The alarms and the switch inputs, from the state topic.
struct FlagEntity {
    const char* key;  // the field of the state payload
    const char* name; // the catalogue's, context "HomeAssistant"
    // Null leaves device_class out, as for the switch inputs, whose meaning depends on what is
    // wired to them.
    const char* deviceClass;
};
constexpr FlagEntity kFlags[] = {
    {"alarm1", QT_TRANSLATE_NOOP("HomeAssistant", "Alarm 1"), "problem"},
    {"alarm2", QT_TRANSLATE_NOOP("HomeAssistant", "Alarm 2"), "problem"},
    {"input1", QT_TRANSLATE_NOOP("HomeAssistant", "Input 1"), nullptr},
    {"input2", QT_TRANSLATE_NOOP("HomeAssistant", "Input 2"), nullptr},
};

// Home Assistant compares the result with "online" and "offline" by default. The status topic
// carries these words itself and needs no template; the other topics need one that yields them.
QJsonObject availability(const QString& topic, const QString& valueTemplate = QString())
{
    QJsonObject a{{QStringLiteral("topic"), topic}};
    if (!valueTemplate.isEmpty())
        a.insert(QStringLiteral("value_template"), valueTemplate);
    return a;
}

// A named meter by its name; the one-meter form by its address, or (the
// window, which may poll any address) by the host it runs on.
QString deviceName(const DiscoveryIdentity& id)
{
    if (!id.meterName.isEmpty())
        return id.meterName;
    // The order matters: a meter's name wins even when the line is empty, and the host names the
    // device just when both are missing.
    if (id.line.isEmpty())
        return Catalogue::translate("HomeAssistant", "vx7310 on %1").arg(id.host);
    return Catalogue::translate("HomeAssistant", "Meter (slave %1)").arg(id.slave);
}

} // namespace

// '_' is escaped too ("a_b" gives "a_5fb"), so an underscore in a token begins an escape, and '-'
// becomes "_2d", which leaves '-' free to separate the parts of an id.
QString discoveryToken(const QString& text)
{
    QString out;
    for (const char c : text.toUtf8()) {
        // Where char is signed, a byte such as 0xc3 would be negative and print as a long run of
        // hex digits instead of "c3".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// The reverse of discoveryToken, used by isFormerDeviceId to get a device path back out of an id.
// A stray character, a cut-off escape or bytes that are not UTF-8 give nothing; an empty token
// gives an empty text.
std::optional<QString> discoveryTokenText(const QString& token)
{
    // Lower case alone, as discoveryToken writes it: "_2F" is refused.
    const auto hexDigit = [](char16_t c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    // Bytes are gathered first and decoded at the end, since one character may span several
    // escapes: "_c3_a9" is a single letter.
    QByteArray bytes;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char16_t c = token.at(i).unicode();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            bytes += char(c);
            continue;
        }
        // Two digits must follow the '_': "_2" has i + 2 = 2 with size 2 and is refused, "_2f" has
        // size 3 and passes.
        if (c != '_' || i + 2 >= token.size())
            return std::nullopt;
        const int high = hexDigit(token.at(i + 1).unicode());
        const int low = hexDigit(token.at(i + 2).unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        // "_2f" gives 2 * 16 + 15 = 47, the '/'.
        bytes += char(high * 16 + low);
        i += 2;
    }
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 puts a replacement character where bytes are invalid, so encoding again gives other
    // bytes: "_ff" comes back as ef bf bd and is refused.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// Host "pc" and line "hall 1" give "vx7310-pc-hall_201-". The closing '-' keeps the line "hall"
// from matching ids of "hall 1".
QString discoveryLineKey(const QString& host, const QString& line)
{
    return QStringLiteral("vx7310-%1-%2-").arg(discoveryToken(host), discoveryToken(line));
}

// "meter-" and "slave-" keep a meter named "3" apart from slave 3. The model is left out, so the
// id stays the same once the register has been read.
QString discoveryDeviceId(const DiscoveryIdentity& id)
{
    return discoveryLineKey(id.host, id.line) + (id.meterName.isEmpty()
                                                     ? QStringLiteral("slave-%1").arg(id.slave)
                                                     : QStringLiteral("meter-") + discoveryToken(id.meterName));
}

QString discoveryConfigTopic(const QString& prefix, const QString& deviceId)
{
    return prefix + QStringLiteral("/device/") + deviceId + QStringLiteral("/config");
}

// '+' stands for exactly one topic level, which fits because a device id holds no '/'.
QString discoveryConfigFilter(const QString& prefix)
{
    return prefix + QStringLiteral("/device/+/config");
}

QString discoveryStatusTopic(const QString& prefix)
{
    return prefix + QStringLiteral("/status");
}

QString deviceIdOfConfigTopic(const QString& prefix, const QString& topic)
{
    const QString head = prefix + QStringLiteral("/device/");
    const QString tail = QStringLiteral("/config");
    // The length check also stops head and tail from sharing a '/': with prefix "P",
    // "P/device/config" has 15 characters, passes both text tests, but is shorter than 9 + 7. An
    // empty id has exactly 16 and is refused as well.
    if (!topic.startsWith(head) || !topic.endsWith(tail) || topic.size() <= head.size() + tail.size())
        return QString();
    const QString id = topic.mid(head.size(), topic.size() - head.size() - tail.size());
    return id.contains(QLatin1Char('/')) ? QString() : id;
}

// configuredIds must name every meter of the line, not just the caller's own, or a sibling's
// configuration would count as removed.
bool isRemovedDevice(const QString& lineKey, const QStringList& configuredIds, const QString& deviceId)
{
    // The tokens hold no '-', so the key ends exactly where the line's part ends.
    return deviceId.startsWith(lineKey) && deviceId.size() > lineKey.size() && !configuredIds.contains(deviceId);
}

// Takes the id apart from the left: host, device token, then the meter's part. Each step that does
// not fit returns false, so an id in doubt is left alone.
bool isFormerDeviceId(const QString& host, const QString& lineDevice, const QString& deviceId)
{
    if (lineDevice.isEmpty())
        return false;
    const QString head = QStringLiteral("vx7310-%1-").arg(discoveryToken(host));
    if (!deviceId.startsWith(head))
        return false;
    const QString rest = deviceId.mid(head.size());
    // A token holds no '-', so the first one ends the device's part. Both no dash (-1) and an
    // empty part (0), as in the ids of an empty line name, are refused.
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    if (dash <= 0)
        return false;
    const QString tail = rest.mid(dash + 1);
    if (!tail.startsWith(QLatin1String("meter-")) && !tail.startsWith(QLatin1String("slave-")))
        return false;
    const std::optional<QString> device = discoveryTokenText(rest.left(dash));
    // A line's name holds neither '/' nor ':', a device always one of them.
    if (!device || !(device->startsWith(QLatin1Char('/')) || device->startsWith(QLatin1String("tcp://"))))
        return false;
    if (*device == lineDevice)
        return true;
    // Symbolic links are resolved, so a /dev/serial/by-id path matches the /dev/ttyUSB0 it points
    // to. The path is empty when the file does not exist; without the isEmpty test two missing
    // devices would count as the same.
    const QString then = QFileInfo(*device).canonicalFilePath();
    return !then.isEmpty() && then == QFileInfo(lineDevice).canonicalFilePath();
}

// The ids come from discoveryDeviceId, as the announced ones do, so the two can be compared as
// text. With names given, the slave has no effect.
QStringList configuredDeviceIds(const QString& host, const QString& line, const QStringList& meterNames, int slave)
{
    QStringList ids;
    DiscoveryIdentity id{host, line, QString(), slave, 0};
    if (meterNames.isEmpty())
        ids << discoveryDeviceId(id);
    for (const QString& name : meterNames) {
        id.meterName = name;
        ids << discoveryDeviceId(id);
    }
    return ids;
}

// Builds the whole message from its arguments, the tables and the current language; it keeps no
// state, so sending it again is harmless to its content.
QByteArray discoveryPayload(const DiscoveryIdentity& identity, const DiscoveryTopics& topics)
{
    const QString deviceId = discoveryDeviceId(identity);
    const QString version = QStringLiteral(VX7310_VERSION);

    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{deviceId}},
        {QStringLiteral("name"), deviceName(identity)},
        {QStringLiteral("sw_version"), version},
    };
    // A model of 0 means not read yet and is left out; StateMessages::pump announces the device
    // again once the model is known.
    if (identity.model != 0)
        device.insert(QStringLiteral("model"), QStringLiteral("model %1").arg(identity.model));

    // Every entity goes unavailable with the program (its will) and, but for
    // the link itself, while the meter does not answer; a quantity also while
    // the newest sample holds no value for it (null), never showing 0.
    const QJsonObject programUp = availability(topics.status);
    // The word "answering" has to match what the state payload writes in its link field, here and
    // in the link entity below.
    const QJsonObject meterAnswers =
        availability(topics.state, QStringLiteral("{{ 'online' if value_json.link == 'answering' else 'offline' }}"));

    // Keyed by entity key: a second insert under the same key would replace the first, so
    // quantities, flags and "link" need distinct keys.
    QJsonObject components;
    for (const QuantityEntity& q : kQuantities) {
        const QString key = QLatin1String(q.key);
        // Mode "all" demands "online" from each of the three availability entries; by default the
        // latest message alone would decide.
        QJsonObject c{
            {QStringLiteral("platform"), QStringLiteral("sensor")},
            {QStringLiteral("unique_id"), deviceId + QLatin1Char('-') + key},
            {QStringLiteral("name"), Catalogue::translate("HomeAssistant", q.name)},
            {QStringLiteral("state_topic"), topics.live},
            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key)},
            {QStringLiteral("availability"),
             QJsonArray{programUp, meterAnswers,
                        availability(topics.live, QStringLiteral("{{ 'offline' if value_json.%1 is none else "
                                                                 "'online' }}")
                                                      .arg(key))}},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
        };
        if (q.deviceClass)
            c.insert(QStringLiteral("device_class"), QLatin1String(q.deviceClass));
        if (q.unit)
            c.insert(QStringLiteral("unit_of_measurement"), QLatin1String(q.unit));
        if (q.stateClass)
            c.insert(QStringLiteral("state_class"), QLatin1String(q.stateClass));
        components.insert(key, c);
    }
    // 'ON' and 'OFF' are what a binary sensor expects by default. The template tests for truth, so
    // false, 0 and null all give OFF.
    for (const FlagEntity& f : kFlags) {
        const QString key = QLatin1String(f.key);
        QJsonObject c{
            {QStringLiteral("platform"), QStringLiteral("binary_sensor")},
            {QStringLiteral("unique_id"), deviceId + QLatin1Char('-') + key},
            {QStringLiteral("name"), Catalogue::translate("HomeAssistant", f.name)},
            {QStringLiteral("state_topic"), topics.state},
            {QStringLiteral("value_template"), QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(key)},
            {QStringLiteral("availability"), QJsonArray{programUp, meterAnswers}},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
        };
        if (f.deviceClass)
            c.insert(QStringLiteral("device_class"), QLatin1String(f.deviceClass));
        components.insert(key, c);
    }
    // Depends on the program alone: tied to the meter's answers as well, it would go unavailable
    // just when it should show OFF.
    components.insert(QStringLiteral("link"),
                      QJsonObject{
                          {QStringLiteral("platform"), QStringLiteral("binary_sensor")},
                          {QStringLiteral("unique_id"), deviceId + QStringLiteral("-link")},
                          {QStringLiteral("name"), Catalogue::translate("HomeAssistant", "Link")},
                          {QStringLiteral("device_class"), QStringLiteral("connectivity")},
                          {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
                          {QStringLiteral("state_topic"), topics.state},
                          {QStringLiteral("value_template"),
                           QStringLiteral("{{ 'ON' if value_json.link == 'answering' else 'OFF' }}")},
                          {QStringLiteral("availability"), QJsonArray{programUp}},
                      });

    // The qos here, beside the components, applies to the entities' subscriptions, so it need not
    // be repeated in each.
    const QJsonObject root{
        {QStringLiteral("device"), device},
        {QStringLiteral("origin"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("vx7310")}, {QStringLiteral("sw_version"), version}}},
        {QStringLiteral("components"), components},
        {QStringLiteral("qos"), 1},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
