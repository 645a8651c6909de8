// The configuration documents: read without credentials, written by the administrator.
#include "services/firebase_rest_service.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "services/firestore_values.h"
#include "services/logging_service.h"
#include "utils/time_utils.h"

#include <QUrl>

namespace {
// Upper bound for the Tallyhall visibility request only; the token fetch below waits on its
// request with no limit.
constexpr Milliseconds kTallyhallLimit{3000};
}

// Every failure path ends in false: a non-200 status or a missing field returns false directly,
// while a timeout or a non-boolean value throws, is caught below and also yields false.
QCoro::Task<bool> FirebaseRestService::isTallyhallVisible() {
    QString failure;
    try {
        // No credentials: the configuration is public.
        const HttpHeaders none;
        auto request = httpGet(m_firebaseFirestoreUrl + QStringLiteral("/config/tallyhall"), none);
        // An empty result from withTimeout means the 3000 ms limit passed before any response
        // arrived.
        const auto answered = co_await withTimeout(std::move(request), kTallyhallLimit);
        if (!answered) {
            LoggingService::warning(QStringLiteral("[isTallyhallVisible] Tallyhall config check timed out"));
            // Thrown rather than returned so the timeout is logged at error level by the catch
            // block as well as at warning level here.
            throw AppException(QStringLiteral("Tallyhall config check timed out"));
        }
        if (answered->status != 200) {
            LoggingService::warning(QStringLiteral("[isTallyhallVisible] Non-200 response: %1").arg(answered->status));
            co_return false;
        }
        // The expected shape is the document layout {"fields":{"visible":{"booleanValue":true}}};
        // each level is checked before it is indexed.
        const OrderedJson document = parseBody(*answered);
        if (!document.is_object() || !document.contains("fields") || !document["fields"].is_object() ||
            !document["fields"].contains("visible")) {
            LoggingService::warning(QStringLiteral("[isTallyhallVisible] Response does not contain fields.visible"));
            co_return false;
        }
        const OrderedJson& visible = document["fields"]["visible"];
        if (!visible.is_object() || !visible.contains("booleanValue")) {
            LoggingService::warning(QStringLiteral("[isTallyhallVisible] visibleField does not contain booleanValue"));
            co_return false;
        }
        // A present but non-boolean value, such as a string "true", is treated as an error rather
        // than coerced.
        if (!visible["booleanValue"].is_boolean())
            throw AppException(QStringLiteral("booleanValue is not a flag"));
        const bool shown = visible["booleanValue"].get<bool>();
        LoggingService::info(QStringLiteral("[isTallyhallVisible] Tallyhall visibility: ") +
                             (shown ? QStringLiteral("true") : QStringLiteral("false")));
        co_return shown;
    } catch (const std::exception& e) {
        // The message is kept and logged outside the catch block, because a coroutine cannot
        // co_await or co_return inside a handler.
        failure = errorText(e);
    }
    LoggingService::error(QStringLiteral("[isTallyhallVisible] Error checking Tallyhall visibility: ") + failure);
    co_return false;
}

// This returns the token list, or an empty list when the status is non-200, the tokens field is
// missing or unrecognised, the list is empty, or any element is malformed.
QCoro::Task<QStringList> FirebaseRestService::getGithubTokens() {
    // The tokens are secrets: no line here carries the answer or a token.
    const QString address = m_firebaseFirestoreUrl + QStringLiteral("/config/github_tokens");
    LoggingService::debug(QStringLiteral("[getGithubTokens] Called"));
    LoggingService::debug(QStringLiteral("[getGithubTokens] Attempting to access without authentication first"));
    LoggingService::debug(QStringLiteral("[getGithubTokens] Request URL: ") + address);
    LoggingService::debug(QStringLiteral("[getGithubTokens] Request headers: {}"));
    try {
        const HttpHeaders none;
        const HttpResponse response = co_await httpGet(address, none);
        LoggingService::debug(QStringLiteral("[getGithubTokens] Firestore response status: %1").arg(response.status));
        // A non-200 status falls through to the empty-list return at the end instead of throwing.
        if (response.status != 200) {
            LoggingService::debug(QStringLiteral("[getGithubTokens] Non-200 response"));
        } else {
            const OrderedJson document = parseBody(response);
            if (!document.is_object() || !document.contains("fields") || !document["fields"].is_object() ||
                !document["fields"].contains("tokens")) {
                LoggingService::debug(QStringLiteral("[getGithubTokens] No tokens field in response"));
            } else {
                const OrderedJson& tokens = document["fields"]["tokens"];
                QStringList found;
                // Two layouts are accepted: a plain JSON array of strings, or the document form
                // {"arrayValue":{"values":[{"stringValue":"a"},{"stringValue":"b"}]}}, and both
                // give ["a","b"].
                if (tokens.is_array()) {
                    LoggingService::debug(QStringLiteral("[getGithubTokens] Direct array format detected"));
                    for (const OrderedJson& element : tokens) {
                        // One non-string element throws and discards every token already
                        // collected, so the result is all or nothing.
                        if (!element.is_string())
                            throw AppException(QStringLiteral("Token element is not a text"));
                        found << QString::fromStdString(element.get<std::string>());
                    }
                } else if (tokens.is_object() && tokens.contains("arrayValue") && tokens["arrayValue"].is_object() &&
                           tokens["arrayValue"].contains("values") && tokens["arrayValue"]["values"].is_array()) {
                    for (const OrderedJson& element : tokens["arrayValue"]["values"]) {
                        if (!element.is_object() || !element.contains("stringValue") || !element["stringValue"].is_string())
                            throw AppException(QStringLiteral("Token element without a text stringValue"));
                        found << QString::fromStdString(element["stringValue"].get<std::string>());
                    }
                } else {
                    // For an unrecognised layout, `found` stays empty and the check below lets
                    // control reach the empty-list return.
                    LoggingService::debug(QStringLiteral("[getGithubTokens] tokensField format not recognized: ") +
                                          (tokens.is_object() ? QStringLiteral("Map") : QString::fromLatin1(tokens.type_name())));
                }
                // Each token is registered with the logging service before the list leaves this
                // method.
                for (const QString& token : found)
                    LoggingService::addSecret(token);
                if (!found.isEmpty())
                    co_return found;
            }
        }
    } catch (const std::exception& e) {
        // Any exception, including a malformed element, is logged here and then turns into an
        // empty list.
        LoggingService::error(QStringLiteral("[getGithubTokens] Exception: ") + errorText(e));
        LoggingService::error(QStringLiteral("[getGithubTokens] Stack trace: (not available)"));
    }
    LoggingService::debug(QStringLiteral("[getGithubTokens] Returning empty list"));
    co_return QStringList();
}

// The stratagem list is taken by value and written as the stratagems array of
// config/generic_strats together with an updatedAt timestamp. The document is patched first and
// created only if the patch reports 404. Every failure is written to the console and rethrown to
// the caller.
QCoro::Task<> FirebaseRestService::updateGenericStratagemsConfig(OrderedJson stratagems) {
    try {
        // Without an ID token nothing is sent; the throw goes through the catch block below, which
        // rethrows it.
        const std::optional<QString> token = co_await getIdToken();
        if (!token) {
            Console::write(QStringLiteral("Cannot update generic stratagems config: No valid authentication token"));
            throw AppException(QStringLiteral("No valid authentication token"));
        }
        // A non-array argument leaves this empty, so an empty stratagems array is still written.
        OrderedJson values = OrderedJson::array();
        if (stratagems.is_array()) {
            for (const OrderedJson& stratagem : stratagems) {
                // The administrator's fields first, in their order; a missing one is null.
                OrderedJson plain = OrderedJson::object();
                // The seven known keys always come first in this fixed order, so
                // {"key":"x","name":"N","extra":1} becomes name N, cpCost through restrictionRules
                // null, key x, then extra 1. A non-object element gives all seven as null.
                for (const char* key :
                     {"name", "cpCost", "whenRules", "targetRules", "effectRules", "restrictionRules", "key"})
                    plain[key] = stratagem.is_object() && stratagem.contains(key) ? stratagem[key] : OrderedJson();
                // Any other keys are appended after the known ones, and the known keys already set
                // are not overwritten.
                if (stratagem.is_object())
                    for (auto it = stratagem.begin(); it != stratagem.end(); ++it)
                        if (!plain.contains(it.key()))
                            plain[it.key()] = it.value();
                // Each stratagem is stored as a mapValue whose fields come from
                // FirestoreValues::encodeFields.
                values.push_back(OrderedJson{{"mapValue", OrderedJson{{"fields", FirestoreValues::encodeFields(plain)}}}});
            }
        }
        OrderedJson fields = OrderedJson::object();
        fields["stratagems"] = OrderedJson{{"arrayValue", OrderedJson{{"values", values}}}};
        // The timestamp comes from the shared Clock instance, formatted by isoUtc.
        fields["updatedAt"] = OrderedJson{{"timestampValue", isoUtc(Clock::instance().now()).toStdString()}};
        const QByteArray body = jsonBody(OrderedJson{{"fields", fields}});
        // The same authorised headers and body serve both the patch and the fallback create.
        const HttpHeaders headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()},
                                  {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        const HttpResponse response =
            co_await httpPatch(m_firebaseFirestoreUrl + QStringLiteral("/config/generic_strats"), headers, body);
        if (response.status == 200) {
            Console::write(QStringLiteral("Successfully updated config/generic_strats stratagems"));
            co_return;
        }
        // A 404 is the only status that leads to the create attempt; every other non-200 status
        // throws below.
        if (response.status == 404) {
            // The create posts to the config collection with documentId=generic_strats, so the new
            // document has the same path the patch targeted.
            const HttpResponse created = co_await httpPost(m_firebaseFirestoreUrl + QStringLiteral("/config?documentId=generic_strats"), headers, body);
            if (created.status == 200) {
                Console::write(QStringLiteral("Successfully created config/generic_strats stratagems"));
                co_return;
            }
            Console::write(QStringLiteral("Error creating config/generic_strats: ") + QString::fromUtf8(created.body));
            throw AppException(QStringLiteral("Failed to create config/generic_strats"));
        }
        Console::write(QStringLiteral("Error updating config/generic_strats: %1").arg(response.status));
        Console::write(QStringLiteral("Response: ") + QString::fromUtf8(response.body));
        throw AppException(QStringLiteral("Failed to update config/generic_strats"));
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error updating generic stratagems config: ") + errorText(e));
        // Rethrown after logging, so callers see every failure, including the missing-token case,
        // as an exception.
        throw;
    }
}
