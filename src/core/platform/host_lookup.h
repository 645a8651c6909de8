#pragma once

#include <QCoroTask>
#include <QStringList>

// Host-name look-up, asked before a download to tell whether the device is
// online. Tests install a fixed answer.
class HostLookup {
public:
    virtual ~HostLookup() = default;
    // The host's addresses in the resolver's order; empty when the name has no
    // address (or cannot be resolved at all). Throws AppException when the
    // look-up itself fails.
    virtual QCoro::Task<QStringList> lookup(QString host) = 0;

    static HostLookup& instance();
    // Installs a look-up (nullptr restores the system one). The caller keeps ownership.
    static void setInstance(HostLookup* lookup);
};

// Asks the system resolver (QHostInfo).
class SystemHostLookup final : public HostLookup {
public:
    QCoro::Task<QStringList> lookup(QString host) override;
};
