/*
 * Gathers application and platform facts from QCoreApplication, QSysInfo, QThread and build
 * definitions, each definition falling back to a fixed default when the build leaves it undefined.
 * AppInfo::instance returns the installed source when one is set, otherwise one SystemAppInfo made
 * on first use; setInstance only stores the pointer, so the installed object must outlive its use.
 */
#include "platform/app_info.h"

#include "platform/app_exception.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QThread>

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "0.0.0"
#endif
#ifndef VANTREL_PACKAGE_NAME
#define VANTREL_PACKAGE_NAME "vantrel"
#endif
#ifndef VANTREL_BUILD_NUMBER
#define VANTREL_BUILD_NUMBER "1"
#endif

ApplicationFacts SystemAppInfo::application() const {
    ApplicationFacts facts;
    facts.appName = QCoreApplication::applicationName();
    facts.packageName = QStringLiteral(VANTREL_PACKAGE_NAME);
    facts.version = QCoreApplication::applicationVersion();
    // An empty application version, as when none was set on QCoreApplication, falls back to the
    // build's version.
    if (facts.version.isEmpty())
        facts.version = QStringLiteral(VANTREL_VERSION);
    facts.buildNumber = QStringLiteral(VANTREL_BUILD_NUMBER);
    return facts;
}

PlatformFacts SystemAppInfo::platform() const {
    PlatformFacts facts;
#if defined(Q_OS_WIN)
    facts.operatingSystem = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    facts.operatingSystem = QStringLiteral("macos");
#else
    // Other systems report the kernel type in lower case, such as "linux".
    facts.operatingSystem = QSysInfo::kernelType().toLower();
#endif
    facts.osVersion = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
                      QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')');
    facts.hostName = QSysInfo::machineHostName();
    facts.processors = QThread::idealThreadCount();
    return facts;
}

QString SystemAppInfo::executableDirectory() const {
    // applicationDirPath needs a running QCoreApplication, so without one this throws instead of
    // answering.
    if (!QCoreApplication::instance())
        throw AppException(QStringLiteral("The executable's folder is unknown before the application starts"));
    return QCoreApplication::applicationDirPath();
}

namespace {
const AppInfoSource* g_source = nullptr;
}

const AppInfoSource& AppInfo::instance() {
    static const SystemAppInfo system;
    return g_source ? *g_source : system;
}

void AppInfo::setInstance(const AppInfoSource* source) {
    g_source = source;
}
