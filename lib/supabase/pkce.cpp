/*
 * Makes the random secret of a PKCE sign-in and the hash that is sent ahead of it, both as
 * unpadded base64url text.
 */
#include "supabase/pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace supa::pkce {

namespace {
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

QString generateCodeVerifier()
{
    // QRandomGenerator::system() draws from the operating system's CSPRNG.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    // Eight 32-bit words give 32 bytes; base64 makes 44 characters of them, and dropping the one
    // '=' leaves 43.
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(kBase64Url));
}

QString codeChallengeS256(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(kBase64Url));
}

} // namespace supa::pkce
