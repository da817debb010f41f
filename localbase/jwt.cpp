/*
 * Signs and verifies compact HS256 tokens with one shared secret. sign() joins the encoded header
 * and claims with a dot and appends the HMAC of that text. verify() goes the other way: it splits
 * the token, checks the algorithm, recomputes the HMAC, and reads the claims only once the
 * signature matches. Refusals are thrown as JwtError, with "decode" for form or signature and
 * "claims" for content.
 */
#include "jwt.h"

#include <QDateTime>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace localbase {

namespace {

constexpr qint64 kLeewaySeconds = 30;

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()),
         reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out, &length);
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray fromBase64Url(const QByteArray& text)
{
    // Without the abort flag Qt skips invalid characters, so altered text could still decode to
    // the same bytes.
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw JwtError("decode", "JWSError (CompactDecodeError Invalid base64 encoding)");
    return *result;
}

nlohmann::json parseObject(const QByteArray& text)
{
    // The last argument turns off parse exceptions; bad input yields a discarded value, which
    // becomes a JwtError below.
    auto value = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        throw JwtError("decode", "JWSError (CompactDecodeError Invalid JSON)");
    return value;
}

// A numeric claim, or nullopt when absent; anything else is a malformed claim.
std::optional<qint64> numericClaim(const nlohmann::json& claims, const char* name)
{
    auto it = claims.find(name);
    if (it == claims.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw JwtError("claims", QStringLiteral("JWT claim '%1' is not a number").arg(name));
    // Fractions are cut off, so 1000.9 counts as 1000.
    return qint64(it->get<double>());
}

} // namespace

Jwt::Jwt(QByteArray secret)
    : m_secret(std::move(secret))
{
}

QByteArray Jwt::sign(const nlohmann::json& claims) const
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const std::string body = claims.dump();
    const QByteArray input = header + '.' + base64Url(QByteArray(body.data(), qsizetype(body.size())));
    return input + '.' + base64Url(hmacSha256(m_secret, input));
}

nlohmann::json Jwt::verify(const QByteArray& token) const
{
    const QList<QByteArray> parts = token.trimmed().split('.');
    if (parts.size() != 3)
        throw JwtError("decode", QStringLiteral("Expected 3 parts in JWT; got %1").arg(parts.size()));

    // Only HS256 is accepted: "none" and every other algorithm are refused
    // before the signature is even looked at.
    const nlohmann::json header = parseObject(fromBase64Url(parts[0]));
    if (header.value("alg", nlohmann::json()) != "HS256")
        throw JwtError("decode", "JWSError (JWSInvalidAlgorithm)");

    // The HMAC covers the encoded parts exactly as received; serialising the JSON again could
    // change the bytes.
    const QByteArray expected = hmacSha256(m_secret, parts[0] + '.' + parts[1]);
    const QByteArray given = fromBase64Url(parts[2]);
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // buffers. Its running time does not depend on where they differ.
    if (given.size() != expected.size()
        || CRYPTO_memcmp(given.constData(), expected.constData(), size_t(expected.size())) != 0)
        throw JwtError("decode", "JWSError JWSInvalidSignature");

    nlohmann::json claims = parseObject(fromBase64Url(parts[1]));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With exp 1000 the token passes up to second 1029 and is refused from 1030. A token without
    // exp does not expire.
    if (auto exp = numericClaim(claims, "exp"); exp && now - kLeewaySeconds >= *exp)
        throw JwtError("claims", "JWT expired");
    // The leeway works the other way here: nbf 1000 is accepted from second 970.
    if (auto nbf = numericClaim(claims, "nbf"); nbf && now + kLeewaySeconds < *nbf)
        throw JwtError("claims", "JWT not yet valid");
    if (auto iat = numericClaim(claims, "iat"); iat && now + kLeewaySeconds < *iat)
        throw JwtError("claims", "JWT issued at future");
    auto role = claims.find("role");
    if (role == claims.end() || !role->is_string() || role->get<std::string>().empty())
        throw JwtError("claims", "JWT has no role claim");
    return claims;
}

} // namespace localbase
