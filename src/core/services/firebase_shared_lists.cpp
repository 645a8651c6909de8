// Share-link documents: the upload of a snapshot and its reading back.
#include "services/firebase_rest_service.h"

#include "platform/console.h"
#include "platform/http_client.h"
#include "platform/stack_trace.h"
#include "services/logging_service.h"
#include "services/shared_army_list.h"
#include "utils/number_utils.h"
#include "utils/time_utils.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
// Turns an army-list snapshot into the typed field map of a shared_lists document, uploads it
// under a random id with a fresh anonymous sign-in, and reads such a document back into a
// snapshot. sharedListFields and arrayOfMaps write the typed form, and _parseSharedListResponse,
// stringField, pointsField and listField undo it. Both directions use the same key tables, so
// stratagems and rules come back with the keys they were uploaded with. getSharedList checks the
// id before any request, then picks by HTTP status between parsing, not-found, one anonymous retry
// on 401, and an error.
const char* const kStratagemKeys[] = {"name",        "cpCost",           "whenRules", "targetRules",
                                      "effectRules", "restrictionRules", "key"};
// Fields kept for each detachment or army rule; kStratagemKeys above serves stratagems. A key
// missing from an entry is stored as empty text, and keys not listed are dropped.
const char* const kRuleKeys[] = {"name", "description"};

OrderedJson stringValue(const QString& value) { return OrderedJson{{"stringValue", value.toStdString()}}; }

// The text of a plain JSON value, as the upload writes it: texts as they
// are, numbers and flags in their JSON form, null the empty text.
QString valueText(const OrderedJson& value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Anything else is dumped, so 3 becomes "3", true becomes "true" and a nested list becomes its
    // compact JSON text.
    return QString::fromStdString(value.dump());
}

// The array value of one of the snapshot's JSON texts (none or unreadable
// text gives an empty list).
template <size_t N>
OrderedJson arrayOfMaps(const std::optional<QString>& jsonText, const char* const (&keys)[N]) {
    OrderedJson values = OrderedJson::array();
    if (jsonText) {
        const std::string text = jsonText->toStdString();
        // Parsing with exceptions off yields a discarded value instead of throwing. Absent text
        // skips all this and gives an empty list, while text that is present but not a JSON array
        // throws.
        const OrderedJson decoded = OrderedJson::parse(text, nullptr, false);
        if (decoded.is_discarded() || !decoded.is_array())
            throw AppException(QStringLiteral("The snapshot's rules are not a JSON list"));
        for (const OrderedJson& entry : decoded) {
            OrderedJson fields = OrderedJson::object();
            for (const char* key : keys)
                fields[key] = stringValue(entry.is_object() && entry.contains(key) ? valueText(entry[key]) : QString());
            values.push_back(OrderedJson{{"mapValue", OrderedJson{{"fields", std::move(fields)}}}});
        }
    }
    return OrderedJson{{"arrayValue", OrderedJson{{"values", std::move(values)}}}};
}

QString catalogueField(const std::optional<QString>& catalogue) {
    if (!catalogue)
        return QString();
    // Keeps only the text after the last hyphen, trimmed: "Alpha - Beta" gives "Beta", and a text
    // with no hyphen is just trimmed. No catalogue gives empty text, so reading it back yields an
    // empty catalogue rather than none.
    return catalogue->split(QLatin1Char('-')).last().trimmed();
}

// The "stringValue" of a field; none when the field or its text is absent.
std::optional<QString> stringField(const OrderedJson& fields, const char* key) {
    if (!fields.contains(key))
        return std::nullopt;
    const OrderedJson& value = fields[key];
    if (!value.is_object() || !value.contains("stringValue") || !value["stringValue"].is_string())
        return std::nullopt;
    return QString::fromStdString(value["stringValue"].get<std::string>());
}

int64_t pointsField(const OrderedJson& fields) {
    // Points arrive either as a JSON integer or as decimal text. A missing field, a missing
    // integerValue, another type, or text that parseWhole rejects all give 0.
    if (!fields.contains("points") || !fields["points"].is_object() || !fields["points"].contains("integerValue"))
        return 0;
    const OrderedJson& value = fields["points"]["integerValue"];
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_string())
        return NumberUtils::parseWhole(std::string_view(value.get_ref<const std::string&>())).value_or(0);
    return 0;
}

// One of the three lists as a JSON text of objects whose values are texts.
template <size_t N> QString listField(const OrderedJson& fields, const char* field, const char* const (&keys)[N]) {
    OrderedJson list = OrderedJson::array();
    if (fields.contains(field)) {
        const OrderedJson& typed = fields[field];
        const OrderedJson* values = nullptr;
        if (typed.is_object() && typed.contains("arrayValue") && typed["arrayValue"].is_object() &&
            typed["arrayValue"].contains("values"))
            values = &typed["arrayValue"]["values"];
        // A list field with no arrayValue or no values key reads as an empty list, but values that
        // exist and are not an array throw.
        if (values && !values->is_array())
            throw AppException(QStringLiteral("Shared list field \"%1\" is not a list").arg(QLatin1String(field)));
        if (values) {
            for (const OrderedJson& element : *values) {
                if (!element.is_object() || !element.contains("mapValue") || !element["mapValue"].is_object() ||
                    !element["mapValue"].contains("fields") || !element["mapValue"]["fields"].is_object())
                    throw AppException(
                        QStringLiteral("Shared list field \"%1\" holds an element without fields").arg(QLatin1String(field)));
                const OrderedJson& elementFields = element["mapValue"]["fields"];
                OrderedJson entry = OrderedJson::object();
                for (const char* key : keys)
                    entry[key] = stringField(elementFields, key).value_or(QString()).toStdString();
                list.push_back(std::move(entry));
            }
        }
    }
    // The list is returned as compact JSON text, so the snapshot holds JSON text again, as
    // arrayOfMaps expects on upload.
    return QString::fromStdString(list.dump());
}
} // namespace

QString FirebaseRestService::_generateDocId() {
    // 80 bits from the system's random source: links cannot be guessed and
    // two uploads never meet, whatever the time.
    static const char kHex[] = "0123456789abcdef";
    QString id;
    id.reserve(20);
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < 20; ++i)
        id.append(QLatin1Char(kHex[random->bounded(16)]));
    return id;
}

OrderedJson FirebaseRestService::sharedListFields(const SharedArmyList& snapshot, TimePoint uploadTime) {
    // Optional texts that are none are stored as empty text, so the document carries every field.
    // Points are written as a JSON integer under integerValue.
    OrderedJson fields = OrderedJson::object();
    fields["name"] = stringValue(snapshot.name);
    fields["gameSystem"] = stringValue(snapshot.gameSystemName);
    fields["catalogue"] = stringValue(catalogueField(snapshot.catalogue));
    fields["detachment"] = stringValue(snapshot.detachment.value_or(QString()));
    fields["points"] = OrderedJson{{"integerValue", snapshot.points}};
    fields["xml"] = stringValue(snapshot.rosterData);
    fields["simpleText"] = stringValue(snapshot.simpleText.value_or(QString()));
    fields["shortText"] = stringValue(snapshot.shortText.value_or(QString()));
    fields["detailedText"] = stringValue(snapshot.detailedText.value_or(QString()));
    fields["wtcText"] = stringValue(snapshot.wtcText.value_or(QString()));
    fields["stratagems"] = arrayOfMaps(snapshot.stratagems, kStratagemKeys);
    fields["detachmentRules"] = arrayOfMaps(snapshot.detachmentRules, kRuleKeys);
    fields["armyRules"] = arrayOfMaps(snapshot.armyRules, kRuleKeys);
    fields["createdAt"] = OrderedJson{{"timestampValue", isoUtc(uploadTime).toStdString()}};
    // The expiry is the upload time plus kSharedListLifetime, converted to microseconds with
    // duration_cast, which truncates any finer part. Both times go through isoUtc as timestamp
    // texts.
    fields["expiresAt"] =
        OrderedJson{{"timestampValue", isoUtc(uploadTime + std::chrono::duration_cast<Microseconds>(kSharedListLifetime))
                                           .toStdString()}};
    return fields;
}

QCoro::Task<QString> FirebaseRestService::createSharedList(SharedArmyList snapshot) {
    try {
        Console::write(QStringLiteral("[FirebaseService] Starting createSharedList for army: ") + snapshot.name);
        resetOfflineFlag();
        // A throw-away account of its own: the signed-in user's token is not touched.
        const QString anonymousToken = co_await signInAnonymously();
        const QString id = _generateDocId();
        const OrderedJson body{{"fields", sharedListFields(snapshot, Clock::instance().now())}};
        // The id goes in documentId, so the document is created under the id that the returned
        // link names rather than one chosen by the server.
        const QString address = m_firebaseFirestoreUrl + QStringLiteral("/shared_lists?documentId=") + id;
        const HttpResponse response = co_await httpPost(address, bearerHeaders(anonymousToken, true), jsonBody(body));
        // Only status 200 counts as success; any other status logs the body and throws.
        if (response.status != 200) {
            Console::write(QStringLiteral("[FirebaseService] Failed to create shared list: ") +
                           quotedBody(response.body));
            throw AppException(QStringLiteral("Failed to create shared list"));
        }
        Console::write(QStringLiteral("[FirebaseService] Successfully created shared list with ID: ") + id);
        co_return shareLink(id);
    } catch (const std::exception& error) {
        // Errors derived from std::exception are logged with a stack trace and rethrown as an
        // AppException whose text begins with "Error creating shared list: ", so callers see one
        // error type.
        Console::write(QStringLiteral("[FirebaseService] Error in createSharedList: ") + errorText(error));
        Console::write(QStringLiteral("[FirebaseService] Stack trace: ") + currentStackTrace());
        throw AppException(QStringLiteral("Error creating shared list: ") + errorText(error));
    }
}

std::optional<SharedArmyList> FirebaseRestService::_parseSharedListResponse(const OrderedJson& document,
                                                                            const QString& id) {
    // A body without fields is logged and treated as no list, while fields that exist but are not
    // a map throw.
    if (!document.is_object() || !document.contains("fields")) {
        LoggingService::warning(QStringLiteral("Unexpected response format: ") +
                                quotedBody(QByteArray::fromStdString(document.dump())));
        return std::nullopt;
    }
    const OrderedJson& fields = document["fields"];
    if (!fields.is_object())
        throw AppException(QStringLiteral("Shared list fields are not a map"));
    SharedArmyList snapshot;
    snapshot.id = id;
    // Name, game system and roster data default to empty text; the optional texts stay none when
    // missing.
    snapshot.name = stringField(fields, "name").value_or(QString());
    snapshot.gameSystemName = stringField(fields, "gameSystem").value_or(QString());
    snapshot.rosterData = stringField(fields, "xml").value_or(QString());
    snapshot.catalogue = stringField(fields, "catalogue");
    snapshot.detachment = stringField(fields, "detachment");
    snapshot.simpleText = stringField(fields, "simpleText");
    snapshot.shortText = stringField(fields, "shortText");
    snapshot.detailedText = stringField(fields, "detailedText");
    snapshot.points = pointsField(fields);
    snapshot.stratagems = listField(fields, "stratagems", kStratagemKeys);
    snapshot.detachmentRules = listField(fields, "detachmentRules", kRuleKeys);
    snapshot.armyRules = listField(fields, "armyRules", kRuleKeys);
    return snapshot;
}

QCoro::Task<std::optional<SharedArmyList>> FirebaseRestService::getSharedList(QString id) {
    // The pattern allows 1 to 128 letters, digits, underscores and hyphens, so slashes, question
    // marks and percent signs cannot reach the document address. A refused id gives none, like a
    // missing list, and no request is made.
    static const QRegularExpression kPlainId(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    if (!kPlainId.match(id).hasMatch()) {
        // Never lets an id from outside steer the request.
        LoggingService::warning(QStringLiteral("Refused shared list id that is not plain"));
        co_return std::nullopt;
    }
    try {
        LoggingService::info(QStringLiteral("🔍 Fetching shared list: ") + id);
        // When getIdToken gives none, an empty token is passed to bearerHeaders; a 401 reply then
        // leads to one anonymous retry below.
        const QString token = (co_await getIdToken()).value_or(QString());
        LoggingService::debug(QStringLiteral("Using existing token for shared list access"));
        LoggingService::debug(QStringLiteral("Making request to Firebase with token length: ") +
                              QString::number(token.size()));
        const QString address = documentAddress(QStringLiteral("shared_lists"), id);
        const HttpResponse response = co_await httpGet(address, bearerHeaders(token, false), kSharedListMaxBytes);
        LoggingService::debug(QStringLiteral("Firebase response status: ") + QString::number(response.status));

        if (response.status == 200)
            co_return _parseSharedListResponse(parseBody(response), id);
        if (response.status == 404) {
            LoggingService::warning(QStringLiteral("Shared list not found with ID: ") + id);
            co_return std::nullopt;
        }
        if (response.status == 401) {
            LoggingService::warning(QStringLiteral("Authentication failed (401), retrying with anonymous auth"));
            // answered marks a definite reply to the retry, 200 or 404. result stays none for 404
            // and for a 200 without fields.
            bool answered = false;
            std::optional<SharedArmyList> result;
            // co_await is not allowed in a catch handler, so the retry runs here in the try body.
            // Its own try catches std::exception-derived errors from sign-in, request or parsing,
            // logs them and leaves answered false.
            try {
                const QString anonymousToken = co_await signInAnonymously();
                LoggingService::debug(QStringLiteral("Retrying with anonymous token length: ") +
                                      QString::number(anonymousToken.size()));
                const HttpResponse retry =
                    co_await httpGet(address, bearerHeaders(anonymousToken, false), kSharedListMaxBytes);
                LoggingService::debug(QStringLiteral("Anonymous auth retry response status: ") +
                                      QString::number(retry.status));
                if (retry.status == 200) {
                    result = _parseSharedListResponse(parseBody(retry), id);
                    if (result)
                        LoggingService::info(QStringLiteral("Successfully fetched shared list with anonymous auth"));
                    answered = true;
                } else if (retry.status == 404) {
                    // Readable now, and missing: that is "not found", not an
                    // authentication issue.
                    LoggingService::warning(QStringLiteral("Shared list not found with ID: ") + id);
                    answered = true;
                } else {
                    LoggingService::error(QStringLiteral("Anonymous auth retry also failed: ") +
                                          QString::number(retry.status));
                }
            } catch (const std::exception& error) {
                LoggingService::error(QStringLiteral("Anonymous authentication retry failed: ") + errorText(error));
            }
            // A retry that ended without a definite reply, through another status or an exception,
            // throws the authentication error. It is thrown outside the inner try so that handler
            // cannot swallow it.
            if (answered)
                co_return result;
            throw AppException(QStringLiteral("Failed to access shared list - authentication issue"));
        }
        // Any status other than 200, 401 or 404 is logged with its body and throws with the status
        // in the message.
        LoggingService::error(QStringLiteral("Failed to fetch shared list. Status: ") +
                              QString::number(response.status) + QStringLiteral(", Response: ") +
                              quotedBody(response.body));
        throw AppException(QStringLiteral("Failed to fetch shared list - HTTP ") + QString::number(response.status));
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error fetching shared list: ") + errorText(error));
        // The error is logged and rethrown unchanged, unlike createSharedList, which wraps it in a
        // new AppException.
        throw;
    }
}
