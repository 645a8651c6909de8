/*
 * Runs a headless Chromium found on the PATH with a fixed set of flags and its own profile folder,
 * waiting without blocking the event loop, and offers DOM dumps and screenshots of a page as thin
 * wrappers around that run.
 */
#include "headless_chromium.h"

#include "test_support.h"

#include <QProcess>
#include <QStandardPaths>

HeadlessChromium::HeadlessChromium() : m_binary(binary()) {}

QString HeadlessChromium::binary() {
    // Empty when no chromium executable is on the PATH.
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

HeadlessChromium::Result HeadlessChromium::run(const QStringList& arguments) {
    Result result;
    QProcess process;
    QStringList all = {QStringLiteral("--headless"),
                       QStringLiteral("--no-sandbox"),
                       QStringLiteral("--disable-gpu"),
                       QStringLiteral("--disable-dev-shm-usage"),
                       QStringLiteral("--no-first-run"),
                       QStringLiteral("--no-default-browser-check"),
                       QStringLiteral("--disable-extensions"),
                       QStringLiteral("--disable-background-networking"),
                       QStringLiteral("--disable-component-update"),
                       QStringLiteral("--hide-scrollbars"),
                       QStringLiteral("--user-data-dir=") + m_profile.path()};
    all += arguments;
    process.start(m_binary, all);
    // A process that fails to start within 10 s returns the result as first constructed.
    if (!process.waitForStarted(10000))
        return result;
    // Never block here: the server under test needs the event loop.
    spinUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
    // Still running after 60 s: killed and reported as unfinished, with no output read.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.finished = true;
    // Output and errors are read once, after the process has exited.
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

HeadlessChromium::Result HeadlessChromium::dumpDom(const QString& url, QSize window, int budgetMs) {
    // The virtual time budget lets the page's scripts run that long in virtual time before the DOM
    // is printed to standard output.
    return run({QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
                QStringLiteral("--virtual-time-budget=%1").arg(budgetMs), QStringLiteral("--dump-dom"), url});
}

HeadlessChromium::Result HeadlessChromium::screenshot(const QString& url, const QString& pngPath, QSize window,
                                                      int budgetMs) {
    // Chromium writes the image to pngPath itself.
    return run({QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
                QStringLiteral("--virtual-time-budget=%1").arg(budgetMs),
                QStringLiteral("--screenshot=") + pngPath, url});
}
