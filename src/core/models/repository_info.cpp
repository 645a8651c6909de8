/*
 * Converts repository records to and from JSON and derives identifying names from the url.
 * fromJson checks each required field and throws AppException naming the key or the bad date. An
 * absent or null branch keeps the default "main", and toJson always writes the branch back.
 * repositorySegment and repositoryBranchKey both split the url at "/".
 */
#include "models/repository_info.h"

#include "platform/app_exception.h"
#include "utils/date_time_utils.h"

#include <QStringList>

namespace {
QString requiredText(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    // A present key with a number or other non-text value is rejected, not converted.
    if (it == json.end() || !it->is_string())
        throw AppException(QStringLiteral("Repository record without a text \"%1\"").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}
} // namespace

RepositoryInfo RepositoryInfo::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object())
        throw AppException(QStringLiteral("Repository record is not an object"));
    RepositoryInfo info;
    info.url = requiredText(json, "url");
    const QString lastDownloaded = requiredText(json, "lastDownloaded");
    const auto time = DateTimeUtils::parseIso8601(lastDownloaded);
    // The unparsed text goes into the message.
    if (!time)
        throw AppException(QStringLiteral("Invalid date format: ") + lastDownloaded);
    info.lastDownloaded = *time;
    info.lastCommitSha = requiredText(json, "lastCommitSha");
    const auto branch = json.find("branch");
    // Only a text replaces the default "main".
    if (branch != json.end() && !branch->is_null()) {
        if (!branch->is_string())
            throw AppException(QStringLiteral("Repository record with a branch that is not a text"));
        info.branch = QString::fromStdString(branch->get<std::string>());
    }
    return info;
}

nlohmann::ordered_json RepositoryInfo::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["url"] = url.toStdString();
    json["lastDownloaded"] = DateTimeUtils::toIso8601Local(lastDownloaded).toStdString();
    json["lastCommitSha"] = lastCommitSha.toStdString();
    json["branch"] = branch.toStdString();
    return json;
}

QStringList RepositoryInfo::urlParts() const {
    return url.split(QLatin1Char('/'));
}

QString RepositoryInfo::repositorySegment() const {
    const QStringList parts = urlParts();
    return parts.size() >= 5 ? parts.at(4) : QString();
}

QString RepositoryInfo::repositoryBranchKey() const {
    const QStringList parts = urlParts();
    // The key takes the branch field, not the url's "tree" part: "repo" with branch "dev" gives
    // "repo_dev".
    return parts.size() >= 5 ? parts.at(4) + QLatin1Char('_') + branch : QString();
}
