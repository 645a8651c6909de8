/*
 * Resolves host names through QHostInfo, or through an installed replacement, and turns the
 * callback's answer into a coroutine result.
 */
#include "platform/host_lookup.h"

#include "platform/app_exception.h"

#include <QCoroSignal>
#include <QHostInfo>

namespace {
SystemHostLookup g_systemLookup;
HostLookup* g_lookup = nullptr;

class LookupResult : public QObject {
    Q_OBJECT
public:
    QHostInfo info;
    bool finished = false;
signals:
    void done();
};
} // namespace

HostLookup& HostLookup::instance() {
    return g_lookup ? *g_lookup : g_systemLookup;
}

void HostLookup::setInstance(HostLookup* lookup) {
    g_lookup = lookup;
}

QCoro::Task<QStringList> SystemHostLookup::lookup(QString host) {
    // Shared ownership keeps the receiver alive across the suspension. raw is also the callback's
    // context object, so the callback never runs after it is gone.
    auto result = std::make_shared<LookupResult>();
    LookupResult* raw = result.get();
    QHostInfo::lookupHost(host, raw, [raw](const QHostInfo& info) {
        raw->info = info;
        raw->finished = true;
        emit raw->done();
    });
    // The flag covers an answer delivered before this point, whose done signal nobody was awaiting
    // yet.
    if (!raw->finished)
        co_await qCoro(raw, &LookupResult::done);
    const QHostInfo& info = result->info;
    // An unknown name yields an empty list, not an error.
    if (info.error() == QHostInfo::HostNotFound)
        co_return QStringList();
    if (info.error() != QHostInfo::NoError)
        throw AppException(info.errorString());
    QStringList addresses;
    for (const auto& address : info.addresses())
        addresses << address.toString();
    co_return addresses;
}

#include "host_lookup.moc"
