// Synced-roster documents and the sync-metadata document.
#include "services/firebase_rest_service.h"

#include "platform/console.h"
#include "platform/http_client.h"
#include "services/firestore_values.h"
#include "services/logging_service.h"
#include "utils/time_utils.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
using FirestoreValues::text;
using FirestoreValues::textForm;

// Returns the current time from the shared Clock, formatted as ISO UTC text; every default
// timestamp in this file comes from here.
QString nowText() { return isoUtc(Clock::instance().now()); }

// True only when map is an object that has the key with a non-null value, so a key explicitly set
// to null is treated as absent and callers fall back to their defaults; a non-object map is never
// "given" anything.
bool given(const OrderedJson& map, const char* key) {
    return map.is_object() && map.contains(key) && !map[key].is_null();
}

// Wraps a string in Firestore's typed-value form, {"stringValue": value}, as the request bodies
// below require.
OrderedJson stringValue(const QString& value) { return OrderedJson{{"stringValue", value.toStdString()}}; }

// Decodes the raw response body as UTF-8 so it can be written to the logs.
QString bodyText(const HttpResponse& response) { return QString::fromUtf8(response.body); }

// Id of the built-in folder: defaultSyncMetadata creates it, and updateListSyncMetadata leaves any
// folder with this id out of what it writes.
const char* const kFolderAll = "all";
} // namespace

// Accepts 1 to 128 characters drawn only from letters, digits, underscore and hyphen; an empty id
// or a 129-character one fails. For example "army_1" passes and "a/b" fails. Because none of these
// characters needs percent-encoding, callers can append a checked id directly to a ?documentId=
// query.
bool FirebaseRestService::isValidListId(const QString& listId) {
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression kPattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return kPattern.match(listId).hasMatch();
}

bool FirebaseRestService::isNetworkError(const std::exception& error) {
    // A transport error from the HTTP client counts by its type alone, whatever its message says.
    if (dynamic_cast<const HttpTransportError*>(&error))
        return true;
    // Otherwise the message is matched case-insensitively against the words below; for example
    // "Connection refused" lowercases to a text containing "connection" and is treated as a
    // network error.
    const QString lower = errorText(error).toLower();
    for (const char* word : {"socketexception", "clientexception", "failed host lookup", "network", "connection",
                             "no such host"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

// Builds base URL / collection / id. Only the id is percent-encoded, so "a b" becomes "a%20b"; the
// collection name is inserted as given.
QString FirebaseRestService::documentAddress(const QString& collection, const QString& id) const {
    return m_firebaseFirestoreUrl + QLatin1Char('/') + collection + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Every request carries the bearer token; the JSON Content-Type is added only for requests that
// send a body, which is why the GET calls pass false.
HttpHeaders FirebaseRestService::bearerHeaders(const QString& token, bool withBody) {
    HttpHeaders headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
    if (withBody)
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return headers;
}

// Yields nothing when there is no user, when the user is anonymous, or when the user record has an
// empty localId. Every write path starts here, so anonymous sessions never write rosters or
// metadata.
QCoro::Task<std::optional<QString>> FirebaseRestService::signedInUserId() {
    const std::optional<UserRecord> user = co_await getCurrentUser();
    // A missing isAnonymous value reads as false, so such a user is treated as signed in.
    if (!user || user->value(QStringLiteral("isAnonymous")).toBool())
        co_return std::nullopt;
    const QString localId = user->value(QStringLiteral("localId")).toString();
    if (localId.isEmpty())
        co_return std::nullopt;
    co_return localId;
}

// Builds a plain map and converts it to Firestore's typed {"fields": ...} form. The userId always
// comes from the caller and replaces any userId in the roster. The four core keys get defaults
// when missing or null, and the three optional keys are copied only when given. Example: {"name":
// null, "points": 500} yields name "Unnamed List", empty gameSystemId and rosterData, lastModified
// set to now, and points 500.
OrderedJson FirebaseRestService::rosterFields(const QString& userId, const OrderedJson& roster) const {
    OrderedJson plain = OrderedJson::object();
    plain["userId"] = userId.toStdString();
    plain["name"] = given(roster, "name") ? roster["name"] : OrderedJson("Unnamed List");
    plain["gameSystemId"] = given(roster, "gameSystemId") ? roster["gameSystemId"] : OrderedJson("");
    plain["rosterData"] = given(roster, "rosterData") ? roster["rosterData"] : OrderedJson("");
    // A roster without its own modification time is stamped with the moment it is encoded.
    plain["lastModified"] = given(roster, "lastModified") ? roster["lastModified"] : text(nowText());
    for (const char* optional : {"gameSystemName", "points", "detachment"})
        if (given(roster, optional))
            plain[optional] = roster[optional];
    // All values, including the defaults, go through encodeFields, so the typed form is chosen by
    // the value's JSON type.
    return OrderedJson{{"fields", FirestoreValues::encodeFields(plain)}};
}

// ---- Synced rosters -------------------------------------------------------------

QCoro::Task<CreateListResult> FirebaseRestService::createList(QString listId, OrderedJson roster) {
    // Returned untouched on every early exit, so a caller sees neither the created nor the
    // conflict flag set for a guard failure.
    CreateListResult result;
    try {
        // The guards run in order (user, then token, then id), so nothing goes over the network
        // until all three pass.
        const std::optional<QString> userId = co_await signedInUserId();
        if (!userId) {
            Console::write(QStringLiteral("Cannot create list: User not logged in or anonymous"));
            co_return result;
        }
        const std::optional<QString> token = co_await getIdToken();
        if (!token) {
            Console::write(QStringLiteral("Cannot create list: No valid authentication token"));
            co_return result;
        }
        if (!isValidListId(listId)) {
            Console::write(QStringLiteral("Cannot create list: invalid list id"));
            co_return result;
        }
        // POST to the collection with documentId asks Firestore to create that exact id. The id is
        // appended raw, which the pattern check above allows.
        const QString address = m_firebaseFirestoreUrl + QStringLiteral("/synced_lists?documentId=") + listId;
        const HttpResponse response =
            co_await httpPost(address, bearerHeaders(*token, true), jsonBody(rosterFields(*userId, roster)));
        // Only 200 means created. A 409 is reported separately as a conflict so the caller can
        // tell an existing document apart from other failures. Any other status leaves both flags
        // unset.
        if (response.status == 200) {
            Console::write(QStringLiteral("Successfully created list: ") + listId);
            result.created = true;
        } else if (response.status == 409) {
            Console::write(QStringLiteral("Failed to create list ") + listId + QStringLiteral(": 409 Conflict"));
            Console::write(QStringLiteral("Response: ") + bodyText(response));
            result.conflict = true;
        } else {
            Console::write(QStringLiteral("Failed to create list %1: %2").arg(listId).arg(response.status));
            Console::write(QStringLiteral("Response: ") + bodyText(response));
        }
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error creating list: ") + errorText(e));
        // Any exception, whether thrown during the guards or the request, resets the result so no
        // flag set before the failure leaks out.
        result = CreateListResult{};
    }
    co_return result;
}

// Writes the whole encoded roster with a PATCH that has no update mask and no precondition. It
// returns true only on 200; every guard failure, non-200 status or exception gives false.
QCoro::Task<bool> FirebaseRestService::updateList(QString listId, OrderedJson roster) {
    try {
        const std::optional<QString> userId = co_await signedInUserId();
        if (!userId) {
            Console::write(QStringLiteral("Cannot update list: User not logged in or anonymous"));
            co_return false;
        }
        const std::optional<QString> token = co_await getIdToken();
        if (!token) {
            Console::write(QStringLiteral("Cannot update list: No valid authentication token"));
            co_return false;
        }
        if (!isValidListId(listId)) {
            Console::write(QStringLiteral("Cannot update list: invalid list id"));
            co_return false;
        }
        // Uses the same fields as createList, so a roster missing name or lastModified is written
        // with the defaults from rosterFields.
        const HttpResponse response =
            co_await httpPatch(documentAddress(QStringLiteral("synced_lists"), listId),
                                  bearerHeaders(*token, true), jsonBody(rosterFields(*userId, roster)));
        if (response.status == 200)
            co_return true;
        Console::write(QStringLiteral("Failed to update list %1: %2").arg(listId).arg(response.status));
        Console::write(QStringLiteral("Response: ") + bodyText(response));
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error updating list: ") + errorText(e));
    }
    co_return false;
}

// Tries a PATCH first and, only on 404, falls back to a POST that creates the document. Guard
// failures and errors are logged through LoggingService rather than written to the console.
QCoro::Task<bool> FirebaseRestService::upsertList(QString listId, OrderedJson roster) {
    try {
        const std::optional<QString> userId = co_await signedInUserId();
        if (!userId) {
            LoggingService::warning(QStringLiteral("Cannot upsert list: User not logged in or anonymous"));
            co_return false;
        }
        const std::optional<QString> token = co_await getIdToken();
        if (!token) {
            LoggingService::warning(QStringLiteral("Cannot upsert list: No valid authentication token"));
            co_return false;
        }
        if (!isValidListId(listId)) {
            LoggingService::warning(QStringLiteral("Cannot upsert list: invalid list id"));
            co_return false;
        }
        // The body is encoded once and reused by the fallback POST, so both requests send
        // identical fields and the same lastModified default.
        const QByteArray body = jsonBody(rosterFields(*userId, roster));
        const HttpResponse response = co_await httpPatch(documentAddress(QStringLiteral("synced_lists"), listId), bearerHeaders(*token, true), body);
        if (response.status == 200) {
            LoggingService::debug(QStringLiteral("Successfully updated list: ") + listId);
            co_return true;
        }
        if (response.status == 404) {
            LoggingService::debug(QStringLiteral("List ") + listId + QStringLiteral(" not found, creating new document"));
            const QString address = m_firebaseFirestoreUrl + QStringLiteral("/synced_lists?documentId=") + listId;
            const HttpResponse created = co_await httpPost(address, bearerHeaders(*token, true), body);
            // A 409 from the create counts as success, because it means a document with this id
            // exists, for example one created between the PATCH and the POST.
            if (created.status == 200 || created.status == 409) {
                LoggingService::debug(QStringLiteral("Successfully upserted list: ") + listId);
                co_return true;
            }
            LoggingService::error(QStringLiteral("Failed to create list %1: %2").arg(listId).arg(created.status));
            LoggingService::error(QStringLiteral("Response: ") + bodyText(created));
            co_return false;
        }
        // Statuses other than 200 and 404 on the PATCH end here and give false without trying a
        // create.
        LoggingService::error(QStringLiteral("Failed to update list %1: %2").arg(listId).arg(response.status));
        LoggingService::error(QStringLiteral("Response: ") + bodyText(response));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error upserting list: ") + errorText(e));
    }
    co_return false;
}

// Returns the decoded fields only when the stored userId equals the signed-in user's localId. Any
// failure (missing document, refusal, parse error, exception) collapses to nullopt, with the
// reason only in the console log.
QCoro::Task<std::optional<OrderedJson>> FirebaseRestService::getSyncedList(QString listId) {
    try {
        const std::optional<UserRecord> user = co_await getCurrentUser();
        if (!user || user->value(QStringLiteral("isAnonymous")).toBool()) {
            Console::write(QStringLiteral("Cannot get synced list: User not logged in or anonymous"));
            co_return std::nullopt;
        }
        const QString localId = user->value(QStringLiteral("localId")).toString();
        Console::write(QStringLiteral("Getting synced list: ") + listId + QStringLiteral(" for user: ") + localId);
        const std::optional<QString> token = co_await getIdToken();
        if (!token) {
            Console::write(QStringLiteral("Cannot get synced list: No valid authentication token"));
            co_return std::nullopt;
        }
        if (!isValidListId(listId)) {
            Console::write(QStringLiteral("Cannot get synced list: invalid list id"));
            co_return std::nullopt;
        }
        const HttpResponse response =
            co_await httpGet(documentAddress(QStringLiteral("synced_lists"), listId), bearerHeaders(*token, false));
        Console::write(QStringLiteral("Synced list query response status: %1").arg(response.status));
        if (response.status == 200) {
            // parseBody can throw; the outer catch then turns that into nullopt as well.
            const OrderedJson document = parseBody(response);
            if (!document.is_object() || !document.contains("fields"))
                co_return std::nullopt;
            OrderedJson fields = FirestoreValues::decodeFields(document["fields"]);
            // A document with no string userId fails this check and is reported as belonging to a
            // different user.
            if (fields.contains("userId") && fields["userId"].is_string() &&
                QString::fromStdString(fields["userId"].get<std::string>()) == localId) {
                Console::write(QStringLiteral("Successfully retrieved synced list: ") + listId);
                co_return fields;
            }
            Console::write(QStringLiteral("List belongs to different user"));
            co_return std::nullopt;
        }
        if (response.status == 404) {
            Console::write(QStringLiteral("List not found: ") + listId);
        } else if (response.status == 403) {
            Console::write(QStringLiteral("Permission denied accessing synced list. Check Firestore rules."));
            Console::write(QStringLiteral("Response: ") + bodyText(response));
        } else {
            Console::write(QStringLiteral("Error querying synced list: %1").arg(response.status));
            Console::write(QStringLiteral("Response: ") + bodyText(response));
        }
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error getting synced list: ") + errorText(e));
    }
    co_return std::nullopt;
}

// Pulls error.status out of a Firestore error body; for example
// {"error":{"status":"FAILED_PRECONDITION"}} gives "FAILED_PRECONDITION". Any other shape, or a
// body that does not parse, gives an empty string, and parse exceptions are swallowed here.
QString FirebaseRestService::errorStatusName(const HttpResponse& response) {
    try {
        const OrderedJson body = parseBody(response);
        if (body.is_object() && body.contains("error") && body["error"].is_object() && body["error"].contains("status") &&
            body["error"]["status"].is_string())
            return QString::fromStdString(body["error"]["status"].get<std::string>());
    } catch (const std::exception&) {
    }
    return QString();
}

// Reports why a read failed instead of collapsing it to nothing. A failure leaves status unchanged
// and puts the reason in failure. A 404 sets missing, a readable document sets found, and only a
// 401 is thrown. getCurrentUser and getIdToken run outside any try, so their exceptions reach the
// caller.
QCoro::Task<SyncedListRead> FirebaseRestService::readSyncedList(QString listId) {
    SyncedListRead read;
    const std::optional<UserRecord> user = co_await getCurrentUser();
    if (!user || user->value(QStringLiteral("isAnonymous")).toBool()) {
        read.failure = QStringLiteral("No signed-in user to read synced list ") + listId;
        co_return read;
    }
    const QString localId = user->value(QStringLiteral("localId")).toString();
    const std::optional<QString> token = co_await getIdToken();
    if (!token) {
        read.failure = QStringLiteral("No valid authentication token to read synced list ") + listId;
        co_return read;
    }
    if (!isValidListId(listId)) {
        read.failure = QStringLiteral("Invalid list id");
        co_return read;
    }
    HttpResponse response;
    try {
        // Only the request itself is wrapped, so a transport failure becomes a failure text while
        // exceptions from later steps are handled separately.
        response = co_await httpGet(documentAddress(QStringLiteral("synced_lists"), listId), bearerHeaders(*token, false));
    } catch (const std::exception& e) {
        read.failure = QStringLiteral("Network error reading synced list ") + listId + QStringLiteral(": ") + errorText(e);
        LoggingService::warning(read.failure);
        co_return read;
    }
    if (response.status == 401)
        throw CloudStatusError(QStringLiteral("Reading synced list %1 was refused (status 401)").arg(listId), 401);
    if (response.status == 404) {
        LoggingService::debug(QStringLiteral("Synced list not found: ") + listId);
        // Missing is not a failure: no failure text is set, and fields and updateTime stay empty.
        read.status = SyncedListRead::Status::missing;
        co_return read;
    }
    if (response.status != 200) {
        read.failure = QStringLiteral("Reading synced list %1 failed (status %2)").arg(listId).arg(response.status);
        LoggingService::warning(read.failure + QStringLiteral(": ") + quotedBody(response.body, 200));
        co_return read;
    }
    OrderedJson document;
    try {
        document = parseBody(response);
    } catch (const std::exception& e) {
        read.failure = QStringLiteral("Synced list %1 cannot be read: ").arg(listId) + errorText(e);
        LoggingService::warning(read.failure);
        co_return read;
    }
    // updateTime is required because it is the version a caller passes back to writeSyncedList as
    // baseUpdateTime; an answer without it is treated as unreadable.
    if (!document.is_object() || !document.contains("updateTime") || !document["updateTime"].is_string()) {
        read.failure = QStringLiteral("Synced list %1 answer is not a document").arg(listId);
        LoggingService::warning(read.failure);
        co_return read;
    }
    read.updateTime = QString::fromStdString(document["updateTime"].get<std::string>());
    // A document whose fields cannot be decoded is still this version of the
    // roster: it is found, with the fields that could be read (none).
    read.fields = OrderedJson::object();
    if (document.contains("fields")) {
        try {
            read.fields = FirestoreValues::decodeFields(document["fields"]);
        } catch (const std::exception& e) {
            LoggingService::warning(QStringLiteral("Synced list %1 holds fields that cannot be read: ").arg(listId) +
                                    errorText(e));
        }
    }
    // The owner check applies only when a string userId was decoded. A document without one, or
    // whose fields failed to decode, is accepted as found, unlike getSyncedList.
    if (read.fields.contains("userId") && read.fields["userId"].is_string() &&
        QString::fromStdString(read.fields["userId"].get<std::string>()) != localId) {
        read.failure = QStringLiteral("Synced list %1 belongs to a different user").arg(listId);
        LoggingService::warning(read.failure);
        // Another user's fields and version are both cleared, so a caller cannot base a later
        // write on a document it does not own.
        read.fields = OrderedJson::object();
        read.updateTime.reset();
        co_return read;
    }
    read.status = SyncedListRead::Status::found;
    co_return read;
}

// Writes with optimistic concurrency. With baseUpdateTime it PATCHes only if the stored version
// still matches; without it, it POSTs a create that fails if the id already exists. The result
// reports written, conflict, or a failure text. Only a 401 is thrown, and the guard calls run
// outside any try.
QCoro::Task<RosterWriteResult> FirebaseRestService::writeSyncedList(QString listId, OrderedJson roster,
                                                                  std::optional<QString> baseUpdateTime) {
    RosterWriteResult result;
    const std::optional<QString> userId = co_await signedInUserId();
    if (!userId) {
        result.failure = QStringLiteral("No signed-in user to write synced list ") + listId;
        co_return result;
    }
    const std::optional<QString> token = co_await getIdToken();
    if (!token) {
        result.failure = QStringLiteral("No valid authentication token to write synced list ") + listId;
        co_return result;
    }
    if (!isValidListId(listId)) {
        result.failure = QStringLiteral("Invalid list id");
        co_return result;
    }
    const QByteArray body = jsonBody(rosterFields(*userId, roster));
    HttpResponse response;
    try {
        if (baseUpdateTime) {
            // The precondition timestamp is percent-encoded because update times contain
            // characters such as ':' that must be escaped in a query value.
            const QString address = documentAddress(QStringLiteral("synced_lists"), listId) +
                                    QStringLiteral("?currentDocument.updateTime=") +
                                    QString::fromLatin1(QUrl::toPercentEncoding(*baseUpdateTime));
            response = co_await httpPatch(address, bearerHeaders(*token, true), body);
        } else {
            const QString address = m_firebaseFirestoreUrl + QStringLiteral("/synced_lists?documentId=") + listId;
            response = co_await httpPost(address, bearerHeaders(*token, true), body);
        }
    } catch (const std::exception& e) {
        result.failure = QStringLiteral("Network error writing synced list ") + listId + QStringLiteral(": ") + errorText(e);
        LoggingService::warning(result.failure);
        co_return result;
    }
    // The status is recorded before branching, so conflict and failure results carry it too; a 401
    // throws instead of returning it.
    result.status = response.status;
    if (response.status == 401)
        throw CloudStatusError(QStringLiteral("Writing synced list %1 was refused (status 401)").arg(listId), 401);
    if (response.status == 200) {
        result.outcome = RosterWriteResult::Outcome::written;
        // The write counts as done even if the answer cannot be parsed; updateTime then stays
        // empty and the caller has no new version to base the next write on.
        try {
            const OrderedJson document = parseBody(response);
            if (document.is_object() && document.contains("updateTime") && document["updateTime"].is_string())
                result.updateTime = QString::fromStdString(document["updateTime"].get<std::string>());
        } catch (const std::exception& e) {
            LoggingService::warning(QStringLiteral("The answer to writing synced list %1 cannot be read: ").arg(listId) +
                                    errorText(e));
        }
        LoggingService::debug(QStringLiteral("Wrote synced list ") + listId);
        co_return result;
    }
    // Which statuses mean "changed since read" depends on the mode. With a base version, a 404 or
    // a 400 whose error.status is FAILED_PRECONDITION is a conflict, while a 400 with any other
    // error.status is a plain failure. Without a base version, only a 409 from the create is a
    // conflict.
    const bool refused = baseUpdateTime ? (response.status == 404 || (response.status == 400 &&
                                                                       errorStatusName(response) == QLatin1String("FAILED_PRECONDITION")))
                                        : response.status == 409;
    if (refused) {
        result.outcome = RosterWriteResult::Outcome::conflict;
        result.failure = QStringLiteral("Synced list %1 changed since it was read (status %2)").arg(listId).arg(response.status);
        LoggingService::info(result.failure);
        co_return result;
    }
    // Any other non-200 status is a plain failure; the log quotes at most 200 bytes of the body.
    result.failure = QStringLiteral("Writing synced list %1 failed (status %2)").arg(listId).arg(response.status);
    LoggingService::warning(result.failure + QStringLiteral(": ") + quotedBody(response.body, 200));
    co_return result;
}

// Runs a structured query for every synced_lists document whose userId equals the signed-in user,
// fetching only five summary fields. It returns an object keyed by list id. It gives nullopt when
// there is no signed-in user or token, and throws CloudQueryError for refused, failed or
// unreadable answers.
QCoro::Task<std::optional<OrderedJson>> FirebaseRestService::getSyncedListsMetadata() {
    const std::optional<UserRecord> user = co_await getCurrentUser();
    if (!user || user->value(QStringLiteral("isAnonymous")).toBool()) {
        LoggingService::debug(QStringLiteral("Cannot get synced lists metadata: User not logged in or anonymous"));
        co_return std::nullopt;
    }
    const QString localId = user->value(QStringLiteral("localId")).toString();
    LoggingService::debug(QStringLiteral("Querying synced lists metadata for user: ") + localId);
    const std::optional<QString> token = co_await getIdToken();
    if (!token) {
        LoggingService::debug(QStringLiteral("Cannot get synced lists metadata: No valid authentication token"));
        co_return std::nullopt;
    }
    // The projection leaves out rosterData, so the listing carries no roster contents.
    OrderedJson select = OrderedJson::array();
    for (const char* field : {"lastModified", "name", "userId", "gameSystemId", "points"})
        select.push_back(OrderedJson{{"fieldPath", field}});
    OrderedJson fieldFilter = OrderedJson::object();
    fieldFilter["field"] = OrderedJson{{"fieldPath", "userId"}};
    fieldFilter["op"] = "EQUAL";
    // The filter value must be in typed form, hence stringValue rather than a bare string.
    fieldFilter["value"] = stringValue(localId);
    OrderedJson structuredQuery = OrderedJson::object();
    structuredQuery["from"] = OrderedJson::array({OrderedJson{{"collectionId", "synced_lists"}}});
    structuredQuery["where"] = OrderedJson{{"fieldFilter", fieldFilter}};
    structuredQuery["select"] = OrderedJson{{"fields", select}};
    OrderedJson body = OrderedJson::object();
    // The query's parent names the default database of this project; the request itself is posted
    // to the base URL with the :runQuery suffix.
    body["parent"] = (QStringLiteral("projects/") + m_projectId + QStringLiteral("/databases/(default)/documents")).toStdString();
    body["structuredQuery"] = structuredQuery;

    try {
        const HttpResponse response = co_await httpPost(m_firebaseFirestoreUrl + QStringLiteral(":runQuery"),
                                                           bearerHeaders(*token, true), jsonBody(body));
        LoggingService::debug(QStringLiteral("Synced lists metadata query response status: %1").arg(response.status));
        if (response.status == 403) {
            LoggingService::warning(QStringLiteral("Permission denied accessing synced_lists collection. Check Firestore rules."));
            LoggingService::debug(QStringLiteral("Response: ") + bodyText(response));
            // The 403 is thrown with its status; the outer CloudQueryError handler logs it and
            // rethrows it unchanged.
            throw CloudQueryError(QStringLiteral("Synced lists query refused (status 403)"), 403);
        }
        if (response.status != 200) {
            LoggingService::warning(QStringLiteral("Error querying synced lists metadata: %1").arg(response.status));
            LoggingService::debug(QStringLiteral("Response: ") + bodyText(response));
            throw CloudQueryError(QStringLiteral("Synced lists query failed (status %1)").arg(response.status),
                                  response.status);
        }
        OrderedJson answer;
        try {
            answer = parseBody(response);
        } catch (const std::exception& e) {
            throw CloudQueryError(QStringLiteral("Synced lists query answer cannot be read (status 200): ") + errorText(e),
                                  200);
        }
        // runQuery answers with a JSON array of result elements; any other shape is reported as
        // unreadable with status 200.
        if (!answer.is_array())
            throw CloudQueryError(QStringLiteral("Synced lists query answer is not a list (status 200)"), 200);
        LoggingService::debug(QStringLiteral("Found %1 documents in metadata response").arg(answer.size()));
        OrderedJson listing = OrderedJson::object();
        // An empty answer gives an empty listing, not nullopt, so "no rosters" stays distinct from
        // "not signed in".
        if (answer.empty()) {
            LoggingService::debug(QStringLiteral("No documents found in metadata response"));
            co_return listing;
        }
        for (const OrderedJson& element : answer) {
            // Elements without a document object, such as a result that carries only a read time,
            // are skipped, and so are documents without fields.
            if (!element.is_object() || !element.contains("document") || !element["document"].is_object())
                continue;
            const OrderedJson& document = element["document"];
            if (!document.contains("fields"))
                continue;
            const QString name = document.contains("name") && document["name"].is_string()
                                     ? QString::fromStdString(document["name"].get<std::string>())
                                     : QString();
            // The id is the last path segment of the document name; for example
            // ".../documents/synced_lists/army_1" gives "army_1". A missing name gives an empty
            // id, which fails validation and is skipped.
            const QString id = name.section(QLatin1Char('/'), -1);
            if (!isValidListId(id)) {
                LoggingService::warning(QStringLiteral("Skipping synced list with an invalid id"));
                continue;
            }
            try {
                OrderedJson entry = FirestoreValues::decodeFields(document["fields"]);
                // The document's version is stored in the entry under updateTime, replacing any
                // decoded field of that name.
                if (document.contains("updateTime") && document["updateTime"].is_string())
                    entry["updateTime"] = document["updateTime"];
                // A later element with the same id would replace the earlier entry.
                listing[id.toStdString()] = std::move(entry);
            } catch (const std::exception& e) {
                // One undecodable document fails the whole query instead of being skipped.
                throw CloudQueryError(QStringLiteral("Synced lists query answer cannot be read (status 200): ") +
                                          errorText(e),
                                      200);
            }
        }
        LoggingService::debug(QStringLiteral("Successfully processed %1 synced lists metadata").arg(listing.size()));
        co_return listing;
    } catch (const CloudQueryError& e) {
        LoggingService::error(QStringLiteral("Error getting synced lists metadata: ") + errorText(e));
        throw;
    } catch (const std::exception& e) {
        // Network errors pass through with their own type, so callers can tell connectivity
        // problems apart. Any other exception is wrapped as CloudQueryError with status 0.
        if (isNetworkError(e)) {
            LoggingService::error(QStringLiteral("Network error getting synced lists metadata: ") + errorText(e));
            throw;
        }
        LoggingService::error(QStringLiteral("Error getting synced lists metadata: ") + errorText(e));
        throw CloudQueryError(QStringLiteral("Synced lists query failed: ") + errorText(e), 0);
    }
}

// ---- Sync metadata ----------------------------------------------------------------

OrderedJson FirebaseRestService::defaultSyncMetadata() {
    // Metadata used when nothing is stored: the sync time is now, the three maps are empty, and
    // folders holds only the built-in "all" folder with no list ids.
    OrderedJson defaults = OrderedJson::object();
    defaults["lastSyncTime"] = text(nowText());
    defaults["lastModifiedTimes"] = OrderedJson::object();
    defaults["undownloadedLists"] = OrderedJson::object();
    defaults["deletedLists"] = OrderedJson::object();
    OrderedJson all = OrderedJson::object();
    all["id"] = kFolderAll;
    all["name"] = "All Lists";
    all["armyListIds"] = OrderedJson::array();
    defaults["folders"] = OrderedJson::array({all});
    return defaults;
}

// Decodes the stored typed fields and normalises them. Missing or null values get defaults, map
// fields that are not objects become empty objects, and folders are rebuilt with text ids.
// updateTime is left empty for the caller to fill from the document. decodeFields can throw, and
// readListSyncMetadata wraps that.
SyncMetadataRead FirebaseRestService::metadataFromFields(const OrderedJson& typedFields) {
    const OrderedJson fields = FirestoreValues::decodeFields(typedFields);
    QStringList keys;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        keys << QString::fromStdString(it.key());
    Console::write(QStringLiteral("Found sync metadata fields: ") + keys.join(QStringLiteral(", ")));
    OrderedJson metadata = OrderedJson::object();
    // A missing or null stored sync time becomes the current time.
    metadata["lastSyncTime"] = given(fields, "lastSyncTime") ? fields["lastSyncTime"] : text(nowText());
    metadata["lastModifiedTimes"] =
        fields.contains("lastModifiedTimes") && fields["lastModifiedTimes"].is_object() ? fields["lastModifiedTimes"]
                                                                                        : OrderedJson::object();
    metadata["undownloadedLists"] =
        fields.contains("undownloadedLists") && fields["undownloadedLists"].is_object() ? fields["undownloadedLists"]
                                                                                        : OrderedJson::object();
    // Any non-null stored value is kept whatever its type; only a missing or null one becomes an
    // empty array.
    metadata["deletedLists"] = given(fields, "deletedLists") ? fields["deletedLists"] : OrderedJson::array();
    OrderedJson folders = OrderedJson::array();
    if (fields.contains("folders") && fields["folders"].is_array()) {
        LoggingService::debug(QStringLiteral("Found %1 folders in Firestore sync metadata").arg(fields["folders"].size()));
        for (const OrderedJson& folder : fields["folders"]) {
            // Entries that are not objects are dropped; no built-in folder is added here.
            if (!folder.is_object())
                continue;
            OrderedJson kept = OrderedJson::object();
            // A missing or null id or name becomes an empty string, so every kept folder has both
            // keys.
            kept["id"] = folder.contains("id") && !folder["id"].is_null() ? folder["id"] : OrderedJson("");
            kept["name"] = folder.contains("name") && !folder["name"].is_null() ? folder["name"] : OrderedJson("");
            OrderedJson ids = OrderedJson::array();
            if (folder.contains("armyListIds") && folder["armyListIds"].is_array())
                for (const OrderedJson& id : folder["armyListIds"])
                    ids.push_back(text(textForm(id)));
            kept["armyListIds"] = ids;
            LoggingService::debug(QStringLiteral("Processed folder: %1 (%2) with %3 lists")
                                      .arg(textForm(kept["name"]), textForm(kept["id"]))
                                      .arg(ids.size()));
            folders.push_back(std::move(kept));
        }
        LoggingService::debug(
            QStringLiteral("Processed %1 custom folders from Firestore (All Lists folder excluded from sync)")
                .arg(folders.size()));
    } else {
        LoggingService::debug(QStringLiteral("No folders found in sync metadata"));
    }
    metadata["folders"] = folders;
    // A missing value becomes JSON null, while a stored null is kept as null.
    metadata["lastFolderUpdate"] = fields.contains("lastFolderUpdate") ? fields["lastFolderUpdate"] : OrderedJson();
    // These two keys appear in the result only when stored, null included.
    for (const char* key : {"userConfirmedEmptyFolders", "emptyFoldersConfirmationTime"})
        if (fields.contains(key))
            metadata[key] = fields[key];
    LoggingService::debug(QStringLiteral("Returning processed metadata with %1 folders").arg(folders.size()));
    return SyncMetadataRead{metadata, std::nullopt};
}

// Same read as readListSyncMetadata without the version; its exceptions reach the caller.
QCoro::Task<std::optional<OrderedJson>> FirebaseRestService::getListSyncMetadata() {
    const std::optional<SyncMetadataRead> read = co_await readListSyncMetadata();
    if (!read)
        co_return std::nullopt;
    co_return read->metadata;
}

// Reads the sync_metadata document named by the user's localId. It gives nullopt when no one is
// signed in. A 404, or a document without fields, yields defaults with no updateTime. Other
// statuses and unreadable answers throw CloudReadError, and network errors are rethrown as they
// are. The token is the stored m_idToken, or empty when none is held; getIdToken is not called.
QCoro::Task<std::optional<SyncMetadataRead>> FirebaseRestService::readListSyncMetadata() {
    const std::optional<UserRecord> user = co_await getCurrentUser();
    if (!user || user->value(QStringLiteral("isAnonymous")).toBool()) {
        Console::write(QStringLiteral("Cannot get sync metadata: User not logged in or anonymous"));
        co_return std::nullopt;
    }
    const QString localId = user->value(QStringLiteral("localId")).toString();
    Console::write(QStringLiteral("Getting sync metadata for user: ") + localId);
    try {
        const HttpResponse response = co_await httpGet(documentAddress(QStringLiteral("sync_metadata"), localId),
                                                          bearerHeaders(m_idToken.value_or(QString()), false));
        if (response.status == 200) {
            OrderedJson document;
            try {
                document = parseBody(response);
            } catch (const std::exception& e) {
                // A body that does not parse, and fields that do not decode (below), are both
                // reported as CloudReadError with status 200, so callers can tell them apart from
                // HTTP failures.
                throw CloudReadError(QStringLiteral("Sync metadata cannot be read (status 200): ") + errorText(e), 200);
            }
            if (document.is_object() && document.contains("fields")) {
                SyncMetadataRead read;
                try {
                    read = metadataFromFields(document["fields"]);
                } catch (const std::exception& e) {
                    throw CloudReadError(QStringLiteral("Sync metadata cannot be read (status 200): ") + errorText(e), 200);
                }
                // The version is attached only when the answer carries it as a string.
                if (document.contains("updateTime") && document["updateTime"].is_string())
                    read.updateTime = QString::fromStdString(document["updateTime"].get<std::string>());
                co_return read;
            }
            // An object without fields falls through to the defaults after a warning, while a
            // non-object answer is an error.
            if (!document.is_object())
                throw CloudReadError(QStringLiteral("Sync metadata answer is not a document (status 200)"), 200);
            LoggingService::warning(QStringLiteral("Unexpected response format: No fields found in sync metadata document"));
        } else if (response.status == 404) {
            LoggingService::debug(QStringLiteral("Sync metadata document not found, will create with defaults on next update"));
        } else {
            LoggingService::warning(QStringLiteral("Error fetching sync metadata document: %1 - %2")
                                        .arg(response.status)
                                        .arg(bodyText(response)));
            // Statuses other than 200 and 404 throw with their status after logging the body.
            throw CloudReadError(QStringLiteral("Sync metadata read failed (status %1)").arg(response.status),
                                 response.status);
        }
        LoggingService::debug(QStringLiteral("No valid sync metadata found, returning defaults"));
        co_return SyncMetadataRead{defaultSyncMetadata(), std::nullopt};
    } catch (const CloudReadError& e) {
        Console::write(QStringLiteral("Error getting sync metadata: ") + errorText(e));
        throw;
    } catch (const std::exception& e) {
        if (isNetworkError(e)) {
            LoggingService::error(QStringLiteral("Network error getting sync metadata: ") + errorText(e));
            throw;
        }
        Console::write(QStringLiteral("Error getting sync metadata: ") + errorText(e));
        throw CloudReadError(QStringLiteral("Sync metadata read failed: ") + errorText(e), 0);
    }
}

// Turns the plain metadata into Firestore typed fields for just the keys present, then PATCHes
// with an update mask naming those paths, so stored fields that are not mentioned stay as they
// are. If the document does not exist yet, the same body is POSTed to create it. The options
// select per-key modification-time paths, whether userId is masked, and an optional version
// precondition.
QCoro::Task<> FirebaseRestService::updateListSyncMetadata(OrderedJson metadata, SyncMetadataWrite how) {
    try {
        const std::optional<QString> userId = co_await signedInUserId();
        // With no signed-in user it returns quietly instead of throwing.
        if (!userId) {
            Console::write(QStringLiteral("Cannot update sync metadata: User not logged in or anonymous"));
            co_return;
        }
        Console::write(QStringLiteral("Updating sync metadata for user: ") + *userId);
        if (!metadata.is_object())
            throw AppException(QStringLiteral("Sync metadata is not a map"));

        OrderedJson fields = OrderedJson::object();
        // userId and updatedAt are always in the body; updatedAt is always in the mask, userId
        // only when maskUserId is set.
        fields["userId"] = stringValue(*userId);
        fields["updatedAt"] = OrderedJson{{"timestampValue", nowText().toStdString()}};
        QStringList modifiedTimePaths;
        if (metadata.contains("lastSyncTime"))
            fields["lastSyncTime"] = stringValue(given(metadata, "lastSyncTime") ? textForm(metadata["lastSyncTime"]) : nowText());
        if (metadata.contains("lastModifiedTimes")) {
            const OrderedJson& times = metadata["lastModifiedTimes"];
            // Null is treated as an empty map; any other non-object throws.
            if (!times.is_null() && !times.is_object())
                throw AppException(QStringLiteral("lastModifiedTimes is not a map"));
            OrderedJson entries = OrderedJson::object();
            if (times.is_object()) {
                for (auto it = times.begin(); it != times.end(); ++it) {
                    const QString id = QString::fromStdString(it.key());
                    // In per-key mode each id becomes part of a backtick-quoted field path, so ids
                    // that fail the pattern are skipped; in whole-map mode every key is kept.
                    if (how.perKeyModifiedTimes && !isValidListId(id)) {
                        LoggingService::warning(QStringLiteral("Skipping a modification time with an invalid list id"));
                        continue;
                    }
                    entries[it.key()] = stringValue(textForm(it.value()));
                    // Collects one mask path per kept key, for example
                    // "lastModifiedTimes.`army_1`"; these paths are used only in per-key mode.
                    modifiedTimePaths << QStringLiteral("lastModifiedTimes.`") + id + QLatin1Char('`');
                }
            }
            // In per-key mode with no usable keys the field is left out entirely, so nothing under
            // it is masked or changed. In whole-map mode even an empty map is sent, and it
            // replaces the stored map.
            if (!how.perKeyModifiedTimes || !modifiedTimePaths.isEmpty())
                fields["lastModifiedTimes"] = OrderedJson{{"mapValue", OrderedJson{{"fields", entries}}}};
        }
        if (metadata.contains("undownloadedLists")) {
            const OrderedJson& lists = metadata["undownloadedLists"];
            if (!lists.is_null() && !lists.is_object())
                throw AppException(QStringLiteral("undownloadedLists is not a map"));
            OrderedJson entries = OrderedJson::object();
            if (lists.is_object()) {
                for (auto it = lists.begin(); it != lists.end(); ++it) {
                    // Inner values that are null are dropped; a value that is not an object
                    // becomes an empty map.
                    OrderedJson inner = OrderedJson::object();
                    if (it.value().is_object())
                        for (auto in = it.value().begin(); in != it.value().end(); ++in)
                            if (!in.value().is_null())
                                inner[in.key()] = stringValue(textForm(in.value()));
                    entries[it.key()] = OrderedJson{{"mapValue", OrderedJson{{"fields", inner}}}};
                }
            }
            fields["undownloadedLists"] = OrderedJson{{"mapValue", OrderedJson{{"fields", entries}}}};
        }
        QStringList deletedIds;
        // Accepts either an array of ids or an object whose keys are ids; any other type yields no
        // ids. Each id is trimmed and empties are removed; for example ["a", " b ", ""] becomes
        // ["a", "b"].
        const OrderedJson deletedInput = metadata.contains("deletedLists") ? metadata["deletedLists"] : OrderedJson();
        if (deletedInput.is_array()) {
            for (const OrderedJson& element : deletedInput)
                deletedIds << textForm(element).trimmed();
        } else if (deletedInput.is_object()) {
            for (auto it = deletedInput.begin(); it != deletedInput.end(); ++it)
                deletedIds << QString::fromStdString(it.key()).trimmed();
        }
        deletedIds.removeAll(QString());
        LoggingService::debug(QStringLiteral("deletedLists processing: input type=%1, output array size=%2")
                                  .arg(FirestoreValues::typeName(deletedInput))
                                  .arg(deletedIds.size()));
        // Sent only when at least one id remains, so an empty input never appears in the mask and
        // never clears the stored list.
        if (!deletedIds.isEmpty()) {
            OrderedJson values = OrderedJson::array();
            for (const QString& id : deletedIds)
                values.push_back(stringValue(id));
            fields["deletedLists"] = OrderedJson{{"arrayValue", OrderedJson{{"values", values}}}};
        }
        int folderCount = 0;
        if (metadata.contains("folders")) {
            OrderedJson values = OrderedJson::array();
            if (metadata["folders"].is_array()) {
                // The count only feeds the log line below; the loop that follows applies the same
                // skip rule.
                int custom = 0;
                for (const OrderedJson& folder : metadata["folders"])
                    if (folder.is_object() && !(folder.contains("id") && textForm(folder["id"]) == QLatin1String(kFolderAll)))
                        ++custom;
                LoggingService::info(
                    QStringLiteral("Processing %1 custom folders for sync (All Lists folder excluded)").arg(custom));
                for (const OrderedJson& folder : metadata["folders"]) {
                    // Non-object entries and the built-in "all" folder are skipped, so the
                    // built-in folder is never stored; a folder without an id is still written.
                    if (!folder.is_object() || (folder.contains("id") && textForm(folder["id"]) == QLatin1String(kFolderAll)))
                        continue;
                    OrderedJson folderFields = OrderedJson::object();
                    if (folder.contains("id"))
                        folderFields["id"] = stringValue(textForm(folder["id"]));
                    if (folder.contains("name"))
                        folderFields["name"] = stringValue(textForm(folder["name"]));
                    if (folder.contains("armyListIds") && folder["armyListIds"].is_array()) {
                        OrderedJson ids = OrderedJson::array();
                        for (const OrderedJson& id : folder["armyListIds"])
                            ids.push_back(stringValue(textForm(id)));
                        folderFields["armyListIds"] = OrderedJson{{"arrayValue", OrderedJson{{"values", ids}}}};
                    }
                    values.push_back(OrderedJson{{"mapValue", OrderedJson{{"fields", folderFields}}}});
                }
            }
            // Whenever folders is present the array is written, even when empty, and since it is
            // masked it replaces the stored folders.
            folderCount = int(values.size());
            fields["folders"] = OrderedJson{{"arrayValue", OrderedJson{{"values", values}}}};
        }
        // A present but null value is written as now.
        if (metadata.contains("lastFolderUpdate"))
            fields["lastFolderUpdate"] =
                stringValue(given(metadata, "lastFolderUpdate") ? textForm(metadata["lastFolderUpdate"]) : nowText());
        // The flag is written only when it is a real boolean.
        if (metadata.contains("userConfirmedEmptyFolders") && metadata["userConfirmedEmptyFolders"].is_boolean())
            fields["userConfirmedEmptyFolders"] = OrderedJson{{"booleanValue", metadata["userConfirmedEmptyFolders"]}};
        if (given(metadata, "emptyFoldersConfirmationTime"))
            fields["emptyFoldersConfirmationTime"] = stringValue(textForm(metadata["emptyFoldersConfirmationTime"]));

        LoggingService::info(QStringLiteral("=== FIRESTORE REQUEST BODY ==="));
        LoggingService::info(QStringLiteral("Folders array length: %1").arg(folderCount));
        LoggingService::info(QStringLiteral("Last folder update: ") +
                             (metadata.contains("lastFolderUpdate") ? textForm(metadata["lastFolderUpdate"]) : QStringLiteral("null")));
        if (metadata.contains("deletedLists")) {
            LoggingService::info(QStringLiteral("deletedLists in metadata: type=") + FirestoreValues::typeName(deletedInput));
            LoggingService::info(QStringLiteral("deletedListsArray formatted: %1 entries").arg(deletedIds.size()));
        }
        if (fields.contains("deletedLists"))
            LoggingService::info(QStringLiteral("deletedLists in requestBodyFields: array with %1 entries").arg(deletedIds.size()));
        else
            LoggingService::info(QStringLiteral("deletedLists NOT in requestBodyFields"));
        LoggingService::info(QStringLiteral("Sending %1 folders to Firestore").arg(folderCount));

        // The mask is built from the keys the body holds, so every path written is also named in
        // the mask.
        QStringList mask;
        for (const char* path : {"folders", "lastFolderUpdate", "deletedLists"})
            if (fields.contains(path))
                mask << QString::fromLatin1(path);
        if (fields.contains("lastModifiedTimes")) {
            // Per-key mode masks each collected entry path so other stored keys of the map
            // survive; otherwise the whole map path is masked and replaced.
            if (how.perKeyModifiedTimes)
                mask << modifiedTimePaths;
            else
                mask << QStringLiteral("lastModifiedTimes");
        }
        if (fields.contains("lastSyncTime"))
            mask << QStringLiteral("lastSyncTime");
        for (const char* path : {"userConfirmedEmptyFolders", "emptyFoldersConfirmationTime"})
            if (metadata.contains(path))
                mask << QString::fromLatin1(path);
        if (how.maskUserId)
            mask << QStringLiteral("userId");
        mask << QStringLiteral("updatedAt");
        QStringList query;
        // '.' stays unescaped so nested paths keep their separators; backticks are encoded,
        // turning "lastModifiedTimes.`a`" into "lastModifiedTimes.%60a%60".
        for (const QString& path : mask)
            query << QStringLiteral("updateMask.fieldPaths=") + QString::fromLatin1(QUrl::toPercentEncoding(path, "."));
        // With a required version the PATCH applies only if the stored document still has that
        // update time.
        if (how.requireUpdateTime)
            query << QStringLiteral("currentDocument.updateTime=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(*how.requireUpdateTime));
        const QString address =
            documentAddress(QStringLiteral("sync_metadata"), *userId) + QLatin1Char('?') + query.join(QLatin1Char('&'));
        LoggingService::info(QStringLiteral("Sending sync metadata update to Firestore with field mask (") +
                             mask.join(QStringLiteral(", ")) + QStringLiteral(")..."));
        LoggingService::debug(QStringLiteral("Request URL: ") + address);

        const QByteArray body = jsonBody(OrderedJson{{"fields", fields}});
        // Built once, so the fallback create below sends the same token and headers.
        const HttpHeaders headers = bearerHeaders(m_idToken.value_or(QString()), true);
        const HttpResponse response = co_await httpPatch(address, headers, body);
        LoggingService::info(QStringLiteral("Firestore PATCH response status: %1").arg(response.status));
        // A 404 is not logged as an error here because it is handled by creating the document.
        if (response.status != 200 && response.status != 404)
            LoggingService::error(QStringLiteral("Firestore response body: ") + bodyText(response));
        if (response.status == 200) {
            LoggingService::info(QStringLiteral("✅ Successfully updated sync metadata document"));
            if (metadata.contains("deletedLists")) {
                QStringList inputIds;
                if (deletedInput.is_array())
                    for (const OrderedJson& element : deletedInput)
                        inputIds << textForm(element);
                else if (deletedInput.is_object())
                    for (auto it = deletedInput.begin(); it != deletedInput.end(); ++it)
                        inputIds << QString::fromStdString(it.key());
                LoggingService::info(
                    QStringLiteral("✅ deletedLists field was included in update (%1 entries)").arg(inputIds.size()));
                LoggingService::debug(QStringLiteral("Sample deleted list IDs in update: ") +
                                      inputIds.mid(0, 5).join(QStringLiteral(", ")));
            }
            co_return;
        }
        if (response.status == 404) {
            LoggingService::debug(QStringLiteral("Sync metadata document not found, creating a new one"));
            // The create POST reuses the same body, with the user id percent-encoded as the
            // document id.
            const QString create =
                m_firebaseFirestoreUrl + QStringLiteral("/sync_metadata?documentId=") + QUrl::toPercentEncoding(*userId);
            const HttpResponse created = co_await httpPost(create, headers, body);
            if (created.status == 200) {
                LoggingService::info(QStringLiteral("Successfully created sync metadata document with folders"));
                co_return;
            }
            LoggingService::error(QStringLiteral("Error creating sync metadata: ") + bodyText(created));
            // A failed create throws with the create's status, not the PATCH's 404.
            throw CloudStatusError(QStringLiteral("Failed to create sync metadata"), created.status);
        }
        LoggingService::error(QStringLiteral("Error updating sync metadata: %1").arg(response.status));
        LoggingService::error(QStringLiteral("Response: ") + bodyText(response));
        // When a version was required, a 400 or 409 is thrown as CloudConflictError so callers can
        // reread and retry; every other failure is a CloudStatusError with the response status.
        if (how.requireUpdateTime && (response.status == 400 || response.status == 409))
            throw CloudConflictError(QStringLiteral("Failed to update sync metadata: the document changed (status %1)")
                                         .arg(response.status),
                                     response.status);
        throw CloudStatusError(QStringLiteral("Failed to update sync metadata"), response.status);
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error updating sync metadata: ") + errorText(e));
        throw;
    }
}
