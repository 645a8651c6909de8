/*
 * Fakes the army-import web service over the shared fake HTTP server. serve answers only POST to
 * "/makeArmyAndReturnCode", reads the body as an archive and refuses it unless it holds exactly
 * one entry whose name ends in ".ros". It records why a body was refused, or else which entry was
 * accepted, then replies in the current mode. setMode clears injected failures and, for Stall,
 * adds a stall rule, so the base server holds the request before serve ever runs.
 */
#include "fake_army_import_service.h"

#include "platform/app_settings.h"

FakeArmyImportService::FakeArmyImportService(QObject* parent) : FakeCloudServer(parent) {}

void FakeArmyImportService::useSettings() const { AppSettings::setOverride(Setting::ArmyImportBase, origin()); }

void FakeArmyImportService::setMode(Mode mode) {
    m_mode = mode;
    clearFailures();
    // A count of -1 is never decremented by handleRequest, which only counts down positive values,
    // so every later matching request stalls until the mode changes.
    if (mode == Mode::Stall)
        fail(QStringLiteral("/makeArmyAndReturnCode"), stall(), -1);
}

FakeCloudServer::Reply FakeArmyImportService::serve(const Request& request) {
    Reply reply;
    if (request.path != QLatin1String("/makeArmyAndReturnCode")) {
        reply.status = 404;
        reply.body = "{\"err\": \"Not Found\"}";
        return reply;
    }
    if (request.method != "POST") {
        reply.status = 405;
        reply.body = "{\"err\": \"Method Not Allowed\"}";
        return reply;
    }
    // Cleared on every archive check so a refusal from an earlier request does not linger after a
    // later accepted one.
    lastRefusal.clear();
    const std::optional<QList<RosterArchive::Entry>> entries = RosterArchive::read(request.body);
    if (!entries)
        lastRefusal = QStringLiteral("not a ZIP archive");
    else if (entries->size() != 1)
        lastRefusal = QStringLiteral("%1 entries").arg(entries->size());
    else if (!entries->first().name.endsWith(QLatin1String(".ros")))
        lastRefusal = QStringLiteral("entry is not .ros");
    if (!lastRefusal.isEmpty()) {
        reply.status = 400;
        reply.body = "{\"err\": \"Bad archive\"}";
        return reply;
    }
    // Set only after all three archive checks pass; a refused body leaves the previous accepted
    // entry in place.
    lastEntry = entries->first();
    switch (m_mode) {
    case Mode::Code:
        reply.body = "{\"code\": \"ABC123\"}";
        break;
    case Mode::CodeWithNullErr:
        reply.body = "{\"code\": \"ABC123\", \"err\": null}";
        break;
    case Mode::Err:
        reply.body = "{\"code\": \"ABC123\", \"err\": \"Invalid roster\"}";
        break;
    case Mode::ServerError:
        reply.status = 500;
        reply.body = "oops";
        reply.contentType = "text/plain";
        break;
    case Mode::NotJson:
        reply.body = "<html>busy</html>";
        reply.contentType = "text/html";
        break;
    case Mode::Stall:
        break; // handled before serving, see handleRequest
    }
    return reply;
}
