#pragma once

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

namespace kepto {

// Password-based encryption of an item's private fields (PBKDF2-HMAC-SHA-256 + AES-256-GCM),
// stored as Base64(salt ‖ nonce ‖ ciphertext ‖ tag). Stateless: every call derives its key anew.
class EncryptionService {
public:
    static constexpr int kIterations = 600'000;
    static constexpr int kSaltLength = 16;
    static constexpr int kNonceLength = 12;
    static constexpr int kTagLength = 16;
    static constexpr int kKeyLength = 32;

    // Encrypts the JSON object `content` (keys kept in the given order) under `password`;
    // gives the Base64 text of the blob.
    static QCoro::Task<QString> encrypt(QString password, nlohmann::ordered_json content);

    // Decrypts a Base64 blob made by encrypt(). Throws FormatException when the text is not
    // Base64 and EncryptionException when the blob is malformed, the password is wrong or the
    // data was changed.
    static QCoro::Task<nlohmann::ordered_json> decrypt(QString blobBase64, QString password);
};

} // namespace kepto
