// The rules-data service: fetching the rules site through the repository
// client's hook, the cache file it writes and the loader every instance uses,
// the text cleaner and the reference records.

#include "fake_github_server.h"
#include "fake_rules_site.h"
#include "file_writer_fakes.h"
#include "models/reference_models.h"
#include "platform/app_settings.h"
#include "rules_script_writer.h"
#include "services/github_service.h"
#include "services/route_arguments.h"
#include "services/stratagem_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

// kOwner and kMainData name the repository whose download triggers the rules hook.
const QString kOwner = QStringLiteral("BSData");
const QString kMainData = QStringLiteral("wh40k-10e");
// A valid object with both lists. The extra "old" key marks it as written by the test, so a byte
// comparison afterwards shows whether a refresh replaced it.
const QByteArray kOldCache = QByteArrayLiteral("{\"stratagem\":[],\"detachment\":[],\"old\":true}");

// Two tiny game files are enough for the repository download to finish, so the tests can watch
// what the hook does after it.
QMap<QString, QByteArray> smallFiles() {
    return {{QStringLiteral("Game.gst"), "<gameSystem id=\"g\" revision=\"1\"/>"},
            {QStringLiteral("Faction A.cat"), "<catalogue id=\"a\" revision=\"1\"/>"}};
}

// Returns an empty array when the file is missing or cannot be opened.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The code-hosting fake and a rules site, with the site's time-out short.
struct RulesBed {
    // The site must listen before its base URL goes into the settings override. The 300 ms request
    // time-out keeps the stall row short and appears in its expected message. Loaded documents are
    // forgotten here and in the destructor because StratagemService instances share them, and a
    // document would otherwise carry over between tests.
    RulesBed() {
        site.listen();
        AppSettings::setOverride(Setting::RulesSiteBase, site.baseUrl());
        AppSettings::setOverride(Setting::RulesSiteRequestTimeoutMs, QStringLiteral("300"));
        site.setDocument(FakeRulesSite::fixtureDocument(QStringLiteral("site_document.json")));
        StratagemService::forgetLoadedDocuments();
    }
    ~RulesBed() { StratagemService::forgetLoadedDocuments(); }
    // The cache file sits under the test bed's data directory; the hook writes it there and the
    // loader reads it from there.
    QString cachePath() const { return bed.data.filePath(QStringLiteral("ordovexdata/processed_data.json")); }
    void writeCache(const QByteArray& bytes) const {
        // Creates the parent folder first, since a fresh data directory does not have it.
        QDir().mkpath(QFileInfo(cachePath()).absolutePath());
        writeTextFile(cachePath(), bytes);
    }
    // The error line of the hook, or "" when it logged none.
    QString hookError() const {
        // Scans the whole log and returns the first line holding the hook's error prefix.
        for (const QString& line : bed.log.lines)
            if (line.contains(QStringLiteral("[GitHubService] Error processing ordovex data: ")))
                return line;
        return QString();
    }

    // Declared before the site, so the test bed is built first and destroyed last.
    GitHubTestBed bed;
    FakeRulesSite site;
};

// Runs one fetchAndProcessData on the given service and hands back its outcome, waiting up to
// 20000 for it to finish.
std::shared_ptr<TaskOutcome<RulesDocument>> fetch(StratagemService& service) {
    auto outcome = startTask(service.fetchAndProcessData());
    waitUntilDone(outcome, 20000);
    return outcome;
}

// Adapts _cleanText to the cleaner callback that Unit::fromJson and Stratagem::fromRow take.
QString cleaner(const std::optional<QString>& text) {
    return StratagemService::_cleanText(text);
}

RulesRow rowOf(const char* json) {
    // Wraps the parsed JSON in its own shared const document, so the row owns what it points into.
    return std::make_shared<const OrderedJson>(OrderedJson::parse(json));
}

} // namespace

class TestStratagemService : public QObject {
    Q_OBJECT
private slots:
    // ---- Where the script is fetched from

    void scriptAddressFollowsThePage_data() {
        // Each row gives the root page's status and body, the one script path the site should then
        // be asked for, and whether the "Ignoring the script address" warning is expected. "$BASE"
        // stands for the site's base URL and is filled in by the test.
        QTest::addColumn<int>("pageStatus");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expectedScriptPath");
        QTest::addColumn<bool>("warned");
        auto page = [](const QString& address) { return QString::fromUtf8(FakeRulesSite::pageReferencing(address)); };
        // The path the service falls back to when the page gives no usable script address.
        const QString fallback = QStringLiteral("/assets/index-25d2d753.js");
        QTest::newRow("leading slash") << 200 << page(QStringLiteral("/assets/index-x.js"))
                                       << QStringLiteral("/assets/index-x.js") << false;
        QTest::newRow("relative") << 200 << page(QStringLiteral("assets/index-x.js"))
                                  << QStringLiteral("/assets/index-x.js") << false;
        // An absolute address on the site's own origin is reduced to its path.
        QTest::newRow("same origin written absolutely")
            << 200 << page(QStringLiteral("$BASE/assets/index-abs.js")) << QStringLiteral("/assets/index-abs.js") << false;
        QTest::newRow("two references: the first wins")
            << 200
            << page(QStringLiteral("/assets/index-first.js")) +
                   QStringLiteral("<script src='/assets/index-second.js'></script>")
            << QStringLiteral("/assets/index-first.js") << false;
        QTest::newRow("no reference") << 200 << QStringLiteral("<html><body>Maintenance</body></html>") << fallback
                                      << false;
        QTest::newRow("root 404") << 404 << page(QStringLiteral("/assets/index-x.js")) << fallback << false;
        // An http address on another host is not followed: the fallback path is requested instead
        // and a warning is logged.
        QTest::newRow("http on another host") << 200 << page(QStringLiteral("http://rules.example.com/assets/index-x.js"))
                                              << fallback << true;
    }
    void scriptAddressFollowsThePage() {
        QFETCH(int, pageStatus);
        QFETCH(QString, page);
        QFETCH(QString, expectedScriptPath);
        QFETCH(bool, warned);
        RulesBed rules;
        // The base URL is only known once RulesBed's site is listening, so it is filled in here
        // and not in the data function.
        page.replace(QStringLiteral("$BASE"), rules.site.baseUrl());
        if (pageStatus == 200)
            rules.site.setPage(page.toUtf8());
        else
            rules.site.failPath(QStringLiteral("/"), FakeRulesSite::statusReply(pageStatus));
        StratagemService service;
        auto outcome = fetch(service);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        // Exactly two requests, the root page and then the script, so no other address was tried.
        QCOMPARE(rules.site.requestPaths, QStringList({QStringLiteral("/"), expectedScriptPath}));
        QCOMPARE(rules.bed.log.mentions(QStringLiteral("Ignoring the script address")), warned);
        const QStringList debug = rules.bed.log.messages(LoggingService::Level::Fine);
        QVERIFY(debug.contains(QStringLiteral("Response Status Code: %1").arg(pageStatus)));
        QVERIFY(debug.contains(QStringLiteral("Stratagem data fetched successfully")));
        // The count of 3 comes from the site_document.json fixture that RulesBed serves.
        QVERIFY(debug.contains(QStringLiteral("Found valid data with 3 stratagems")));
    }

    // After a successful fetch the request record is cleared. The second fetch must return the
    // same document pointer the service holds in _data, without a single request.
    void aHeldDocumentIsAnsweredWithoutARequest() {
        RulesBed rules;
        StratagemService service;
        auto first = fetch(service);
        QVERIFY2(!first->error, qPrintable(first->errorMessage()));
        rules.site.requestPaths.clear();
        auto second = fetch(service);
        QVERIFY(!second->error);
        QCOMPARE(second->value->get(), first->value->get());
        QCOMPARE(service._data.get(), first->value->get());
        QVERIFY(rules.site.requestPaths.isEmpty());
    }

    // ---- Fixture to script to cache file to a new service

    void roundTripKeepsValuesAndFieldOrder() {
        // Runs the hook directly for the main data repository, then reads the written file through
        // a new service, checking that nothing changes on the way from site to cache to memory.
        RulesBed rules;
        const OrderedJson fixture = FakeRulesSite::fixtureDocument(QStringLiteral("site_document.json"));
        QVERIFY(fixture.is_object());
        GitHubService github;
        auto hook = startTask(github._handleSpecialRepository(kMainData));
        QVERIFY(waitUntilDone(hook, 20000));
        QVERIFY2(rules.hookError().isEmpty(), qPrintable(rules.hookError()));
        QVERIFY(rules.bed.log.messages(LoggingService::Level::Info)
                    .contains(QStringLiteral("[GitHubService] ordovex data saved successfully")));
        // Compact, in the site's key order.
        QCOMPARE(readBytes(rules.cachePath()), QByteArray::fromStdString(fixture.dump()));

        StratagemService reader;
        auto loaded = startTask(reader.loadedData());
        QVERIFY(waitUntilDone(loaded));
        const RulesDocument document = *loaded->value;
        QVERIFY(document);
        // The document must also dump to the same text as the fixture, so the cache file and the
        // loaded copy agree on order and values.
        QVERIFY(*document == fixture); // ordered: field order counts
        QCOMPARE(QString::fromStdString(document->dump()), QString::fromStdString(fixture.dump()));
        const OrderedJson& stratagem = document->at("stratagem").at(1);
        // Stratagem 1 holds quotes, backslashes, "${x}", backticks and "!0"; all must come back
        // exactly as written and must not be interpreted.
        QCOMPARE(QString::fromStdString(stratagem.at("name").get<std::string>()), QStringLiteral("Say \"hi\" now"));
        QCOMPARE(QString::fromStdString(stratagem.at("targetRules").get<std::string>()),
                 QStringLiteral("Hits, Lethal: x, and Sustained: 1"));
        QCOMPARE(QString::fromStdString(stratagem.at("effectRules").get<std::string>()),
                 QStringLiteral("Wow!0 and !1 stay as written; ${x} is text; a`b and a\\b too"));
        // The id of stratagem 0 reads as the text "42" through RulesValues::textOr.
        QCOMPARE(RulesValues::textOr(RulesValues::field(document->at("stratagem").at(0), "id")), QStringLiteral("42"));
        QCOMPARE(document->at("detachment").size(), std::size_t(4));
        QVERIFY(rules.bed.log.messages(LoggingService::Level::Info)
                    .contains(QStringLiteral("[StratagemService] Loaded data: 3 stratagems, 4 detachments")));
    }

    // ---- Failures: the download goes on, the old cache stays

    void failedRefreshKeepsTheOldCache_data() {
        // Each row names a fault and the text the hook's error line must end with. For the two
        // file-writer rows the text need only appear somewhere in the line, and the empty text of
        // "write failed" appears in any line.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expectedEnd");
        QTest::newRow("script 404") << "404" << "Failed to process data: Exception: Error fetching data: 404";
        QTest::newRow("no marker") << "no marker" << "Exception: Could not find data_version marker";
        QTest::newRow("brace only right after the digits")
            << "brace after digits" << "Exception: Could not find data object after data_version";
        QTest::newRow("no detachment") << "no detachment"
                                       << "Failed to parse data: Exception: Data does not contain expected structure";
        QTest::newRow("stratagem not a list")
            << "stratagem not a list" << "Failed to parse data: Exception: Data does not contain expected structure";
        QTest::newRow("bad literal") << "bad literal" << ": unexpected name 'alert'";
        // Byte 17 is where \xff sits in that row's script, since "const a={data_ver" takes bytes 0
        // to 16.
        QTest::newRow("non-UTF-8 script") << "non-UTF-8" << "Invalid UTF-8 in the rules script at byte 17";
        // In "<html>\xc3\x28</html>" the six bytes of "<html>" come first; \xc3 at byte 6 is
        // followed by "(", which is not a continuation byte.
        QTest::newRow("non-UTF-8 page") << "non-UTF-8 page" << "Invalid UTF-8 in the root page at byte 6";
        // A stalled reply hits RulesBed's 300 ms request time-out, while a trickling one runs into
        // the whole request's deadline.
        QTest::newRow("stall") << "stall" << "Request timed out after 300 ms: $BASE/assets/index-7f3c9e21.js";
        QTest::newRow("trickle") << "trickle"
                                 << "Request did not complete within its deadline of 1200 ms: "
                                    "$BASE/assets/index-7f3c9e21.js";
        QTest::newRow("oversize") << "oversize"
                                  << "Response is larger than 268435456 bytes: $BASE/assets/index-7f3c9e21.js";
        QTest::newRow("write stopped half-way") << "interrupted write" << "interrupted";
        QTest::newRow("write failed") << "failed write" << "";
    }
    void failedRefreshKeepsTheOldCache() {
        QFETCH(QString, failure);
        QFETCH(QString, expectedEnd);
        RulesBed rules;
        expectedEnd.replace(QStringLiteral("$BASE"), rules.site.baseUrl());
        // The branch and the old cache are set up before any fault, so the final comparison can
        // tell whether the hook replaced the file.
        rules.bed.server.setBranch(kOwner, kMainData, QStringLiteral("main"), smallFiles());
        rules.writeCache(kOldCache);
        const QString script = FakeRulesSite::scriptPath();
        // Replaces only the script's reply with the given body; the root page is still served, so
        // each fault is hit after the script address is found.
        auto serve = [&](const QByteArray& body) { rules.site.failPath(script, FakeRulesSite::bodyReply(body)); };
        std::unique_ptr<FaultyFileWriter> writer;
        if (failure == QLatin1String("404")) {
            rules.site.failPath(script, FakeRulesSite::statusReply(404));
        } else if (failure == QLatin1String("no marker")) {
            serve("const a={db:{stratagem:[],detachment:[]}};");
        } else if (failure == QLatin1String("brace after digits")) {
            serve("const a=[data_version:12{");
        } else if (failure == QLatin1String("no detachment")) {
            serve(RulesScriptWriter::script(OrderedJson{{"stratagem", OrderedJson::array()}}));
        } else if (failure == QLatin1String("stratagem not a list")) {
            serve(RulesScriptWriter::script(OrderedJson{{"stratagem", "x"}, {"detachment", OrderedJson::array()}}));
        } else if (failure == QLatin1String("bad literal")) {
            serve("const a={data_version:1,db:{stratagem:[],detachment:[],v:alert(1)}};");
        } else if (failure == QLatin1String("non-UTF-8")) {
            serve("const a={data_ver\xff\xfe:1,db:{stratagem:[],detachment:[]}};");
        } else if (failure == QLatin1String("non-UTF-8 page")) {
            rules.site.setPage("<html>\xc3\x28</html>");
        } else if (failure == QLatin1String("stall")) {
            rules.site.failPath(script, FakeRulesSite::actionReply(FakeRulesSite::Reply::Action::Stall));
        } else if (failure == QLatin1String("trickle")) {
            rules.site.failPath(script, FakeRulesSite::actionReply(FakeRulesSite::Reply::Action::Trickle));
        } else if (failure == QLatin1String("oversize")) {
            rules.site.failPath(script, FakeRulesSite::actionReply(FakeRulesSite::Reply::Action::Oversize));
        } else if (failure == QLatin1String("interrupted write")) {
            // In the two write rows the site serves its normal document, so fetching and parsing
            // succeed and only saving the cache goes wrong.
            writer = std::make_unique<FaultyFileWriter>();
            writer->interruptNext = 1;
        } else if (failure == QLatin1String("failed write")) {
            writer = std::make_unique<FaultyFileWriter>();
            writer->failPathsContaining = QStringLiteral("processed_data");
        }

        GitHubService github;
        // Downloading the main data repository runs the hook after the game files are stored; the
        // download must succeed whatever the hook ran into.
        auto outcome = startTask(github.downloadAndCacheRepository(kOwner, kMainData, {}, QStringLiteral("main")));
        QVERIFY(waitUntilDone(outcome, 30000));
        // The game data download itself completes.
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QVERIFY(QFileInfo::exists(rules.bed.storePath(QStringLiteral("wh40k-10e_main/Game.gst"))));
        const QString line = rules.hookError();
        QVERIFY2(!line.isEmpty(), qPrintable(rules.bed.logText()));
        // Only faults that occur before writing have the "Failed to process data" wrapper checked.
        if (!writer)
            QVERIFY2(line.contains(QStringLiteral("Exception: Failed to process data: ")), qPrintable(line));
        QVERIFY2(line.endsWith(expectedEnd) || (writer && line.contains(expectedEnd)), qPrintable(line));
        // The old bytes, "old" key included, are still on disk, and no success line was logged.
        QCOMPARE(readBytes(rules.cachePath()), kOldCache);
        QVERIFY(!rules.bed.log.mentions(QStringLiteral("ordovex data saved successfully")));
    }

    void aParseErrorLogsItsPositionAndContext() {
        RulesBed rules;
        // In this one-line script, p below is the zero-based offset of "alert". The log reports it
        // as position p and as column p + 1, and the context line here holds the whole script
        // between dots.
        const QByteArray script = "const a={data_version:1,db:{stratagem:[],detachment:[],v:alert(1)}};";
        rules.site.setScript(script);
        StratagemService service;
        auto outcome = fetch(service);
        QVERIFY(outcome->error);
        // A failed fetch leaves the service without a held document.
        QVERIFY(!service._data);
        const qsizetype p = script.indexOf("alert");
        const QStringList errors = rules.bed.log.messages(LoggingService::Level::Severe);
        QVERIFY(errors.contains(QStringLiteral("[StratagemService] JSON parse error at position %1").arg(p)));
        QVERIFY(errors.contains(QStringLiteral("[StratagemService] Context: ...") + QString::fromUtf8(script) +
                                QStringLiteral("...")));
        QVERIFY(errors.contains(QStringLiteral("Error parsing data: Exception: line 1, column %1: unexpected name 'alert'")
                                    .arg(p + 1)));
        QCOMPARE(outcome->errorMessage().contains(
                     QStringLiteral("Failed to process data: Exception: Failed to parse data: Exception: line 1, column")),
                 true);
    }

    void onlyTheMainDataRepositoryFetches_data() {
        QTest::addColumn<QString>("repository");
        QTest::addColumn<bool>("fetches");
        // A ".git" suffix is accepted; a name that only contains the main name does not trigger a
        // fetch.
        QTest::newRow("wh40k-10e.git") << QStringLiteral("wh40k-10e.git") << true;
        QTest::newRow("wh40k-10e") << QStringLiteral("wh40k-10e") << true;
        QTest::newRow("another repository") << QStringLiteral("horus-heresy") << false;
        QTest::newRow("a name that only contains it") << QStringLiteral("wh40k-10e-extra") << false;
    }
    void onlyTheMainDataRepositoryFetches() {
        QFETCH(QString, repository);
        QFETCH(bool, fetches);
        RulesBed rules;
        // _cleanRepositoryName is used so the fake server holds the branch under the name the
        // download will ask for, whether or not the row carries ".git".
        rules.bed.server.setBranch(kOwner, GitHubService::_cleanRepositoryName(repository), QStringLiteral("main"),
                                   smallFiles());
        GitHubService github;
        auto outcome = startTask(github.downloadAndCacheRepository(kOwner, repository, {}, QStringLiteral("main")));
        QVERIFY(waitUntilDone(outcome, 30000));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        // Whether the site got any request and whether the cache file exists both follow the
        // fetches column.
        QCOMPARE(!rules.site.requestPaths.isEmpty(), fetches);
        QCOMPARE(QFileInfo::exists(rules.cachePath()), fetches);
    }

    // ---- Loading the cache file

    void loader_data() {
        // Each row says whether the cache file exists, its bytes, and a text the error must
        // contain; an empty error text means the load must succeed.
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing file") << false << QByteArray() << "Exception: Stratagems data file not found";
        QTest::newRow("null") << true << QByteArray("null") << "Exception: The rules data is null";
        QTest::newRow("a list") << true << QByteArray("[]") << "Exception: The rules data is not a JSON object";
        QTest::newRow("stratagem not a list") << true << QByteArray("{\"stratagem\":{},\"detachment\":[]}")
                                              << "Exception: \"stratagem\" is not a list";
        QTest::newRow("detachment not a list") << true << QByteArray("{\"stratagem\":[],\"detachment\":7}")
                                               << "Exception: \"detachment\" is not a list";
        // The first 15 bytes are {"stratagem":[" and the \xff that follows is byte 15.
        QTest::newRow("invalid UTF-8") << true << QByteArray("{\"stratagem\":[\"\xff\"]}")
                                       << "Exception: Invalid UTF-8 in the cache file at byte 15";
        QTest::newRow("truncated") << true << QByteArray("{\"stratagem\":[") << "parse error";
        // 100000 nested brackets go far past the 256-level limit. The "table" row repeats this
        // inside the stratagem value, to show depth is checked there as well.
        QTest::newRow("deeply nested list") << true << QByteArray(100000, '[') + QByteArray(100000, ']')
                                            << "Exception: The rules data is nested deeper than 256 levels";
        QTest::newRow("deeply nested table") << true
                                             << QByteArray("{\"stratagem\":") + QByteArray(100000, '[') +
                                                    QByteArray(100000, ']') + QByteArray(",\"detachment\":[]}")
                                             << "Exception: The rules data is nested deeper than 256 levels";
        // 300 "[" characters, an escaped quote and a brace inside a string are text and not
        // nesting, so the file loads with 1 stratagem and 0 detachments.
        QTest::newRow("brackets inside texts do not count")
            << true << QByteArray("{\"stratagem\":[\"") + QByteArray(300, '[') + QByteArray("\\\"{\"],\"detachment\":[]}")
            << QString();
        QTest::newRow("good file") << true << QByteArray("{\"stratagem\":[{\"id\":1},{\"id\":2}],\"detachment\":[{}]}")
                                   << QString();
        // An object with neither list still loads and counts 0 and 0.
        QTest::newRow("tables missing") << true << QByteArray("{}") << QString();
    }
    void loader() {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        RulesBed rules;
        if (present)
            rules.writeCache(content);
        StratagemService service;
        auto outcome = startTask(service._loadCachedData());
        QVERIFY(waitUntilDone(outcome));
        const QStringList errors = rules.bed.log.messages(LoggingService::Level::Severe);
        if (error.isEmpty()) {
            QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
            QVERIFY(service._data);
            // Picks the expected count line from the row's bytes: "{}" (2 bytes) gives 0 and 0,
            // the good file with its {"id" entries gives 2 and 1, and the bracket-text file gives
            // 1 and 0.
            const QString expected =
                content.size() <= 2 ? QStringLiteral("[StratagemService] Loaded data: 0 stratagems, 0 detachments")
                : content.contains("{\"id\"") ? QStringLiteral("[StratagemService] Loaded data: 2 stratagems, 1 detachments")
                                               : QStringLiteral("[StratagemService] Loaded data: 1 stratagems, 0 detachments");
            QVERIFY(rules.bed.log.messages(LoggingService::Level::Info).contains(expected));
            return;
        }
        QVERIFY(outcome->error);
        QVERIFY2(outcome->errorMessage().contains(error), qPrintable(outcome->errorMessage()));
        QVERIFY(!service._data); // kept only when every check passed
        // A missing file logs its full path; any other failure logs an "ERROR parsing JSON" line
        // that holds the row's error text.
        if (!present) {
            QVERIFY(errors.contains(QStringLiteral("[StratagemService] ERROR: Stratagems data file not found at: ") +
                                    rules.cachePath()));
        } else {
            QVERIFY(std::any_of(errors.begin(), errors.end(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("[StratagemService] ERROR parsing JSON: ")) && line.contains(error);
            }));
        }
        // A query gets nothing and tries the file again next time.
        auto query = startTask(service.loadedData());
        QVERIFY(waitUntilDone(query));
        QVERIFY(!query->error);
        QVERIFY(!*query->value);
        rules.writeCache("{\"stratagem\":[],\"detachment\":[]}");
        auto again = startTask(service.loadedData());
        QVERIFY(waitUntilDone(again));
        QVERIFY(*again->value);
    }

    void instancesShareOneDocumentPerFileVersion() {
        RulesBed rules;
        // Two instances loading the same file must share one document pointer, and the first keeps
        // it in _data.
        rules.writeCache("{\"stratagem\":[{\"id\":1}],\"detachment\":[]}");
        StratagemService first;
        StratagemService second;
        const RulesDocument a = awaitTask(first.loadedData());
        const RulesDocument b = awaitTask(second.loadedData());
        QVERIFY(a);
        QCOMPARE(a.get(), b.get());
        QCOMPARE(first._data.get(), a.get()); // handing the document out keeps it

        // The hook writes a new file: new instances read it, loaded ones keep theirs.
        GitHubService github;
        // The hook replaces the file with the site's document of 3 stratagems.
        auto hook = startTask(github._handleSpecialRepository(kMainData));
        QVERIFY(waitUntilDone(hook, 20000));
        QVERIFY2(rules.hookError().isEmpty(), qPrintable(rules.hookError()));
        StratagemService third;
        const RulesDocument c = awaitTask(third.loadedData());
        QVERIFY(c);
        QVERIFY(c.get() != a.get());
        QCOMPARE(c->at("stratagem").size(), std::size_t(3));
        // The first instance still answers with its old one-stratagem document, even though the
        // file on disk has changed.
        const RulesDocument again = awaitTask(first.loadedData());
        QCOMPARE(again.get(), a.get());
        QCOMPARE(a->at("stratagem").size(), std::size_t(1));
    }

    // ---- The text cleaner

    void cleanText_data() {
        // The rows cover escaped line breaks and tabs, "/n", an encoded blank, Markdown asterisks,
        // "\x" escapes and repeated line feeds. A "\x41" escape stays after an ASCII letter, digit
        // or underscore and is removed anywhere else, including at the start and after "é". Three
        // line feeds become two, and blanks and line feeds around the text are trimmed.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("escaped CR LF") << "a\\r\\nb" << "a\nb";
        QTest::newRow("escaped LF") << "a\\nb" << "a\nb";
        // An escaped tab becomes a single blank, not a tab character.
        QTest::newRow("escaped tab") << "a\\tb" << "a b";
        QTest::newRow("slash n") << "a/nb" << "a\nb";
        QTest::newRow("encoded blank") << "a&#x20;b" << "a b";
        QTest::newRow("asterisks") << "**Bold** and *it*" << "Bold and it";
        QTest::newRow("hex escape after a letter stays") << "a\\x41" << "a\\x41";
        QTest::newRow("hex escape after a digit stays") << "1\\x41" << "1\\x41";
        QTest::newRow("hex escape after an underscore stays") << "_\\x41" << "_\\x41";
        QTest::newRow("hex escape after a blank goes") << "a \\x41b" << "a b";
        QTest::newRow("hex escape at the start goes") << "\\x41b" << "b";
        QTest::newRow("hex escape after a non-ASCII letter goes") << "é\\x41" << "é";
        QTest::newRow("three line feeds") << "a\n\n\nb" << "a\n\nb";
        QTest::newRow("trailing line feeds and blanks") << "  a b \n\n" << "a b";
        QTest::newRow("empty") << "" << "";
    }
    void cleanText() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(StratagemService::_cleanText(input), expected);
    }
    void cleanTextOfNothingIsEmpty() {
        QCOMPARE(StratagemService::_cleanText(std::optional<QString>()), QString());
    }

    // ---- Reference records

    void unitFromJson() {
        // Numeric ids and names become text, and a missing id or a null name becomes an empty
        // string. A row that is not an object gives a null pointer and exactly one Severe log
        // line.
        RecordingLog log;
        const UnitPtr noId = Unit::fromJson(rowOf(R"json({"name":"**Captain**"})json"), cleaner);
        QVERIFY(noId);
        QCOMPARE(noId->id, QString());
        QCOMPARE(noId->name, QStringLiteral("Captain"));
        const UnitPtr numbers = Unit::fromJson(rowOf(R"json({"id":42,"name":123})json"), cleaner);
        QCOMPARE(numbers->id, QStringLiteral("42"));
        QCOMPARE(numbers->name, QStringLiteral("123"));
        const UnitPtr noName = Unit::fromJson(rowOf(R"json({"id":"d1","name":null})json"), cleaner);
        QCOMPARE(noName->name, QString());
        QVERIFY(!Unit::fromJson(rowOf("[1]"), cleaner));
        QVERIFY(log.messages(LoggingService::Level::Severe)
                    .filter(QStringLiteral("[Unit] Error creating unit from JSON: "))
                    .size() == 1);
        // A leader-link unit has no row.
        const Unit leader{QStringLiteral("x"), QStringLiteral("X"), nullptr};
        QVERIFY(leader.row().is_object() && leader.row().empty());
    }

    void aUnitKeepsItsRowAliveWithTheDocument() {
        auto document = std::make_shared<const OrderedJson>(
            OrderedJson::parse(R"json({"datasheet":[{"id":"d1","name":"Squad","baseSize":"32mm"}]})json"));
        // The row is built from the document and a pointer into it; after the local pointer is
        // reset, the watch shows the unit still keeps the whole document alive.
        const RulesRow row(document, &document->at("datasheet").at(0));
        const UnitPtr unit = Unit::fromJson(row, cleaner);
        std::weak_ptr<const OrderedJson> watch = document;
        document.reset();
        QVERIFY(!watch.expired());
        QCOMPARE(QString::fromStdString(unit->row().at("baseSize").get<std::string>()), QStringLiteral("32mm"));
        // isKind accepts a QVariant holding a unit and rejects one holding a null UnitPtr.
        QVERIFY(RouteArguments::isKind(QVariant::fromValue(unit), RouteArguments::unit()));
        QVERIFY(!RouteArguments::isKind(QVariant::fromValue(UnitPtr()), RouteArguments::unit()));
    }

    void stratagemCost_data() {
        // Only a pure digit text or a number gives a cost; "-", "2CP", an absent key and null all
        // give 0.
        QTest::addColumn<QString>("row");
        QTest::addColumn<qint64>("cost");
        QTest::newRow("dash") << R"json({"cpCost":"-"})json" << qint64(0);
        QTest::newRow("digits and letters") << R"json({"cpCost":"2CP"})json" << qint64(0);
        QTest::newRow("absent") << "{}" << qint64(0);
        QTest::newRow("null") << R"json({"cpCost":null})json" << qint64(0);
        QTest::newRow("digit text") << R"json({"cpCost":"2"})json" << qint64(2);
        QTest::newRow("number") << R"json({"cpCost":1})json" << qint64(1);
    }
    void stratagemCost() {
        QFETCH(QString, row);
        QFETCH(qint64, cost);
        const Stratagem stratagem = Stratagem::fromRow(OrderedJson::parse(row.toStdString()), cleaner);
        QCOMPARE(qint64(stratagem.cpCost), cost);
    }

    void stratagemFields() {
        // The numeric id becomes "7", the name loses its asterisks, the escaped "\n" becomes a
        // line feed, and the missing targetRules becomes an empty string.
        const Stratagem s = Stratagem::fromRow(
            OrderedJson::parse(R"json({"id":7,"name":"**Fire**","whenRules":"a\\nb","key":"yourturn"})json"), cleaner);
        QCOMPARE(s.id, QStringLiteral("7"));
        QCOMPARE(s.name, QStringLiteral("Fire"));
        QCOMPARE(s.whenRules, QStringLiteral("a\nb"));
        QCOMPARE(s.targetRules, QString());
        QCOMPARE(s.key, QStringLiteral("yourturn"));
    }

    void enhancementPoints_data() {
        QTest::addColumn<QString>("row");
        // A text with a unit word gives no value at all, unlike the stratagem cost, which falls
        // back to 0; an absent optional is mapped to -1 for the comparison.
        QTest::addColumn<qint64>("points"); // -1: none
        QTest::newRow("with a unit word") << R"json({"basePointsCost":"25 pts"})json" << qint64(-1);
        QTest::newRow("digit text") << R"json({"basePointsCost":"20"})json" << qint64(20);
        QTest::newRow("number") << R"json({"basePointsCost":15})json" << qint64(15);
        QTest::newRow("absent") << "{}" << qint64(-1);
    }
    void enhancementPoints() {
        QFETCH(QString, row);
        QFETCH(qint64, points);
        const auto value = Enhancement::basePointsCostOf(OrderedJson::parse(row.toStdString()));
        QCOMPARE(value ? qint64(*value) : qint64(-1), points);
    }
};

QTEST_GUILESS_MAIN(TestStratagemService)
#include "tst_stratagem_service.moc"
