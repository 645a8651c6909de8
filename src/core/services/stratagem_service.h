#pragma once

#include "models/reference_models.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The rules-data service of the rules reference. It fetches the outside rules
// site's data and converts it into the rules-data document (the repository
// client stores that as the cache file), and it loads the cache file for the
// queries of its own instance. Every user makes its own instance; `_data` is
// loaded on the first query and kept for the instance's life.
//
// Instances that load the same version of the cache file (path, size and
// modification time) share one parsed document; the repository client drops
// the shared one after it writes a new file (`forgetLoadedDocuments`).
class StratagemService {
public:
    StratagemService() = default;
    virtual ~StratagemService() = default;
    StratagemService(const StratagemService&) = delete;
    StratagemService& operator=(const StratagemService&) = delete;

    // The rules-data document, or null until fetched or loaded.
    RulesDocument _data;

    // Fetches the root page and the main script of the rules site
    // (`Setting::RulesSiteBase`), reads the script's object literal into the
    // document, checks it, keeps it in `_data` and returns it. Answers `_data`
    // without a request when it is held. Throws AppException
    // ("Failed to process data: ...") on any failure, leaving `_data` as it was.
    virtual QCoro::Task<RulesDocument> fetchAndProcessData();

    // Fills `_data` from the cache file, or throws (the file missing, not
    // UTF-8, not JSON, not an object, a table count that is not a list).
    QCoro::Task<> _loadCachedData();

    // The document for a query: `_data`, loading the cache file when it is
    // not held yet. Never throws: a failed load is logged and gives null, and
    // the next query tries the file again.
    QCoro::Task<RulesDocument> loadedData();

    // The cleaner of the site's names and texts; an absent text gives "".
    static QString _cleanText(const std::optional<QString>& text);
    static QString _cleanText(const QString& text) { return _cleanText(std::optional<QString>(text)); }

    // `<application-data>/ordovexdata/processed_data.json`.
    static QCoro::Task<QString> cacheFilePath();
    // The bytes the cache file holds for a document: compact JSON in UTF-8,
    // in the document's key order.
    static QByteArray encodeDocument(const OrderedJson& document);
    // Drops the documents shared between instances (after a new cache file
    // was written); instances that hold one keep it.
    static void forgetLoadedDocuments();

    // The answer size cap of the site's requests: 256 MiB.
    static constexpr qint64 kMaxResponseBytes = 256LL * 1024 * 1024;

private:
    QCoro::Task<RulesDocument> fetchDocument();
};
