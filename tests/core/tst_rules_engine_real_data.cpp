// The rules engine over the real community game data: every faction
// catalogue with its game system and libraries, loaded as the application
// loads them. Skipped when the data is absent.

#include "controllers/rules_engine.h"
#include "services/catalogue_service.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <pugixml.hpp>

namespace {

const QString kSystemId = QStringLiteral("wh40k-10e_main");

template <typename T> T await(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome, 60000))
        throw AppException(QStringLiteral("task did not finish"));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

// Resolves every entry link found below the index's entries and groups (and
// the links nested in links), counting those whose target is missing.
class LinkSweep {
public:
    explicit LinkSweep(const RulesEngine& engine) : m_engine(engine) {}

    void entry(const SelectionEntry& entry) {
        links(entry.entryLinks);
        for (const auto& group : entry.selectionEntryGroups)
            this->group(*group);
    }
    void group(const SelectionEntryGroup& group) {
        links(group.entryLinks);
        for (const auto& child : group.selectionEntryGroups)
            this->group(*child);
    }

    int resolved = 0;
    QStringList missing;

private:
    void links(const SharedList<EntryLink>& links) {
        for (const auto& link : links) {
            if (!m_seen.contains(link.get())) {
                m_seen.insert(link.get());
                ++resolved;
                if (!m_engine.getSelectionEntryFromEntryLink(*link, {.allowGroups = true}).found())
                    missing << link->name + QStringLiteral(" -> ") + link->targetId;
            }
            this->links(link->entryLinks);
        }
    }

    const RulesEngine& m_engine;
    QSet<const EntryLink*> m_seen;
};

} // namespace

class TestRulesEngineRealData : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_data;
    QString m_source;
    QStringList m_factions;

private slots:
    void initTestCase() {
        m_source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(m_source).exists())
            QSKIP("The real game data is not available");
        m_data = std::make_unique<TempDataDir>();
        QDir().mkpath(m_data->filePath(QStringLiteral("BSData")));
        QVERIFY(QFile::link(m_source, m_data->filePath(QStringLiteral("BSData/") + kSystemId)));
        for (const QString& file :
             QDir(m_source).entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name)) {
            pugi::xml_document document;
            QVERIFY(document.load_file(QFile::encodeName(m_source + QLatin1Char('/') + file).constData()));
            if (qstrcmp(document.document_element().attribute("library").value(), "true") != 0)
                m_factions << file.chopped(4);
        }
        QCOMPARE(m_factions.size(), 36);
    }
    void cleanupTestCase() { m_data.reset(); }

    // Every faction catalogue builds its index, and every entry link of the
    // data reaches its target (the data has no dangling link).
    void everyCatalogueIndexesWithoutMissingTargets() {
        RecordingConsole quiet;
        CatalogueService service;
        RulesContext context;
        context.currentGameSystem = await(service.loadGameSystem(kSystemId));
        for (const QString& name : std::as_const(m_factions)) {
            context.currentCatalogue = await(service.loadCatalogue(kSystemId, name));
            context.libraryCatalogues = service.libraries();
            RulesEngine engine(context);
            engine.populateSharedSelectionEntries();
            const SharedEntryIndex& index = context.index;
            QVERIFY2(!index.selectionEntriesFromLinks.isEmpty(), qPrintable(name));
            QVERIFY2(!index.findSelectionEntry(QString()), qPrintable(name + ": a root link has no target"));

            LinkSweep sweep(engine);
            for (const auto& entry : index.sharedSelectionEntries)
                sweep.entry(*entry);
            for (const auto& group : index.sharedSelectionEntryGroups)
                sweep.group(*group);
            QVERIFY2(sweep.resolved > 100, qPrintable(name));
            QVERIFY2(sweep.missing.isEmpty(),
                     qPrintable(name + ": " + sweep.missing.join(QStringLiteral(", "))));
        }
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineRealData)
#include "tst_rules_engine_real_data.moc"
