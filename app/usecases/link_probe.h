#pragma once

#include "core/link_health.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>

class QNetworkAccessManager;

namespace kepto {

// Limits and manners of one link check.
struct LinkProbeOptions {
    // The whole of one request, from connecting to the headers.
    std::chrono::milliseconds timeout{15000};
    int maxRedirects = 5;
    QString userAgent;
};

// Aborts the requests of the checks handed it.
class LinkProbeCancel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel() { emit cancelled(); }
signals:
    void cancelled();
};

// What one check found, and whether a server answered over HTTP at all (a failure
// without an answer may be this machine's network rather than the site).
struct LinkProbeResult {
    LinkCheckOutcome outcome;
    bool answered = false;
};

// Checks one address: HEAD first, then GET (headers only, the body is abandoned)
// when HEAD is refused or odd; redirects followed one by one up to the limit, a run
// of permanent ones from the start making it "moved" when it ends at another
// address; temporary ones followed silently. `now` dates a Retry-After given in
// seconds. Never throws.
QCoro::Task<LinkProbeResult> probeLink(QNetworkAccessManager& network, QString address, LinkProbeOptions options,
                                       QDateTime now, QPointer<LinkProbeCancel> cancel = {});

} // namespace kepto
