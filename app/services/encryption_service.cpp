/*
 * Turns a JSON object into password-protected Base64 text and back. encrypt() and decrypt() check
 * their input first, then hand the slow key derivation and the cipher work to seal() and open() on
 * a pool thread. Those two report failure as an empty optional, which the coroutines turn into an
 * exception once they resume. Both directions rely on the same lengths and iteration count, none
 * of which is stored in the blob, so changing one makes existing blobs unreadable.
 */
#include "services/encryption_service.h"

#include "core/errors.h"

#include <supabase/json_limits.h>

#include <QByteArray>
#include <QCoroFuture>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kepto {

namespace {

constexpr int kHeaderLength = EncryptionService::kSaltLength + EncryptionService::kNonceLength;
// 16 + 12 + 16 = 44 bytes, the size of a blob with an empty ciphertext.
constexpr int kMinimumBlobLength = kHeaderLength + EncryptionService::kTagLength;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The derived key is wiped as soon as the cipher step is done with it.
class DerivedKey {
public:
    // Runs every iteration right here, which is what makes each call slow. Check ok() before
    // data(): a failed derivation leaves no usable key.
    DerivedKey(const QByteArray& password, const unsigned char* salt)
    {
        m_ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), salt,
                                 EncryptionService::kSaltLength, EncryptionService::kIterations,
                                 EVP_sha256(), int(m_bytes.size()), m_bytes.data())
            == 1;
    }
    // A plain memset on an array about to die may be optimized away; OPENSSL_cleanse is not.
    ~DerivedKey() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    DerivedKey(const DerivedKey&) = delete;
    DerivedKey& operator=(const DerivedKey&) = delete;

    bool ok() const { return m_ok; }
    const unsigned char* data() const { return m_bytes.data(); }

private:
    std::array<unsigned char, EncryptionService::kKeyLength> m_bytes {};
    bool m_ok = false;
};

// data() detaches an array that shares its buffer, while the const overload reads in place;
// std::as_const at a call picks the latter.
unsigned char* bytes(QByteArray& array) { return reinterpret_cast<unsigned char*>(array.data()); }
const unsigned char* bytes(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

// Runs on a worker thread: nothing here may throw across the future, so failure is an empty result.
std::optional<QByteArray> seal(QByteArray password, QByteArray plain)
{
    const int n = int(plain.size());
    // The pointers below cut this one buffer into its parts, so it must not be resized while they
    // are in use. With 100 bytes of plain text the salt starts at 0, the nonce at 16, the
    // ciphertext at 28 and the tag at 128, 144 bytes in all.
    QByteArray blob(kMinimumBlobLength + n, Qt::Uninitialized);
    unsigned char* salt = bytes(blob);
    unsigned char* nonce = salt + EncryptionService::kSaltLength;
    unsigned char* ciphertext = salt + kHeaderLength;
    unsigned char* tag = ciphertext + n;
    // Both are drawn anew for each blob: GCM must not see the same nonce twice under one key, and
    // a new salt gives a new key even for the same password.
    if (RAND_bytes(salt, EncryptionService::kSaltLength) != 1
        || RAND_bytes(nonce, EncryptionService::kNonceLength) != 1)
        return std::nullopt;

    const DerivedKey key(password, salt);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!key.ok() || !ctx)
        return std::nullopt;
    int written = 0;
    int finalWritten = 0;
    // The order matters: the cipher is chosen first without a key, then the nonce length is set,
    // and only then do key and nonce go in. The tag exists only after the final step. GCM adds no
    // padding, so the output must be exactly n bytes long.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, EncryptionService::kNonceLength,
                               nullptr)
            != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1
        || (n > 0
            && EVP_EncryptUpdate(ctx.get(), ciphertext, &written, bytes(std::as_const(plain)), n)
                != 1)
        || EVP_EncryptFinal_ex(ctx.get(), ciphertext + written, &finalWritten) != 1
        || written + finalWritten != n
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, EncryptionService::kTagLength, tag)
            != 1)
        return std::nullopt;
    return blob;
}

// Runs on a worker thread. Empty when the tag does not verify or the plain text is not a UTF-8
// JSON object: the caller cannot tell these apart, and should not.
std::optional<nlohmann::ordered_json> open(QByteArray password, QByteArray blob)
{
    const unsigned char* salt = bytes(std::as_const(blob));
    const unsigned char* nonce = salt + EncryptionService::kSaltLength;
    const unsigned char* ciphertext = salt + kHeaderLength;
    // Not negative, because decrypt() has already turned away blobs under 44 bytes; a blob of 144
    // bytes gives 100.
    const int n = int(blob.size()) - kMinimumBlobLength;
    QByteArray tag = blob.right(EncryptionService::kTagLength);

    const DerivedKey key(password, salt);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!key.ok() || !ctx)
        return std::nullopt;
    QByteArray plain(n, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // The expected tag has to be set before the final call, which is where it is compared. Until
    // that call succeeds the bytes in `plain` are unverified, so nothing reads them earlier.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, EncryptionService::kNonceLength,
                               nullptr)
            != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1
        || (n > 0 && EVP_DecryptUpdate(ctx.get(), bytes(plain), &written, ciphertext, n) != 1)
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, EncryptionService::kTagLength,
                               tag.data())
            != 1
        || EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + written, &finalWritten) != 1)
        return std::nullopt;

    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoded text itself is not used; decoding runs so that hasError() can report broken
    // sequences.
    [[maybe_unused]] const QString text = utf8.decode(plain);
    if (utf8.hasError())
        return std::nullopt;
    auto json = supa::parseJsonBounded<nlohmann::ordered_json>(plain.cbegin(), plain.cend());
    if (!json.is_object())
        return std::nullopt;
    return json;
}

} // namespace

QCoro::Task<QString> EncryptionService::encrypt(QString password, nlohmann::ordered_json content)
{
    // Anything but an object would be sealed fine but could never be opened again.
    if (!content.is_object())
        throw std::invalid_argument("encrypted content must be a JSON object");
    // dump() throws on strings that are not valid UTF-8, so such content fails before a worker is
    // started.
    QByteArray plain = QByteArray::fromStdString(content.dump());

    // The password goes in as UTF-8 here and in decrypt(); a different encoding on one side would
    // derive a different key.
    const std::optional<QByteArray> blob
        = co_await QtConcurrent::run(seal, password.toUtf8(), std::move(plain));
    if (!blob)
        throw std::runtime_error("encryption failed in the crypto library");
    co_return QString::fromLatin1(blob->toBase64());
}

QCoro::Task<nlohmann::ordered_json> EncryptionService::decrypt(QString blobBase64, QString password)
{
    // Without the abort flag Qt skips characters outside the Base64 alphabet, and damaged text
    // would surface later as a wrong password.
    auto decoded = QByteArray::fromBase64Encoding(blobBase64.toLatin1(),
                                                  QByteArray::Base64Encoding
                                                      | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw FormatException(QStringLiteral("Invalid Base64 text"));
    // Must come before open(), which computes its offsets and the ciphertext length without
    // checking the size again.
    if (decoded.decoded.size() < kMinimumBlobLength)
        throw EncryptionException(QStringLiteral("Encrypted blob malformed"));

    std::optional<nlohmann::ordered_json> content
        = co_await QtConcurrent::run(open, password.toUtf8(), std::move(decoded.decoded));
    if (!content)
        throw EncryptionException(QStringLiteral("Wrong password or tampered data"));
    co_return std::move(*content);
}

} // namespace kepto
