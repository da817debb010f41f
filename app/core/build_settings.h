#pragma once

#include <QString>

// Settings supplied with the application: the build's value, overridden by the
// environment variable of the same name when that is set.
namespace kepto::settings {

QString demoEmail();
QString demoPassword();
QString legalBaseUrl();
QString supportEmail();
QString crawlerHomeUrl();

} // namespace kepto::settings
