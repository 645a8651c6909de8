#pragma once

#include "models/reference_models.h"
#include "models/unit_details.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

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

    // ---- Reference queries (stratagem_service_queries.cpp). Each loads the
    // cache file on first use and never throws: a failure is logged and gives
    // the empty result. Ids are compared as texts; texts are sorted by UTF-16
    // code unit, ties in table order.

    // Display names ("commonName", else "name") of the faction keywords that
    // have detachments: unique, sorted.
    virtual QCoro::Task<QStringList> getAllFactions();
    // Names of the faction's detachments (exact faction name), Combat Patrol
    // rows left out, sorted; duplicates stay.
    virtual QCoro::Task<QStringList> getDetachmentsByFaction(QString faction);
    // The faction's units (a datasheet belongs to the last faction of its own
    // keyword order), excluded publications left out, once per name ignoring
    // case, sorted by name.
    virtual QCoro::Task<QList<UnitPtr>> getUnitsByFaction(QString faction);
    // The detachment's stratagems in table order.
    virtual QCoro::Task<QList<Stratagem>> getStratagemsByDetachment(QString detachment);
    // The detachment's enhancements, sorted by name.
    virtual QCoro::Task<QList<Enhancement>> getEnhancementsByDetachment(QString detachment);
    // The stratagems of the "Core Rules" detachment.
    virtual QCoro::Task<QList<Stratagem>> getGenericStratagems();

    // The first detachment row whose normalised name equals the normalised
    // name; null when no document is held or the name normalises to nothing.
    // Throws when a row's "name" is neither a text nor absent.
    const OrderedJson* _findDetachmentByName(const std::optional<QString>& name) const;
    // Lower case, parenthesised and comma-separated parts sorted, plural "s"
    // endings, blanks and some punctuation removed.
    static QString _normalizeDetachmentName(const std::optional<QString>& name);

    // ---- Army and detachment rule texts (stratagem_service_rules.cpp).

    // The army rules of a faction keyword (name or commonName, exact).
    virtual QCoro::Task<QList<ArmyRule>> getArmyRulesByFaction(QString faction);
    // The army rules of every faction keyword of a detachment; an "Oath of
    // Moment" that is only "described in full" is taken from "Gladius Task
    // Force" when `firstRun`.
    virtual QCoro::Task<QList<ArmyRule>> getArmyRules(QString detachment, bool firstRun = true);
    // The detachment's rules in table order.
    virtual QCoro::Task<QList<DetachmentRule>> getDetachmentRules(QString detachment);

    // The name of the catalogue the application holds now (none without
    // one); throws when it cannot be known. A service without a provider of
    // its own asks the default one, which the application controller installs
    // while it is registered (so it throws when none is registered).
    using CatalogueNameProvider = std::function<std::optional<QString>()>;
    void setCatalogueNameProvider(CatalogueNameProvider provider) { m_catalogueName = std::move(provider); }
    static void setDefaultCatalogueNameProvider(CatalogueNameProvider provider);

    // ---- Unit details (stratagem_service_units.cpp).

    // The unit-details map of one datasheet: its rows and the rule tables
    // held, the rest built afresh; the leader and attachment relationships
    // read from the Leader rules. Empty (logged) for an unknown id or on any
    // failure; never partial.
    virtual QCoro::Task<UnitDetails> getUnitDetails(QString datasheetId);

    // ---- Rule text builder (stratagem_service_rules.cpp).

    // The army rule's components of the five kinds, sorted by "displayOrder".
    static std::vector<const OrderedJson*> _getRuleComponents(const OrderedJson& components,
                                                              const QString& armyRuleId);
    // The components of one owner ("armyRuleId", "detachmentRuleId" or
    // "enhancementRuleId" equal to one of `ids`), sorted; trigger-and-effect
    // boxes only when `withTriggerBoxes`.
    static std::vector<const OrderedJson*> selectRuleComponents(const OrderedJson& components,
                                                                const char* ownerField, const QSet<QString>& ids,
                                                                bool withTriggerBoxes);
    // The marked-up text of selected, sorted components.
    static QString _buildDescriptionFromComponents(const std::vector<const OrderedJson*>& components);

    // The seven phrases that drop an army rule whose text holds one.
    static const QStringList& excludedArmyRulePhrases();

protected:
    // `_data`, loading the cache file when it is not held; throws on failure.
    QCoro::Task<RulesDocument> requireData();
    // The provider's name, else the default provider's (see above).
    std::optional<QString> currentCatalogueName() const;

private:
    QCoro::Task<RulesDocument> fetchDocument();
    // The document step of the two detachment rule queries: none (after the
    // warning) when no cache file exists; throws on any other failure.
    QCoro::Task<RulesDocument> ruleData(QString missingWarning);
    QCoro::Task<std::optional<ArmyRule>> armyRuleFor(RulesDocument document, QString ruleId, bool firstRun);

    CatalogueNameProvider m_catalogueName;
};
