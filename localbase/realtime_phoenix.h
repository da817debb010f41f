#pragma once

// Phoenix channel messages in the two serialisations realtime clients speak.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace localbase::realtime {

enum class Vsn {
    V1, // {"topic","event","payload","ref","join_ref"}
    V2, // [join_ref, ref, topic, event, payload]
};

// Picks the serialisation from the socket's `vsn` query parameter (1.0.0 when absent).
std::optional<Vsn> vsnFromQuery(const QString& vsn);

struct PhoenixMessage {
    nlohmann::json joinRef; // string or null
    nlohmann::json ref;     // string or null
    std::string topic;
    std::string event;
    nlohmann::json payload = nlohmann::json::object();
};

// Reads one text frame; nullopt when it is not a well-formed message.
std::optional<PhoenixMessage> decodeMessage(const QString& text, Vsn vsn);

QString encodeMessage(const PhoenixMessage& message, Vsn vsn);

} // namespace localbase::realtime
