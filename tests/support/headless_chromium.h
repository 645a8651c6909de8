#pragma once

#include <QSize>
#include <QString>
#include <QTemporaryDir>

// Debian's `chromium` run headless on a page (CI runs as root without a
// display, hence --no-sandbox). The process is started without blocking: the
// event loop keeps running while it works, so a server under test on the
// same loop answers its requests. Virtual time makes timers (the pages'
// polls) run as fast as the budget allows.
class HeadlessChromium {
public:
    HeadlessChromium();

    // The chromium binary, or empty when it is not installed.
    static QString binary();
    bool isAvailable() const { return !m_binary.isEmpty(); }

    struct Result {
        bool finished = false;
        int exitCode = -1;
        QString output; // standard output (the DOM for dumpDom)
        QString errors;
    };
    // The page's DOM after `budgetMs` of virtual time.
    Result dumpDom(const QString& url, QSize window, int budgetMs);
    // A PNG of the page after `budgetMs` of virtual time.
    Result screenshot(const QString& url, const QString& pngPath, QSize window, int budgetMs);

private:
    Result run(const QStringList& arguments);
    QString m_binary;
    QTemporaryDir m_profile;
};
