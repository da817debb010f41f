// Key derivation as items are locked: EncryptionService::encrypt of a small
// content (PBKDF2-HMAC-SHA-256 dominates). Prints "RESULT pbkdf2_ms <median>".
#include "services/encryption_service.h"

#include "support/await.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

// Times seven encryptions and reports the median. Each sample covers one whole encrypt call,
// awaited to its end, with nanoseconds divided by 1e6 to keep fractions of a millisecond.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const nlohmann::ordered_json content = {{"title", "bench"}, {"note", nullptr}, {"highlights", nlohmann::ordered_json::array()}};
    std::vector<double> samples;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        timer.start();
        kepto::test::await(kepto::EncryptionService::encrypt(QStringLiteral("correct horse"), content));
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Once sorted, index 7 / 2 = 3 has three samples on either side, so one slow run barely moves
    // the result.
    std::sort(samples.begin(), samples.end());
    std::printf("RESULT pbkdf2_ms %.1f\nRESULT pbkdf2_iterations %d\n", samples[samples.size() / 2],
                kepto::EncryptionService::kIterations);
    return 0;
}
