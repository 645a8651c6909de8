/*
 * Stands in for the application-info source: the constructor fills fixed facts and installs
 * itself, each getter throws an AppException while its fail flag is set, and the destructor
 * uninstalls it.
 */
#pragma once

#include "platform/app_exception.h"
#include "platform/app_info.h"

// Fixed application and platform facts and a chosen executable folder;
// installed for its lifetime. Each part can be made to fail.
class FixedAppInfo final : public AppInfoSource {
public:
    FixedAppInfo() {
        app = {QStringLiteral("Vantrel"), QStringLiteral("vantrel"), QStringLiteral("0.1.0"), QStringLiteral("7")};
        platformFacts = {QStringLiteral("linux"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                         QStringLiteral("test-host"), 8};
        AppInfo::setInstance(this);
    }
    ~FixedAppInfo() override { AppInfo::setInstance(nullptr); }
    // The installed instance points at this object, so copies are disallowed.
    FixedAppInfo(const FixedAppInfo&) = delete;
    FixedAppInfo& operator=(const FixedAppInfo&) = delete;

    ApplicationFacts application() const override {
        if (failApplication)
            throw AppException(QStringLiteral("no application information"));
        return app;
    }
    PlatformFacts platform() const override {
        if (failPlatform)
            throw AppException(QStringLiteral("no platform information"));
        return platformFacts;
    }
    QString executableDirectory() const override {
        if (failExecutableDirectory)
            throw AppException(QStringLiteral("no executable folder"));
        return exeDir;
    }

    // Public so tests can change facts after construction; the getters return whatever is set at
    // call time.
    ApplicationFacts app;
    PlatformFacts platformFacts;
    // Empty until a test sets it.
    QString exeDir;
    bool failApplication = false;
    bool failPlatform = false;
    bool failExecutableDirectory = false;
};
