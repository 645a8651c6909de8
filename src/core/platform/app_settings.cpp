/*
 * Resolves each setting in a fixed order: a test override, then the setting's environment
 * variable, then the built-in default from the kSettings table. Address settings lose their
 * trailing slashes and must pass isAcceptableAddress; otherwise a warning is logged and the
 * default is returned. intValue and host are built on value, so they follow the same resolution.
 * Overrides sit in one function-local map keyed by the enum's integer value, so setOverride and
 * clearOverrides change every later lookup.
 */
#include "platform/app_settings.h"

#include "services/logging_service.h"

#include <QHash>
#include <QHostAddress>
#include <QUrl>

#include <array>

namespace {

// Each row ties an enum member to its log name, variable, default and address flag; info() finds a
// row by scanning for its key, so row order does not affect lookups.
constexpr std::array<SettingInfo, 21> kSettings{{
    {Setting::GitHubApiBase, "githubApiBase", "VANTREL_GITHUB_API_BASE", "https://api.github.com", true},
    {Setting::GitHubWebBase, "githubWebBase", "VANTREL_GITHUB_WEB_BASE", "https://github.com", true},
    {Setting::GameSystemListUrl, "gameSystemListUrl", "VANTREL_GAME_SYSTEM_LIST_URL",
     "https://raw.githubusercontent.com/vantrel-app/vantrel-config/main/game_system_links.json", true},
    {Setting::DownloadLookupHost, "downloadLookupHost", "VANTREL_DOWNLOAD_LOOKUP_HOST", "api.github.com", false},
    {Setting::FirebaseAuthBase, "firebaseAuthBase", "VANTREL_FIREBASE_AUTH_BASE",
     "https://identitytoolkit.googleapis.com/v1", true},
    {Setting::FirebaseTokenBase, "firebaseTokenBase", "VANTREL_FIREBASE_TOKEN_BASE",
     "https://securetoken.googleapis.com/v1", true},
    {Setting::FirestoreBase, "firestoreBase", "VANTREL_FIRESTORE_BASE", "https://firestore.googleapis.com/v1", true},
    {Setting::RulesSiteBase, "rulesSiteBase", "VANTREL_RULES_SITE_BASE", "https://ordovex.app", true},
    {Setting::ArmyImportBase, "armyImportBase", "VANTREL_ARMY_IMPORT_BASE", "https://armyimport.vantrel.app", true},
    {Setting::TallyhallBase, "tallyhallBase", "VANTREL_TALLYHALL_BASE", "https://tallyhall.app", true},
    {Setting::ShareLinkBase, "shareLinkBase", "VANTREL_SHARE_LINK_BASE", "https://share.vantrel.app", true},
    {Setting::ProductWebsite, "productWebsite", "VANTREL_PRODUCT_WEBSITE", "https://vantrel.app", true},
    {Setting::CalculatorWebsite, "calculatorWebsite", "VANTREL_CALCULATOR_WEBSITE", "https://www.unitcrunch.com",
     true},
    {Setting::ChatInvite, "chatInvite", "VANTREL_CHAT_INVITE", "https://discord.gg/vantrel", true},
    {Setting::WebFontBase, "webFontBase", "VANTREL_WEB_FONT_BASE", "https://fonts.googleapis.com", true},
    {Setting::GitHubRequestTimeoutMs, "githubRequestTimeoutMs", "VANTREL_GITHUB_REQUEST_TIMEOUT_MS", "30000", false},
    // Six times the transfer time-out: a server that keeps a request alive
    // by trickling bytes cannot hold it longer.
    {Setting::HttpRequestDeadlineMs, "httpRequestDeadlineMs", "VANTREL_HTTP_REQUEST_DEADLINE_MS", "180000", false},
    // 16 MiB: far above any listing, commit or tree answer of the code-hosting API.
    {Setting::HttpMaxResponseBytes, "httpMaxResponseBytes", "VANTREL_HTTP_MAX_RESPONSE_BYTES", "16777216", false},
    // 96 MiB: a game-data file up to the 64 MiB reading cap, Base64-encoded in a JSON answer.
    {Setting::GameDataMaxFileBytes, "gameDataMaxFileBytes", "VANTREL_GAME_DATA_MAX_FILE_BYTES", "100663296",
     false},
    {Setting::RulesSiteRequestTimeoutMs, "rulesSiteRequestTimeoutMs", "VANTREL_RULES_SITE_REQUEST_TIMEOUT_MS", "30000",
     false},
    // A check script that hangs is ended past this and counts as a failed check.
    {Setting::UpdateScriptTimeoutMs, "updateScriptTimeoutMs", "VANTREL_UPDATE_SCRIPT_TIMEOUT_MS", "60000", false},
}};

// Created on first use, so a lookup made during static initialisation still finds a constructed
// map.
QHash<int, QString>& overrides() {
    static QHash<int, QString> map;
    return map;
}

} // namespace

const SettingInfo& AppSettings::info(Setting key) {
    for (const auto& s : kSettings)
        if (s.key == key)
            return s;
    // A key with no row gets the first row rather than failing.
    return kSettings.front();
}

bool AppSettings::isAcceptableAddress(const QString& address) {
    // StrictMode refuses loosely formed input instead of repairing it, and an address that parses
    // but has no host is refused as well.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address_(host);
    return !address_.isNull() && address_.isLoopback();
}

QString AppSettings::value(Setting key) {
    const SettingInfo& s = info(key);
    QString chosen;
    bool fromOverride = false;
    if (overrides().contains(int(key))) {
        chosen = overrides().value(int(key));
        fromOverride = true;
    } else if (qEnvironmentVariableIsSet(s.envVar)) {
        // Only the environment value is trimmed; an override is used exactly as given.
        chosen = qEnvironmentVariable(s.envVar).trimmed();
        fromOverride = true;
    }
    // An empty override, or a variable set to blanks, means the default; defaults themselves are
    // never checked.
    if (!fromOverride || chosen.isEmpty())
        return QString::fromUtf8(s.defaultValue);
    if (s.isAddress) {
        while (chosen.endsWith(QLatin1Char('/')))
            chosen.chop(1);
        if (!isAcceptableAddress(chosen)) {
            LoggingService::warning(QStringLiteral("Ignoring setting %1: not an https address (http only for loopback)")
                                        .arg(QString::fromUtf8(s.name)));
            return QString::fromUtf8(s.defaultValue);
        }
    }
    return chosen;
}

int AppSettings::intValue(Setting key) {
    bool ok = false;
    // A value that does not parse, such as "30s" or one beyond int range, falls back to the
    // default; for GitHubRequestTimeoutMs that is 30000.
    const int v = value(key).toInt(&ok);
    return ok ? v : QString::fromUtf8(info(key).defaultValue).toInt();
}

QString AppSettings::host(Setting key) {
    const SettingInfo& s = info(key);
    // Non-address settings such as DownloadLookupHost already hold a bare host and are returned
    // unchanged.
    if (!s.isAddress)
        return value(key);
    return QUrl(value(key)).host();
}

// Inserting replaces an earlier override for the same key; an empty string still counts as set and
// so yields the default.
void AppSettings::setOverride(Setting key, const QString& value) { overrides().insert(int(key), value); }

void AppSettings::clearOverrides() { overrides().clear(); }
