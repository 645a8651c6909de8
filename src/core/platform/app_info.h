#pragma once

#include <QString>

// What the running application and its platform say about themselves: the
// about screen shows the version, the debug report lists all of it, and the
// update scripts live in the executable's folder. Tests install fixed facts.
struct ApplicationFacts {
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
};

struct PlatformFacts {
    QString operatingSystem; // lower case: "linux", "windows", "macos"
    QString osVersion;
    QString hostName;
    int processors = 0;
};

class AppInfoSource {
public:
    virtual ~AppInfoSource() = default;
    // Both may throw when the platform cannot tell.
    virtual ApplicationFacts application() const = 0;
    virtual PlatformFacts platform() const = 0;
    // The folder of the running executable (absolute, no trailing slash).
    virtual QString executableDirectory() const = 0;
};

// QCoreApplication (name, version), the build's definitions (package name,
// build number), QSysInfo and QThread::idealThreadCount.
class SystemAppInfo final : public AppInfoSource {
public:
    ApplicationFacts application() const override;
    PlatformFacts platform() const override;
    QString executableDirectory() const override;
};

namespace AppInfo {
const AppInfoSource& instance();
// Installs a source (nullptr restores the system one). The caller keeps ownership.
void setInstance(const AppInfoSource* source);
} // namespace AppInfo
