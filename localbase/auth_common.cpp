/*
 * Draws random bytes from OpenSSL and turns secrets into hex HMAC-SHA256 strings for storage.
 */
#include "auth_common.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace localbase::auth {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw std::runtime_error("no secure random source");
    return bytes;
}

QString keyedHash(const QByteArray& secret, const QString& purpose, const QString& value)
{
    // The purpose keeps uses of one secret apart: "code:" and "link:" before the same value give
    // unrelated hashes. The result has 64 characters, two for each of the 32 bytes.
    const QByteArray data = (purpose + ':' + value).toUtf8();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(data.constData()),
         size_t(data.size()), out, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex());
}

} // namespace localbase::auth
