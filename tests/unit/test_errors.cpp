/*
 * Runs one table of failures through the two text functions: errorText, which keeps the kind of
 * failure and its details, and userText, which gives the bare message. Rows hold exception_ptr so
 * that unrelated types, even a thrown int, fit one list. Each row is checked through the pointer
 * first and then, once rethrown, through a std::exception reference, and both routes must agree.
 */
#include "core/errors.h"
#include "supabase/errors.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <vector>

TEST(ErrorText, EachKindOfFailureHasItsTextForm)
{
    struct Row {
        std::exception_ptr error;
        QString text;
        QString shown; // what screens, notices and notifications show
    };
    // A plain std::runtime_error reads the same in both forms, having no prefix to drop, while the
    // int gets a separate fallback in each: English from errorText, Korean from userText.
    const std::vector<Row> rows = {
        {std::make_exception_ptr(kepto::StateError(QStringLiteral("로그인이 필요합니다"))),
         QStringLiteral("Bad state: 로그인이 필요합니다"), QStringLiteral("로그인이 필요합니다")},
        {std::make_exception_ptr(
             kepto::EncryptionException(QStringLiteral("Wrong password or tampered data"))),
         QStringLiteral("EncryptionException: Wrong password or tampered data"),
         QStringLiteral("Wrong password or tampered data")},
        {std::make_exception_ptr(kepto::FormatException(QStringLiteral("Invalid Base64 text"))),
         QStringLiteral("FormatException: Invalid Base64 text"), QStringLiteral("Invalid Base64 text")},
        {std::make_exception_ptr(
             supa::AuthException(QStringLiteral("Invalid login credentials"), 400)),
         QStringLiteral("AuthException(message: Invalid login credentials, statusCode: 400)"),
         QStringLiteral("Invalid login credentials")},
        {std::make_exception_ptr(supa::PostgrestException(QStringLiteral("permission denied"), QStringLiteral("42501"))),
         QStringLiteral("PostgrestException(message: permission denied, code: 42501, details: null, hint: null)"),
         QStringLiteral("permission denied")},
        {std::make_exception_ptr(std::runtime_error("디스크 가득 참")), QStringLiteral("디스크 가득 참"),
         QStringLiteral("디스크 가득 참")},
        {std::make_exception_ptr(42), QStringLiteral("Unknown error"), QStringLiteral("알 수 없는 오류")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(kepto::errorText(row.error), row.text);
        EXPECT_EQ(kepto::userText(row.error), row.shown);
        // The row holding 42 is no std::exception, so it ends in the empty catch-all and is
        // covered by the two pointer checks alone. Without that handler the int would escape the
        // test.
        try {
            std::rethrow_exception(row.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(kepto::errorText(e), row.text); // the reference form agrees
            EXPECT_EQ(kepto::userText(e), row.shown);
        } catch (...) {
        }
    }
}
