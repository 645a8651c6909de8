/*
 * Gives tests an AppController over a temporary data folder, with helpers that write and read
 * roster files in its army_lists folder and read back the controller's listing. Free functions
 * build a fixed sample roster, variants of its XML text for the listing's parser, and fixed times.
 * loadRealSpaceMarines links real game data and loads it into the same controller.
 */
#include "roster_library_support.h"

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/service_registry.h"

#include <QDir>
#include <QFile>

RosterLibraryFixture::RosterLibraryFixture() : controller(std::make_shared<AppController>()) {}

RosterLibraryFixture::~RosterLibraryFixture() = default;

RecordingListSyncService& RosterLibraryFixture::attachSync() {
    // Each call replaces the previous service. It is put both in the registry and on the
    // controller, so either way of reaching it finds this one.
    sync = std::make_shared<RecordingListSyncService>();
    ServiceRegistry::instance().put<ListSyncService>(sync);
    controller->setListSyncService(sync);
    return *sync;
}

QString RosterLibraryFixture::rosterDir() const {
    const QString dir = data.filePath(QStringLiteral("army_lists"));
    // Made on every call, so writers need not create the folder first.
    QDir().mkpath(dir);
    return dir;
}

QString RosterLibraryFixture::rosterPath(const QString& id) const {
    return rosterDir() + QLatin1Char('/') + id + QStringLiteral(".xml");
}

void RosterLibraryFixture::writeRoster(const ArmyList& armyList, const QString& fileName) const {
    // The default name matches rosterPath(armyList.id), so readRoster(id) reads back what this
    // wrote.
    writeRosterFile(fileName.isEmpty() ? armyList.id + QStringLiteral(".xml") : fileName,
                    ArmyListParser::generateXml(armyList).toUtf8());
}

void RosterLibraryFixture::writeRosterFile(const QString& fileName, const QByteArray& content) const {
    writeTextFile(rosterDir() + QLatin1Char('/') + fileName, content);
}

ArmyList RosterLibraryFixture::readRoster(const QString& id) const {
    return ArmyListParser::parseArmyList(readTextFile(rosterPath(id)));
}

QStringList RosterLibraryFixture::listedIds() const {
    QStringList ids;
    // Kept in the controller's metadata order; nothing is sorted here.
    for (const ArmyListMetadata& entry : controller->armyListMetadata())
        ids.append(entry.id);
    return ids;
}

ArmyList sampleRoster(const QString& id, const QString& name, const QString& gameSystemName,
                      bool withExtras) {
    auto force = std::make_shared<Force>(QStringLiteral("fe1"), QStringLiteral("Army Roster"), QString(),
                                         QStringLiteral("Example Faction"), QString());
    // Selection ids are derived from the roster id: "r1" gives "r1-u1" and the child "r1-u1-c", so
    // several sample rosters keep distinct selection ids.
    auto unit = std::make_unique<Selection>(id + QStringLiteral("-u1"), QStringLiteral("Scout Squad"),
                                            QStringLiteral("::e1"), 1);
    unit->type = QStringLiteral("unit");
    unit->costs = SharedList<Cost>{std::make_shared<const Cost>(Cost{"pts", "51b2-306e-1021-d207", "40"})};
    auto child = std::make_unique<Selection>(id + QStringLiteral("-u1-c"), QStringLiteral("Scout"),
                                             QStringLiteral("::e1::e2"), 5);
    child->costs = SharedList<Cost>{std::make_shared<const Cost>(Cost{"pts", "51b2-306e-1021-d207", "10"})};
    unit->appendSelection(std::move(child));
    force->appendSelection(std::move(unit));
    ArmyList armyList(id, name, QStringLiteral("sys-352e-adc2-7639-d6a9"), {force});
    armyList.gameSystemName = gameSystemName;
    armyList.catalogue = QStringLiteral("Example Faction");
    armyList.points = 1; // the stored figure, deliberately not the total
    if (withExtras) {
        armyList.setNamedNote(QStringLiteral("Plan"), QStringLiteral("Hold the centre"));
        armyList.setCounter(QStringLiteral("Command Points"), 3);
        armyList.costLimits.append(
            CostLimit{QStringLiteral("cl1"), QStringLiteral("pts"), QStringLiteral("2000")});
    }
    return armyList;
}

QByteArray rosterShape(const QString& shape, const QString& id, const QString& name) {
    QByteArray xml = ArmyListParser::generateXmlUtf8(sampleRoster(id, name));
    // One past the first newline; with no newline, indexOf gives -1 and the insertion point
    // becomes 0.
    const qsizetype afterDeclaration = xml.indexOf('\n') + 1;
    if (shape == QLatin1String("self-closing")) {
        // Finds the '>' ending the roster start tag; keeping only what precedes it and adding "/>"
        // drops the whole body.
        const qsizetype startEnd = xml.indexOf('>', xml.indexOf("<roster"));
        return xml.left(startEnd) + "/>";
    }
    if (shape == QLatin1String("comment"))
        return xml.insert(afterDeclaration, "<!-- an older copy ended here: </roster> -->\n");
    if (shape == QLatin1String("cdata")) {
        const qsizetype startEnd = xml.indexOf('>', xml.indexOf("<roster"));
        // Placed right after the start tag, so the CDATA comes before the roster's own content and
        // its real end.
        return xml.insert(startEnd + 1, "<![CDATA[</roster>]]>");
    }
    if (shape == QLatin1String("other root"))
        return xml.replace("<roster ", "<list ").replace("</roster>", "</list>");
    if (shape == QLatin1String("malformed"))
        return xml.left(xml.size() - 20);
    // Any other shape name, "plain" included, returns the writer's text unchanged.
    return xml;
}

QDateTime utcTime(int hour, int minute) {
    return QDateTime(QDate(2025, 3, 7), QTime(hour, minute), Qt::UTC);
}

TimePoint toTimePoint(const QDateTime& time) {
    // QDateTime gives whole milliseconds, which convert exactly to microseconds; 1500 ms becomes
    // 1,500,000 µs.
    return TimePoint(std::chrono::duration_cast<Microseconds>(Milliseconds(time.toMSecsSinceEpoch())));
}

bool RosterLibraryFixture::loadRealSpaceMarines(const QString& source) {
    // Returns before anything is loaded into the controller.
    if (!data.linkGameSystem(source, QStringLiteral("wh40k-10e_main")))
        return false;
    // Lives until the function returns, covering both loads.
    RecordingConsole quiet;
    awaitTask(controller->loadGameSystem(QStringLiteral("wh40k-10e_main")));
    // The catalogue is loaded after its game system, under the same linked name.
    awaitTask(controller->loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Space Marines")));
    return true;
}
