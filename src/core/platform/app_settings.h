#pragma once

#include <QString>

// Settings of the build: the addresses of outside services and a few limits.
// Each has a real default and can be overridden at run time through its
// VANTREL_* environment variable (or by tests through setOverride). Plain
// http:// is accepted only for loopback hosts; any other override that is not
// a valid https address is ignored with a warning and the default is used.
enum class Setting {
    GitHubApiBase,        // code-hosting REST API
    GitHubWebBase,        // code-hosting web site (links the user pastes, repository records)
    GameSystemListUrl,    // predefined game-system list (game_system_links.json)
    DownloadLookupHost,   // host looked up before a download (a host name, not an address)
    FirebaseAuthBase,     // sign-in service: account operations
    FirebaseTokenBase,    // sign-in service: token refresh
    FirestoreBase,        // document database
    RulesSiteBase,        // outside rules web site (an origin)
    ArmyImportBase,       // army-import web service
    TallyhallBase,        // partner web tool
    ShareLinkBase,        // base of web share links
    ProductWebsite,       // the product's web site
    CalculatorWebsite,    // outside calculator web site
    ChatInvite,           // community chat invite
    WebFontBase,          // web-font service the overlay pages load fonts from
    GitHubRequestTimeoutMs, // transfer time-out of code-hosting requests, milliseconds
    HttpRequestDeadlineMs,  // whole-request deadline of every outside request, milliseconds
    HttpMaxResponseBytes,   // size cap of an answer of an outside service (API answers), bytes
    GameDataMaxFileBytes,   // size cap of the answer that carries one game-data file, bytes
    RulesSiteRequestTimeoutMs, // transfer time-out of the rules site's requests, milliseconds
    UpdateScriptTimeoutMs,  // time limit of an update script's run, milliseconds
};

struct SettingInfo {
    Setting key;
    const char* name;       // short name used in logs
    const char* envVar;     // VANTREL_* override
    const char* defaultValue;
    bool isAddress;         // validated as an http(s) address
};

namespace AppSettings {
QString value(Setting key);
int intValue(Setting key);
const SettingInfo& info(Setting key);
// The host of an address setting ("github.com" for the web base).
QString host(Setting key);

// Test and tool overrides; they win over the environment.
void setOverride(Setting key, const QString& value);
void clearOverrides();

// True when `address` is https, or http on a loopback host.
bool isAcceptableAddress(const QString& address);
} // namespace AppSettings
