/*
 * Converts between websocket text and PhoenixMessage in both wire formats. decodeMessage reduces
 * either format to the same fields, so the code behind it need not know which one a client speaks,
 * and encodeMessage writes them back in the format given. A decoded message has refs that are null
 * or strings, and a payload that is an object.
 */
#include "realtime_phoenix.h"

#include <supabase/json_limits.h>

namespace localbase::realtime {

using nlohmann::json;

std::optional<Vsn> vsnFromQuery(const QString& vsn)
{
    if (vsn.isEmpty() || vsn == QLatin1String("1.0.0"))
        return Vsn::V1;
    if (vsn == QLatin1String("2.0.0"))
        return Vsn::V2;
    return std::nullopt;
}

namespace {

bool isRef(const json& value) { return value.is_null() || value.is_string() || value.is_number_integer(); }

// Refs are opaque to the server; numbers are accepted and echoed as text.
json normalisedRef(const json& value) { return value.is_number_integer() ? json(value.dump()) : value; }

} // namespace

std::optional<PhoenixMessage> decodeMessage(const QString& text, Vsn vsn)
{
    const QByteArray utf8 = text.toUtf8();
    const json doc = supa::parseJsonBounded<json>(utf8.constData(), utf8.constData() + utf8.size());
    if (doc.is_discarded())
        return std::nullopt;

    PhoenixMessage m;
    json topic, event, payload;
    if (vsn == Vsn::V2) {
        if (!doc.is_array() || doc.size() != 5)
            return std::nullopt;
        m.joinRef = doc[0];
        m.ref = doc[1];
        topic = doc[2];
        event = doc[3];
        payload = doc[4];
    } else {
        if (!doc.is_object())
            return std::nullopt;
        // An absent member becomes null, which is accepted for the refs but refused below for
        // topic and event.
        m.joinRef = doc.value("join_ref", json());
        m.ref = doc.value("ref", json());
        topic = doc.value("topic", json());
        event = doc.value("event", json());
        payload = doc.value("payload", json::object());
    }
    if (!isRef(m.joinRef) || !isRef(m.ref) || !topic.is_string() || !event.is_string())
        return std::nullopt;
    // An integer 7 becomes "7" here and goes back to the client as a string.
    m.joinRef = normalisedRef(m.joinRef);
    m.ref = normalisedRef(m.ref);
    m.topic = topic.get<std::string>();
    m.event = event.get<std::string>();
    // Callers use value() on the payload, which throws on anything but an object, so other
    // payloads become an empty one.
    m.payload = payload.is_object() ? payload : json::object();
    return m;
}

QString encodeMessage(const PhoenixMessage& m, Vsn vsn)
{
    json doc;
    if (vsn == Vsn::V2) {
        doc = json::array({m.joinRef, m.ref, m.topic, m.event, m.payload});
    } else {
        doc = json::object();
        doc["topic"] = m.topic;
        doc["event"] = m.event;
        doc["payload"] = m.payload;
        doc["ref"] = m.ref;
        if (!m.joinRef.is_null())
            doc["join_ref"] = m.joinRef;
    }
    // `replace` writes U+FFFD for invalid UTF-8, where the default handler would throw.
    return QString::fromStdString(doc.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace localbase::realtime
