#pragma once

#include "platform/clock.h"

#include <QString>

#include <nlohmann/json.hpp>

// One downloaded repository branch, as kept in repository_info.json.
struct RepositoryInfo {
    // Web address: web base + "/" owner "/" repository, and after a completed
    // download also "/tree/" branch.
    QString url;
    // When the record was written (local time, microsecond precision).
    TimePoint lastDownloaded{};
    // The branch's latest commit id at that time.
    QString lastCommitSha;
    QString branch = QStringLiteral("main");

    // Reads a record; "url", "lastDownloaded" and "lastCommitSha" must be
    // texts (the time readable), "branch" a text, null or absent. Throws
    // AppException otherwise.
    static RepositoryInfo fromJson(const nlohmann::ordered_json& json);
    // Keys in the order url, lastDownloaded, lastCommitSha, branch.
    nlohmann::ordered_json toJson() const;

    // The parts of `url` split at "/": scheme, "", host, owner, repository, ...
    QStringList urlParts() const;
    // The repository segment of the url (its fifth part), empty when the url
    // has fewer than five parts.
    QString repositorySegment() const;
    // Records with the same non-empty key are the same repository branch:
    // the repository segment, "_" and the branch. Empty for short urls.
    QString repositoryBranchKey() const;

    bool operator==(const RepositoryInfo&) const = default;
};
