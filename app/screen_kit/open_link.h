#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

namespace kepto {

class AppServices;

// Hands `url` to the system's opener; when nothing could open it, says so in a notice.
// Does nothing for an empty address or without an opener. Never throws.
QCoro::Task<> openLink(AppServices* services, QUrl url, QString failure = QStringLiteral("링크를 열 수 없어요"));

// The legal pages, under LEGAL_BASE_URL's public file storage; empty when that is unset.
QUrl termsPageUrl();
QUrl privacyPageUrl();
// Hands `page` to the system's browser (a notice when none opens it); nothing happens
// for an empty address.
void openLegalPage(AppServices* services, const QUrl& page);

} // namespace kepto
