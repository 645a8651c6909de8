#pragma once

#include <QUrl>

// Opens web addresses in the platform's browser. Each call reports whether it
// could; nothing waits for the browser. The application installs the desktop
// opener, tests record.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether the address can be opened at all (on the desktop: an http or
    // https address).
    virtual bool canOpen(const QUrl& url) = 0;
    // Opens the address in an application outside this one (the browser).
    virtual bool openExternal(const QUrl& url) = 0;
    // Opens the address in the platform's default way.
    virtual bool openPlatformDefault(const QUrl& url) = 0;

    // The opener everyone uses; until the application installs its own, one
    // that opens nothing and answers false.
    static UrlOpener& instance();
    // Installs an opener (nullptr restores the default). The caller keeps ownership.
    static void setInstance(UrlOpener* opener);

    // True for an http or https address with a host: the only kind the
    // desktop opener hands to the browser.
    static bool isWebAddress(const QUrl& url);
};
