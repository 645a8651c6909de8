/*
 * Provides the process-wide URL opener, falling back to one that refuses every address until the
 * application installs its own, and the shared test for an http or https address.
 */
#include "platform/url_opener.h"

namespace {
class NoUrlOpener final : public UrlOpener {
public:
    bool canOpen(const QUrl&) override { return false; }
    bool openExternal(const QUrl&) override { return false; }
    bool openPlatformDefault(const QUrl&) override { return false; }
};
NoUrlOpener g_none;
UrlOpener* g_opener = nullptr;
} // namespace

UrlOpener& UrlOpener::instance() {
    return g_opener ? *g_opener : g_none;
}

void UrlOpener::setInstance(UrlOpener* opener) {
    g_opener = opener;
}

bool UrlOpener::isWebAddress(const QUrl& url) {
    // The scheme is compared lowercased, so an upper-case HTTPS scheme also passes.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}
