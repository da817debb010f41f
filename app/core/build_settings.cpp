/*
 * Answers each setting through lookup(), which reads the environment on every call, so a variable
 * changed while running is seen by the next call.
 */
#include "core/build_settings.h"

#include "build_settings_values.h"

#include <QtGlobal>

namespace kepto::settings {
namespace {

QString lookup(const char* name, const char* builtIn)
{
    // A variable set to an empty string still wins, which allows a built-in value to be blanked.
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return QString::fromUtf8(builtIn);
}

} // namespace

QString demoEmail() { return lookup("DEMO_EMAIL", build_defaults::DEMO_EMAIL); }
QString demoPassword() { return lookup("DEMO_PASSWORD", build_defaults::DEMO_PASSWORD); }
QString legalBaseUrl() { return lookup("LEGAL_BASE_URL", build_defaults::LEGAL_BASE_URL); }
QString supportEmail() { return lookup("SUPPORT_EMAIL", build_defaults::SUPPORT_EMAIL); }
QString crawlerHomeUrl() { return lookup("CRAWLER_HOME_URL", build_defaults::CRAWLER_HOME_URL); }

} // namespace kepto::settings
