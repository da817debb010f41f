#pragma once

// PKCE (RFC 7636) helpers for sign-in flows that leave the app and come back with a code.

#include <QString>

namespace supa::pkce {

// A fresh random code verifier: 43 characters of base64url from 32 secure random bytes.
QString generateCodeVerifier();

// The S256 challenge of a verifier: base64url(SHA-256(verifier)) without padding.
QString codeChallengeS256(const QString& verifier);

} // namespace supa::pkce
