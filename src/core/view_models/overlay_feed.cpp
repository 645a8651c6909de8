/*
 * Builds the snapshots the overlay service draws: for the player's and the opponent's rosters, a
 * list of unit cards with their names, profiles, used weapons and abilities, ability chips and
 * keywords, plus the expanded stratagems and rules of the side in view. initializeOverlayService
 * registers buildOverlayState as the service's state provider, then starts one-shot pushes at 100,
 * 500 and 1000 ms and a push every 2000 ms. Each push goes through updateOverlay, which rebuilds
 * the whole state from the source given at construction and hands it to the service. dispose stops
 * every timer and unregisters the provider, and the destructor calls it, so shutdown needs no call
 * order from outside.
 */
#include "view_models/overlay_feed.h"

#include "controllers/app_controller.h"
#include "models/profile_grouping.h"
#include "platform/app_exception.h"
#include "platform/service_registry.h"
#include "platform/stack_trace.h"
#include "services/cost_service.h"
#include "services/logging_service.h"
#include "services/overlay_service.h"
#include "services/route_arguments.h"
#include "services/secure_storage_service.h"

#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <functional>

namespace {

// The delays of the one-shot pushes after initialization; each gets its own timer, so the order of
// the schedulePush calls does not change when they run.
constexpr Milliseconds kFirstPush{100};
constexpr Milliseconds kSecondPush{500};
constexpr Milliseconds kThirdPush{1000};
// The period of the repeating push that keeps the overlay current after the first three.
constexpr Milliseconds kPushPeriod{2000};

// The ability profiles of the used-ability lines and the chips.
bool isAbilityProfile(const Profile& profile) {
    // Broader than isAbilityLineProfile: a type name containing "rule" in any case also counts, so
    // a "Unit Rules" profile can feed chips and once-per-battle names.
    return profile.typeName == QLatin1String("Abilities") ||
           profile.typeName.contains(QLatin1String("ability"), Qt::CaseInsensitive) ||
           profile.typeName.contains(QLatin1String("rule"), Qt::CaseInsensitive);
}

// The ability profiles whose uses the other-profile lines show.
bool isAbilityLineProfile(const Profile& profile) {
    // No "rule" match here, so a "Unit Rules" profile on an open card never gets a "(used)"
    // suffix.
    return profile.typeName == QLatin1String("Abilities") ||
           profile.typeName.contains(QLatin1String("ability"), Qt::CaseInsensitive);
}

// The two ways a blank characteristic value is written in profiles; both are skipped when keywords
// are split.
bool blankOrDash(const QString& value) {
    return value.isEmpty() || value == QLatin1String("-");
}

// Keeps the profile's characteristic order and skips null entries; unit and other profiles pass
// false to drop "Keywords", while weapon profiles keep it so their keywords can be read back for
// chip filtering.
QList<OverlayCharacteristic> characteristicsOf(const Profile& profile, bool withKeywords) {
    QList<OverlayCharacteristic> list;
    for (const auto& characteristic : profile.characteristics) {
        if (!characteristic || (!withKeywords && characteristic->name == QLatin1String("Keywords")))
            continue;
        list.append(OverlayCharacteristic{characteristic->name, characteristic->value});
    }
    return list;
}

// Appends a value once, keeping the order of first appearance.
struct OrderedSet {
    // The output, in order of first appearance.
    QStringList values;
    // Membership test, so each add costs a hash look-up rather than a scan of the list.
    QSet<QString> seen;
    void add(const QString& value) {
        if (!seen.contains(value)) {
            seen.insert(value);
            values.append(value);
        }
    }
};

// An empty rule text becomes an absent field rather than an empty one in the stratagem.
std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Tries the route argument as a roster first, then as a map carrying it under "armyList"; null
// when neither yields one.
std::shared_ptr<ArmyList> rosterFromRoute(const QVariant& argument) {
    if (auto roster = rosterFromArgument(argument))
        return roster;
    if (argument.metaType() == QMetaType::fromType<QVariantMap>())
        return rosterFromArgument(argument.toMap().value(QStringLiteral("armyList")));
    return nullptr;
}

} // namespace

// Every later build reads lists, expanded-id maps and use counts from this source.
OverlayFeed::OverlayFeed(const OverlayFeedSource& source, QObject* parent) : QObject(parent), m_source(source) {}

// Stops the timers and unregisters the state provider before the object goes, so no callback
// capturing this can run on a destroyed feed.
OverlayFeed::~OverlayFeed() {
    dispose();
}

namespace {

// Counts back over trailing white space; 0 for empty or all-space text.
qsizetype rightTrimmedLength(QStringView text) {
    qsizetype length = text.size();
    while (length > 0 && text[length - 1].isSpace())
        --length;
    return length;
}

// The text without a trailing "(...)" whose inside `accept` takes (and the
// white space before it); unchanged otherwise.
template <typename Accept>
QStringView dropTrailingParenthesis(QStringView text, Accept accept) {
    // Example: "Foo (1 used)" ends in ')', the last '(' is at 4, the inside is "1 used"; if
    // accepted, the result is "Foo" with the space before the parenthesis dropped.
    text = text.left(rightTrimmedLength(text));
    if (!text.endsWith(QLatin1Char(')')))
        return text;
    // The last '(' is taken, so for "X (a (b))" the inside is "b)", which the
    // no-nested-parenthesis test rejects.
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return text;
    // The text between that '(' and the final ')'; for "()" it is empty.
    const QStringView inside = text.mid(open + 1, text.size() - open - 2);
    if (!accept(inside))
        return text;
    return text.left(rightTrimmedLength(text.left(open)));
}

// Accepts one or more digits, at least one white space, then exactly "used" (case-sensitive): "3
// used" passes, "3used", "used" and "3 Used" do not.
bool isCountedUse(QStringView inside) {
    qsizetype i = 0;
    while (i < inside.size() && inside[i].isDigit())
        ++i;
    if (i == 0 || i >= inside.size() || !inside[i].isSpace())
        return false;
    while (i < inside.size() && inside[i].isSpace())
        ++i;
    return inside.mid(i) == QLatin1String("used");
}

// Skips "<word>" (any case) at `at`; the position after it, or -1.
qsizetype skipWord(QStringView text, qsizetype at, QLatin1String word) {
    // A case-insensitive prefix test at `at`; returns the index after the word, or -1 when the
    // text there does not start with it.
    return text.mid(at).startsWith(word, Qt::CaseInsensitive) ? at + word.size() : -1;
}

// The first non-space index at or after `at`; the text size when only spaces remain.
qsizetype skipSpaces(QStringView text, qsizetype at) {
    while (at < text.size() && text[at].isSpace())
        ++at;
    return at;
}

} // namespace

// The drops run in a fixed order, each at most once: "(used)", then "(N used)", then any trailing
// parenthesis without nested ones; so "Name (Aura) (used)" loses both. Example: "Unit: Scout (2
// used)" becomes "Unit: Scout", then the prefix goes and "Scout" is returned.
QString OverlayFeed::extractBaseAbilityName(const QString& name) {
    QStringView base(name);
    base = dropTrailingParenthesis(base, [](QStringView inside) { return inside == QLatin1String("used"); });
    base = dropTrailingParenthesis(base, isCountedUse);
    base = dropTrailingParenthesis(base, [](QStringView inside) {
        return !inside.contains(QLatin1Char('(')) && !inside.contains(QLatin1Char(')'));
    });
    base = base.trimmed();
    // A leading "Leader:", "Unit:" or "Attached Unit:" (any case).
    qsizetype after = skipWord(base, 0, QLatin1String("leader"));
    if (after < 0)
        after = skipWord(base, 0, QLatin1String("unit"));
    if (after < 0) {
        const qsizetype attached = skipWord(base, 0, QLatin1String("attached"));
        if (attached > 0) {
            const qsizetype unitAt = skipSpaces(base, attached);
            // At least one space must separate "attached" from "unit" for the three-word prefix to
            // match.
            if (unitAt > attached)
                after = skipWord(base, unitAt, QLatin1String("unit"));
        }
    }
    if (after > 0) {
        const qsizetype colon = skipSpaces(base, after);
        if (colon < base.size() && base[colon] == QLatin1Char(':'))
            base = base.mid(colon + 1);
    }
    return base.trimmed().toString();
}

// Right-trims, drops a trailing run of digits, then trims: "Hits 3" becomes "Hits", while "4+"
// stays unchanged because its last character is not a digit.
QString OverlayFeed::normalizeKeywordForMatching(const QString& keyword) {
    QStringView text(keyword);
    text = text.left(rightTrimmedLength(text));
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isDigit())
        --end;
    if (end < text.size())
        text = text.left(end);
    return text.trimmed().toString();
}

// ----- Life cycle -------------------------------------------------------------

QCoro::Task<> OverlayFeed::initializeOverlayService() {
    // The co_await below can outlive this object; self turns null if it is destroyed, and
    // m_disposed shows that dispose ran meanwhile.
    QPointer<OverlayFeed> self(this);
    try {
        // Without the storage service the AppException lands in the catch below and is logged as a
        // warning; nothing is registered.
        SecureStorageService* storage = ServiceRegistry::instance().tryFind<SecureStorageService>();
        if (!storage)
            throw AppException(QStringLiteral("SecureStorageService not found. You need to register it first."));
        const nlohmann::ordered_json enabled = co_await storage->getDeviceSetting(QString(OverlayService::kEnabledKey));
        if (!self || m_disposed)
            co_return;
        // Only a JSON boolean true enables the overlay; a missing, null or non-boolean setting
        // leaves it off.
        if (!(enabled.is_boolean() && enabled.get<bool>())) {
            LoggingService::debug(QStringLiteral("Overlay: Disabled in settings, skipping initialization"));
            co_return;
        }
        ServiceRegistry& registry = ServiceRegistry::instance();
        OverlayService* service = registry.tryFind<OverlayService>();
        // When none is registered yet, a new OverlayService is created and put into the registry,
        // so later look-ups find this instance.
        if (!service)
            service = &registry.put<OverlayService>(std::make_shared<OverlayService>(), true);
        // Kept even when the service is not running; with no provider token, dispose then has
        // nothing to unregister.
        m_service = service;
        if (!service->isRunning()) {
            LoggingService::debug(QStringLiteral("Overlay: Service not running, skipping state registration"));
            co_return;
        }
        // The service calls back into buildOverlayState through this provider; the token is what
        // dispose hands back to clear it, and 0 means none is registered.
        m_providerToken = service->setStateProvider([this] { return buildOverlayState(); });
        // Early pushes at short delays so the overlay fills soon after start, before the periodic
        // timer's first tick.
        schedulePush(kFirstPush);
        schedulePush(kThirdPush);
        schedulePush(kSecondPush);
        // The repeating timer is not checked against m_disposed in its slot; dispose stops it
        // instead.
        m_overlayUpdateTimer = Clock::instance().createTimer(this);
        m_overlayUpdateTimer->setSingleShot(false);
        connect(m_overlayUpdateTimer.get(), &Timer::timeout, this, [this] {
            if (serviceRunning())
                updateOverlay();
        });
        m_overlayUpdateTimer->start(kPushPeriod);
    } catch (const std::exception& error) {
        LoggingService::warning(QStringLiteral("Could not initialize overlay service: ") + errorText(error));
    }
}

// Each one-shot timer is kept in m_delayedPushes for the feed's life, so it survives this call and
// dispose can stop it; the slot also checks m_disposed and the service before pushing.
void OverlayFeed::schedulePush(Milliseconds delay) {
    std::unique_ptr<Timer> timer = Clock::instance().createTimer(this);
    connect(timer.get(), &Timer::timeout, this, [this] {
        if (!m_disposed && serviceRunning())
            updateOverlay();
    });
    timer->start(delay);
    m_delayedPushes.push_back(std::move(timer));
}

bool OverlayFeed::serviceRunning() const {
    // False until initialization has found or created a service, and whenever that service reports
    // it is not running.
    return m_service && m_service->isRunning();
}

// The flag is set first so a callback that still arrives does nothing; resetting the token keeps a
// second dispose, such as the destructor's after an explicit call, from clearing the provider
// twice.
void OverlayFeed::dispose() {
    m_disposed = true;
    if (m_overlayUpdateTimer)
        m_overlayUpdateTimer->stop();
    for (const auto& timer : m_delayedPushes)
        timer->stop();
    if (m_service && m_providerToken != 0)
        m_service->clearStateProvider(m_providerToken);
    m_providerToken = 0;
}

// Rebuilds the state, logs when the player's or opponent's list changes relative to the last push,
// then hands the state to the service and emits overlayPushed.
void OverlayFeed::updateOverlay() {
    if (!serviceRunning())
        return;
    try {
        OverlayState state = buildOverlayState();
        const std::optional<QString> playerId =
            state.playerList && m_source.displayedPlayerList ? std::optional<QString>(m_source.displayedPlayerList->id)
                                                             : std::nullopt;
        const std::optional<QString> opponentId =
            state.opponentList && m_source.opponentList ? std::optional<QString>(m_source.opponentList->id)
                                                        : std::nullopt;
        // Logs only on change: a new id logs the list's name ("Unknown" when unnamed), a change to
        // none logs "cleared", none to none logs nothing.
        if (playerId != m_lastOverlayPlayerListId) {
            if (playerId)
                LoggingService::info(QStringLiteral("Overlay: Player list loaded/changed: ") +
                                     (m_source.displayedPlayerList->name.isEmpty() ? QStringLiteral("Unknown")
                                                                                   : m_source.displayedPlayerList->name));
            else if (m_lastOverlayPlayerListId)
                LoggingService::info(QStringLiteral("Overlay: Player list cleared"));
            m_lastOverlayPlayerListId = playerId;
        }
        if (opponentId != m_lastOverlayOpponentListId) {
            if (opponentId)
                LoggingService::info(QStringLiteral("Overlay: Opponent list loaded/changed: ") +
                                     (m_source.opponentList->name.isEmpty() ? QStringLiteral("Unknown")
                                                                            : m_source.opponentList->name));
            else if (m_lastOverlayOpponentListId)
                LoggingService::info(QStringLiteral("Overlay: Opponent list cleared"));
            m_lastOverlayOpponentListId = opponentId;
        }
        // The ids were read above, so the state can be moved into the service here.
        m_service->setCurrentState(std::move(state));
        emit overlayPushed();
    } catch (const std::exception& error) {
        // On any exception nothing is pushed and overlayPushed is not emitted; the error and a
        // stack trace are logged.
        LoggingService::error(QStringLiteral("Error updating overlay: ") + errorText(error));
        LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
    }
}

// ----- Snapshots ------------------------------------------------------------

OverlayState OverlayFeed::buildOverlayState() const {
    OverlayState state;
    try {
        std::shared_ptr<ArmyList> player = m_source.playerList;
        // The player roster falls back in order: playerList, then displayedPlayerList (only when
        // not viewing the opponent), then the controller's current roster, then the route
        // argument; at every step a roster with an empty id counts as missing.
        if ((!player || player->id.isEmpty()) && !m_source.isViewingOpponent)
            player = m_source.displayedPlayerList;
        if (!player || player->id.isEmpty()) {
            if (const auto current = controllerCurrentRoster())
                player = rosterFromArgument(current->roster);
        }
        if (!player || player->id.isEmpty())
            player = rosterFromRoute(m_source.routeArgument);

        if (player && !player->id.isEmpty()) {
            // A failure in the player's list is caught here so the opponent's list is still built;
            // a failure in the opponent's goes to the outer catch, which returns an empty state
            // and drops the player's too.
            try {
                state.playerList = buildOverlayListData(*player, player->detachment(), true);
            } catch (const std::exception& error) {
                LoggingService::error(QStringLiteral("Error building player list overlay data: ") + errorText(error));
                state.playerList.reset();
            }
        }

        const std::shared_ptr<ArmyList>& opponent = m_source.opponentList;
        if (opponent && !opponent->id.isEmpty()) {
            // A roster without forces carries no detachment of its own, so the one held in the
            // source is used.
            const std::optional<QString> detachment =
                opponent->forces().isEmpty() ? m_source.opponentDetachment : opponent->detachment();
            state.opponentList = buildOverlayListData(*opponent, detachment, false);
        }
        return state;
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error building overlay state: ") + errorText(error));
        return OverlayState();
    }
}

// Looks for a top-level selection with the unit's id in any force and returns the position of its
// first primary category in the system category list; 9999 when the selection, its categories, a
// primary category or a matching system entry is missing, so such units sort last.
int OverlayFeed::categoryRank(const OverlayUnit& unit, const ArmyList& roster) const {
    const SharedList<CategoryEntry>& fixed = AppController::systemCategories();
    for (const auto& force : roster.forces()) {
        for (const auto& selection : force->selections()) {
            if (selection->id != unit.id)
                continue;
            if (!selection->categories)
                return 9999;
            for (const Category& category : *selection->categories) {
                if (!category.primary)
                    continue;
                for (qsizetype i = 0; i < fixed.size(); ++i) {
                    if (fixed[i]->id == category.entryId)
                        return int(i);
                }
                return 9999;
            }
            return 9999;
        }
    }
    return 9999;
}

OverlayListData OverlayFeed::buildOverlayListData(const ArmyList& roster, const std::optional<QString>& detachment,
                                                  bool playerSide) const {
    OverlayListData data;
    data.name = roster.name;
    data.detachmentName = detachment;
    for (const auto& force : roster.forces()) {
        for (const auto& selection : force->selections())
            processSelectionForOverlay(*selection, data.units, data.killedUnits, roster);
    }

    // One rank look-up per unit, then a stable sort of positions; the units
    // are moved, not copied.
    auto sortUnits = [this, &roster](QList<OverlayUnit>& units) {
        // Each unit's rank is computed once before sorting rather than in every comparison.
        struct Keyed {
            int rank;
            bool merged;
            qsizetype index;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(size_t(units.size()));
        for (qsizetype i = 0; i < units.size(); ++i)
            keyed.push_back({categoryRank(units[i], roster), units[i].name.contains(QLatin1String(" + ")), i});
        // A read-only view, so indexing in the comparator never detaches the list.
        const QList<OverlayUnit>& view = units;
        // Expanded cards first, then merged cards (names with " + "), then lower category rank,
        // then name; the sort is stable, so equal keys keep roster order. Example: a collapsed
        // merged card precedes a collapsed single card even when the single card has the lower
        // rank.
        std::stable_sort(keyed.begin(), keyed.end(), [&view](const Keyed& a, const Keyed& b) {
            const OverlayUnit& first = view[a.index];
            const OverlayUnit& second = view[b.index];
            if (first.expanded != second.expanded)
                return first.expanded;
            if (a.merged != b.merged)
                return a.merged;
            if (a.rank != b.rank)
                return a.rank < b.rank;
            return first.name < second.name;
        });
        QList<OverlayUnit> sorted;
        sorted.reserve(units.size());
        // Moves the units into sorted order; the old list's entries are left moved-from and then
        // replaced.
        for (const Keyed& entry : keyed)
            sorted.append(std::move(units[entry.index]));
        units = std::move(sorted);
    };
    sortUnits(data.units);
    sortUnits(data.killedUnits);

    // The player side is shown when not viewing the opponent and the opponent side when viewing
    // it; the other side gets units only, no stratagems or rules.
    const bool shown = playerSide != m_source.isViewingOpponent;
    if (!shown)
        return data;

    auto addStratagems = [this, &data](const std::optional<QList<Stratagem>>& list) {
        if (!list)
            return;
        for (const Stratagem& stratagem : *list) {
            // Only stratagems expanded in the source are sent, detachment ones before generic
            // ones, each in list order.
            if (!m_source.expandedStratagems.value(stratagem.id, false))
                continue;
            data.stratagems.append(OverlayStratagem{stratagem.id, stratagem.name, stratagem.cpCost,
                                                    nonEmpty(stratagem.whenRules), nonEmpty(stratagem.targetRules),
                                                    nonEmpty(stratagem.effectRules),
                                                    nonEmpty(stratagem.restrictionRules)});
        }
    };
    addStratagems(m_source.detachmentStratagems);
    addStratagems(m_source.genericStratagems);

    if (m_source.armyRules) {
        for (const ArmyRule& rule : *m_source.armyRules) {
            if (m_source.expandedArmyRules.value(rule.id, false))
                data.armyRules.append(OverlayRule{rule.id, rule.name, rule.description});
        }
    }
    if (m_source.detachmentRules) {
        for (const DetachmentRule& rule : *m_source.detachmentRules) {
            if (m_source.expandedDetachmentRules.value(rule.id, false))
                data.detachmentRules.append(OverlayRule{rule.id, rule.name, rule.description});
        }
    }
    // A rules section counts as expanded whenever it holds at least one rule.
    data.armyRulesExpanded = !data.armyRules.isEmpty();
    data.detachmentRulesExpanded = !data.detachmentRules.isEmpty();
    return data;
}

// ----- One unit -------------------------------------------------------------

void OverlayFeed::processSelectionForOverlay(const Selection& host, QList<OverlayUnit>& units,
                                             QList<OverlayUnit>& killedUnits, const ArmyList& roster) const {
    // Attached units appear on their host's card, so they get no card of their own; selections
    // without a type or of a type other than unit or model (any case) are skipped.
    if (host.attached && !host.attached->isEmpty())
        return;
    if (!host.type)
        return;
    const QString type = host.type->toLower();
    if (type != QLatin1String("unit") && type != QLatin1String("model"))
        return;

    // Decides at the end whether the card goes to the killed list.
    const bool killed = m_source.isUnitKilled(host.id);
    const bool open = m_source.expandedUnits.value(host.id, false);

    // The units attached to the host and, where the editor made a chain,
    // the units attached to those (each once): an attached unit has no card
    // of its own, so every unit of the chain shows on the host's.
    std::vector<const Selection*> attachedUnits;
    QSet<QString> hosts{host.id};
    // Repeats passes over every force's top-level selections until one adds nothing; the hosts set
    // grows with each found unit, so chains of any depth are followed. Example: B attached to A
    // and C to B: C is found once B is in hosts, and a final pass finds nothing.
    for (bool found = true; found;) {
        found = false;
        for (const auto& force : roster.forces()) {
            for (const auto& selection : force->selections()) {
                if (!selection->attached || !hosts.contains(*selection->attached) || selection.get() == &host ||
                    std::find(attachedUnits.begin(), attachedUnits.end(), selection.get()) != attachedUnits.end())
                    continue;
                attachedUnits.push_back(selection.get());
                hosts.insert(selection->id);
                found = true;
            }
        }
    }

    OverlayUnit unit;
    unit.id = host.id;
    unit.expanded = open;
    unit.name = host.name;
    // The host's own model count, used apart from the chain's total for the single unit-profile
    // count and selectionModelCount.
    const int64_t hostModels = getTotalModelCount(host);
    int64_t modelCount = hostModels;
    for (const Selection* attached : attachedUnits) {
        unit.name += QStringLiteral(" + ") + attached->name;
        modelCount += getTotalModelCount(*attached);
    }
    // Example: a host of 5 models with a single-model leader attached is named "Host + Leader
    // (6)"; a single model gets no count.
    if (modelCount > 1)
        unit.name += QStringLiteral(" (") + QString::number(modelCount) + QLatin1Char(')');

    // The host comes first, so its profiles, chips and keywords precede those of attached units.
    std::vector<const Selection*> cardUnits{&host};
    cardUnits.insert(cardUnits.end(), attachedUnits.begin(), attachedUnits.end());

    // One walk of the card (the host, then each attached unit, each with its
    // descendants): used-weapon and used-ability lines (closed cards keep
    // them too), once-per-battle names, ability-chip candidates and the
    // keywords of unit profiles. Each profile is classified once.
    QSet<QString> oncePerBattle;
    QStringList abilityCandidates;
    QStringList profileKeywords;
    struct Facts {
        const Profile* profile;
        bool oneShot;
        bool oncePerBattle;
        bool ability;
    };
    std::vector<Facts> facts;
    // Held in a std::function so the lambda can call itself for children.
    const std::function<void(const Selection&)> visit = [&](const Selection& selection) {
        if (selection.profiles) {
            // The facts buffer is reused for each selection's own profiles, cleared per visit.
            facts.clear();
            bool holdsOneShot = false;
            for (const auto& profile : *selection.profiles) {
                if (!profile)
                    continue;
                const QString& typeName = profile->typeName;
                const bool weapon = typeName.contains(QLatin1String("weapon"), Qt::CaseInsensitive);
                const bool oneShot = weapon && OverlayFeedSource::hasOneShotKeyword(*profile);
                const bool ability = isAbilityProfile(*profile);
                const bool once = ability && OverlayFeedSource::hasOncePerBattleDescription(*profile);
                holdsOneShot = holdsOneShot || oneShot;
                facts.push_back({profile.get(), oneShot, once, ability});
                if (once)
                    oncePerBattle.insert(profile->name);
                else if (ability && !profile->name.isEmpty())
                    abilityCandidates.append(profile->name);
                if (typeName.contains(QLatin1String("unit"), Qt::CaseInsensitive)) {
                    for (const auto& characteristic : profile->characteristics) {
                        if (!characteristic || characteristic->name != QLatin1String("Keywords") ||
                            blankOrDash(characteristic->value))
                            continue;
                        for (const QString& part : characteristic->value.split(QStringLiteral(", "))) {
                            const QString trimmed = part.trimmed();
                            if (!trimmed.isEmpty() && trimmed != QLatin1String("-"))
                                profileKeywords.append(trimmed);
                        }
                    }
                }
            }
            // Lines of selections with two or more models get an "Nx " prefix, e.g. "3x ".
            const QString prefix =
                selection.number < 2 ? QString() : QString::number(selection.number) + QStringLiteral("x ");
            // Weapon lines show "(N used)" only when the selection holds a one-shot weapon and has
            // two or more models; ability lines test the selection's number directly. Example:
            // number 3, 2 uses gives "3x Grenade (2 used)".
            const int64_t maxWeaponCount = holdsOneShot ? std::max<int64_t>(selection.number, 1) : 1;
            for (const Facts& fact : facts) {
                // With no weapon uses recorded at all, the per-profile look-ups are skipped.
                if (!fact.oneShot || m_source.usedWeaponCounts.isEmpty())
                    continue;
                const int64_t used =
                    m_source.getWeaponUsedCount(OverlayFeedSource::useId(host, selection, *fact.profile));
                if (used > 0)
                    unit.usedWeapons.append(prefix + fact.profile->name +
                                            (maxWeaponCount < 2 ? QStringLiteral(" (used)")
                                                                : QStringLiteral(" (") + QString::number(used) +
                                                                      QStringLiteral(" used)")));
            }
            for (const Facts& fact : facts) {
                if (!fact.oncePerBattle || m_source.usedAbilityCounts.isEmpty())
                    continue;
                const int64_t used =
                    m_source.getAbilityUsedCount(OverlayFeedSource::useId(host, selection, *fact.profile));
                if (used > 0)
                    unit.usedAbilities.append(prefix + fact.profile->name +
                                              (selection.number < 2 ? QStringLiteral(" (used)")
                                                                    : QStringLiteral(" (") + QString::number(used) +
                                                                          QStringLiteral(" used)")));
            }
        }
        for (const auto& child : selection.selections())
            visit(*child);
    };
    for (const Selection* cardUnit : cardUnits)
        visit(*cardUnit);

    QSet<QString> weaponKeywords;
    QSet<QString> otherNames;
    // The full profile tables and sub-selections are built only for expanded cards.
    if (open) {
        GroupedProfiles grouped = getAllProfilesGrouped(host);
        ProfileList unitList = grouped.unit;
        ProfileList weaponList = grouped.weapons;
        ProfileList otherList = grouped.other;
        OrderedMap<int64_t> counts = grouped.counts;
        for (const Selection* attached : attachedUnits) {
            const GroupedProfiles theirs = getAllProfilesGrouped(*attached);
            // A profile key already present adds the attached unit's count (1 when it has none) to
            // the total; a new key appends the profile and starts its count.
            auto merge = [&counts, &theirs](const ProfileList& from, ProfileList& into) {
                for (const auto& profile : from) {
                    const QString key = profileKey(*profile);
                    const int64_t count = theirs.counts.value(key).value_or(1);
                    if (const auto existing = counts.value(key)) {
                        counts.insert(key, *existing + count);
                    } else {
                        into.append(profile);
                        counts.insert(key, count);
                    }
                }
            };
            merge(theirs.unit, unitList);
            merge(theirs.weapons, weaponList);
            for (const auto& profile : theirs.other) {
                // Other profiles of attached units get " (unit name)" appended unless named after
                // that unit, and each repeat adds 1 to its key's count.
                std::shared_ptr<Profile> copy =
                    profile->name == attached->name
                        ? profile->copyWith({})
                        : profile->copyWith({.name = profile->name + QStringLiteral(" (") + attached->name +
                                                     QLatin1Char(')')});
                const QString key = profileKey(*copy);
                if (const auto existing = counts.value(key)) {
                    counts.insert(key, *existing + 1);
                } else {
                    otherList.append(copy);
                    counts.insert(key, 1);
                }
            }
        }

        const bool merged = unit.name.contains(QLatin1String(" + "));
        QSet<QString> takenUnitKeys;
        for (const auto& profile : unitList) {
            const QString key = profileKey(*profile);
            if (takenUnitKeys.contains(key))
                continue;
            takenUnitKeys.insert(key);
            const int64_t count = counts.value(key).value_or(1);
            std::optional<int64_t> shown;
            // A lone unit profile of a non-merged card with several models shows the host's model
            // count; otherwise only counts of 2 or more show. Example: 5 models, one profile
            // counted once, shows 5.
            if (count == 1 && hostModels > 1 && !merged && unitList.size() == 1)
                shown = hostModels;
            else if (count >= 2)
                shown = count;
            unit.unitProfiles.append(OverlayProfile{profile->name, profile->typeName, characteristicsOf(*profile, false), shown});
        }

        // Sums a profile's uses over every card unit holding it, each use keyed by the host, the
        // holding selection and the profile.
        auto usedAcross = [&](const Profile& profile, const QHash<QString, int64_t>& uses) {
            int64_t total = 0;
            for (const Selection* cardUnit : cardUnits) {
                if (const Selection* holder = OverlayFeedSource::findSelectionContainingProfile(*cardUnit, profile)) {
                    const int64_t used = uses.value(OverlayFeedSource::useId(host, *holder, profile), 0);
                    if (used > 0)
                        total += used;
                }
            }
            return total;
        };

        QSet<QString> takenWeaponKeys;
        for (const auto& profile : weaponList) {
            const QString key = profileKey(*profile);
            if (takenWeaponKeys.contains(key))
                continue;
            takenWeaponKeys.insert(key);
            const int64_t count = counts.value(key).value_or(1);
            QString name = profile->name;
            // One-shot weapons get "(used)" when the merged count is 1, otherwise "(total used)".
            if (OverlayFeedSource::isOneShotWeapon(*profile)) {
                const int64_t total = usedAcross(*profile, m_source.usedWeaponCounts);
                if (total > 0)
                    name += count == 1 ? QStringLiteral(" (used)")
                                       : QStringLiteral(" (") + QString::number(total) + QStringLiteral(" used)");
            }
            OverlayProfile line{name, profile->typeName, characteristicsOf(*profile, true),
                                count >= 2 ? std::optional<int64_t>(count) : std::nullopt};
            // Weapon keywords are normalized and lowercased, e.g. "Hits 3" becomes "hits", so
            // chips repeating a weapon keyword are filtered out below.
            for (const OverlayCharacteristic& characteristic : line.characteristics) {
                if (characteristic.name != QLatin1String("Keywords") || blankOrDash(characteristic.value))
                    continue;
                for (const QString& part : characteristic.value.split(QStringLiteral(", "))) {
                    const QString trimmed = part.trimmed();
                    if (!trimmed.isEmpty() && trimmed != QLatin1String("-"))
                        weaponKeywords.insert(normalizeKeywordForMatching(trimmed).toLower());
                }
            }
            unit.weaponProfiles.append(std::move(line));
        }

        for (const auto& profile : otherList) {
            const int64_t count = counts.value(profileKey(*profile)).value_or(1);
            QString name = profile->name;
            if (isAbilityLineProfile(*profile) && OverlayFeedSource::hasOncePerBattleDescription(*profile)) {
                const int64_t total = usedAcross(*profile, m_source.usedAbilityCounts);
                if (total > 0)
                    name += count == 1 ? QStringLiteral(" (used)")
                                       : QStringLiteral(" (") + QString::number(total) + QStringLiteral(" used)");
            }
            // Lines whose base name is "leader" are dropped; other base names are recorded so
            // chips do not repeat a line already on the card.
            const QString base = extractBaseAbilityName(name);
            if (base.toLower() == QLatin1String("leader"))
                continue;
            if (!base.isEmpty())
                otherNames.insert(base);
            unit.otherProfiles.append(OverlayProfile{name, profile->typeName, characteristicsOf(*profile, false),
                                                     count >= 2 ? std::optional<int64_t>(count) : std::nullopt});
        }

        // Sub-selections in order of their number, on a copy of the child list:
        // drawing never reorders the roster.
        std::vector<const Selection*> children;
        for (const auto& child : host.selections())
            children.push_back(child.get());
        // Sorted by number on a copy of the child pointers, stable for equal numbers.
        std::stable_sort(children.begin(), children.end(),
                         [](const Selection* a, const Selection* b) { return a->number < b->number; });
        for (const Selection* child : children) {
            const int64_t cost = CostService::instance().calculateSelectionPoints(*child);
            const bool usedWeapons = m_source.hasUsedWeapons(*child, host);
            const bool usedAbilities = m_source.hasUsedAbilities(*child, host);
            // Children with no points and no used weapon or ability are left off the card.
            if (cost <= 0 && !usedWeapons && !usedAbilities)
                continue;
            std::optional<int64_t> weaponUsedCount;
            // A used count is shown only when the child can carry more than one weapon.
            if (usedWeapons && OverlayFeedSource::getMaxWeaponCountForSelection(*child) > 1)
                weaponUsedCount = m_source.getUsedWeaponCountForSelection(*child, host);
            unit.subSelections.append(
                OverlaySubSelection{child->name, child->number, usedWeapons, usedAbilities, weaponUsedCount});
        }
    }

    // A chip is refused when empty, "leader", starting with "anti-" (any case), already an
    // other-profile line, or equal to a weapon keyword once normalized.
    auto chipAllowed = [&](const QString& base) {
        const QString lower = base.toLower();
        return !base.isEmpty() && lower != QLatin1String("leader") && !lower.startsWith(QLatin1String("anti-")) &&
               !otherNames.contains(base) && !weaponKeywords.contains(normalizeKeywordForMatching(base).toLower());
    };
    OrderedSet abilities;
    // Nested rules come before ability profiles; rules whose full or base name is a
    // once-per-battle ability get no chip, and the candidates list already excludes those
    // profiles.
    for (const auto& rule : getAllNestedRules(host)) {
        if (!rule)
            continue;
        const QString base = extractBaseAbilityName(rule->name);
        if (chipAllowed(base) && !oncePerBattle.contains(rule->name) && !oncePerBattle.contains(base))
            abilities.add(base);
    }
    for (const QString& name : abilityCandidates) {
        const QString base = extractBaseAbilityName(name);
        if (chipAllowed(base))
            abilities.add(base);
    }
    unit.abilities = abilities.values;

    OrderedSet keywords;
    // Categories of every card unit first, then unit-profile keywords, each kept once in order of
    // first appearance.
    for (const Selection* cardUnit : cardUnits) {
        if (!cardUnit->categories)
            continue;
        for (const Category& category : *cardUnit->categories) {
            if (!category.name.isEmpty())
                keywords.add(category.name);
        }
    }
    for (const QString& keyword : profileKeywords)
        keywords.add(keyword);
    unit.keywords = keywords.values;

    // Notes, counters and the model count come from the host alone, not from attached units.
    unit.notes = host.notes;
    unit.counters = host.counters;
    unit.selectionModelCount = hostModels;
    (killed ? killedUnits : units).append(std::move(unit));
}
