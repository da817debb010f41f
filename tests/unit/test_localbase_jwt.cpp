#include "jwt.h"

#include <QDateTime>

#include <gtest/gtest.h>

using localbase::Jwt;
using localbase::JwtError;

namespace {

QByteArray b64(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

const Jwt project(QByteArray("project-secret-for-tests"));

} // namespace

TEST(LocalbaseJwt, SignedTokenVerifiesWithItsClaims)
{
    const auto token = project.sign({{"sub", "u1"}, {"role", "authenticated"}, {"exp", now() + 60}});
    const auto claims = project.verify(token);
    EXPECT_EQ(claims["sub"], "u1");
    EXPECT_EQ(claims["role"], "authenticated");
}

TEST(LocalbaseJwt, ExpiryAllowsThirtySecondsOfLeeway)
{
    EXPECT_NO_THROW(project.verify(project.sign({{"role", "anon"}, {"exp", now() - 10}})));
}

struct Refusal {
    const char* name;
    QByteArray token;
    const char* code;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class LocalbaseJwtRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(LocalbaseJwtRefusal, IsRefusedWithItsCode)
{
    try {
        project.verify(GetParam().token);
        FAIL() << "accepted " << GetParam().name;
    } catch (const JwtError& e) {
        EXPECT_EQ(e.code, GetParam().code) << e.what();
    }
}

const QByteArray validToken = project.sign({{"sub", "u1"}, {"role", "authenticated"}, {"exp", now() + 600}});
const QList<QByteArray> validParts = validToken.split('.');

INSTANTIATE_TEST_SUITE_P(
    Tokens, LocalbaseJwtRefusal,
    testing::Values(
        Refusal{"expired", project.sign({{"role", "anon"}, {"exp", now() - 120}}), "claims"},
        Refusal{"not yet valid", project.sign({{"role", "anon"}, {"nbf", now() + 600}}), "claims"},
        Refusal{"no role", project.sign({{"sub", "u1"}, {"exp", now() + 60}}), "claims"},
        Refusal{"other secret", Jwt("another-secret").sign({{"role", "service_role"}}), "decode"},
        Refusal{"changed claims",
                validParts[0] + '.' + b64(R"({"sub":"u2","role":"service_role"})") + '.' + validParts[2], "decode"},
        Refusal{"alg none", b64(R"({"alg":"none","typ":"JWT"})") + '.' + b64(R"({"role":"service_role"})") + '.',
                "decode"},
        Refusal{"alg HS512 header", b64(R"({"alg":"HS512"})") + '.' + validParts[1] + '.' + validParts[2], "decode"},
        Refusal{"one part", "abc", "decode"},
        Refusal{"not base64", "a.b!.c", "decode"},
        Refusal{"empty", "", "decode"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });
