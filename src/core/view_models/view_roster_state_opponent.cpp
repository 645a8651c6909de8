#include "view_models/view_roster_state.h"

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "services/logging_service.h"
#include "utils/storage_utils.h"

#include <QScopeGuard>

// The opponent of the game-day view: the stored opponent (a roster, or a
// faction and detachment), the "VS" switch between the player's side and
// the opponent's, and clearing the opponent.

namespace {

std::optional<QString> storedText(const QString& key) {
    if (!PlainPreferences::contains(key))
        return std::nullopt;
    const QString value = PlainPreferences::getString(key);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

bool ViewRosterState::hasOpponent() const {
    return _opponentList || (_opponentFaction && _opponentDetachment);
}

std::shared_ptr<StratagemService> ViewRosterState::newStratagemService() const {
    return m_loader->newStratagemService();
}

// ----- The stored opponent ----------------------------------------------------------

QCoro::Task<> ViewRosterState::_loadOpponentList() {
    try {
        std::shared_ptr<ArmyList> list;
        if (const std::optional<QString> xml = storedText(kOpponentListXmlKey)) {
            // The reader's size and depth caps hold: the text came from outside.
            list = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(*xml));
            LoggingService::debug(QStringLiteral("🔍 OPPONENT: Loaded opponent list: ") + list->name);
        }
        if (list) {
            _opponentList = std::move(list);
            _opponentFaction.reset();
            _opponentDetachment.reset();
        } else {
            _opponentList.reset();
            std::optional<QString> faction = storedText(kOpponentFactionKey);
            std::optional<QString> detachment = storedText(kOpponentDetachmentKey);
            if (faction && detachment) {
                LoggingService::debug(QStringLiteral("🔍 OPPONENT: Loaded opponent faction/detachment: ") +
                                      *faction + QStringLiteral(", ") + *detachment);
            } else {
                // Only the pair names an opponent.
                faction.reset();
                detachment.reset();
            }
            _opponentFaction = std::move(faction);
            _opponentDetachment = std::move(detachment);
        }
    } catch (const std::exception& error) {
        // The stored text stays until the opponent is cleared or replaced.
        LoggingService::error(QStringLiteral("Error loading opponent list: ") + errorText(error));
        _opponentList.reset();
        _opponentFaction.reset();
        _opponentDetachment.reset();
    }
    syncSource();
    co_return;
}

bool ViewRosterState::_saveOpponentList(std::shared_ptr<ArmyList> list) {
    try {
        if (!list)
            throw AppException(QStringLiteral("No opponent list"));
        // One write: the store never holds a roster and a faction at once.
        PlainPreferences::apply({{kOpponentListXmlKey, ArmyListParser::generateXml(*list)},
                                 {kOpponentFactionKey, std::nullopt},
                                 {kOpponentDetachmentKey, std::nullopt}});
        _opponentList = std::move(list);
        _opponentFaction.reset();
        _opponentDetachment.reset();
        LoggingService::debug(QStringLiteral("🔍 OPPONENT: Saved opponent list: ") + _opponentList->name);
        syncSource();
        return true;
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error saving opponent list: ") + errorText(error));
        return false;
    }
}

bool ViewRosterState::_saveOpponentFactionDetachment(const QString& faction, const QString& detachment) {
    try {
        PlainPreferences::apply({{kOpponentFactionKey, faction},
                                 {kOpponentDetachmentKey, detachment},
                                 {kOpponentListXmlKey, std::nullopt}});
        _opponentFaction = faction;
        _opponentDetachment = detachment;
        _opponentList.reset();
        LoggingService::debug(QStringLiteral("🔍 OPPONENT: Saved opponent faction/detachment: ") + faction +
                              QStringLiteral(", ") + detachment);
        syncSource();
        return true;
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error saving opponent faction/detachment: ") +
                              errorText(error));
        return false;
    }
}

void ViewRosterState::storeOpponentRoster() {
    // Only an opponent still stored is stored again: a clear whose switch
    // back was overtaken leaves the roster in memory (it may still be the
    // shown one), and a tap on it must not bring the opponent back.
    if (!_opponentList || !PlainPreferences::contains(kOpponentListXmlKey))
        return;
    try {
        PlainPreferences::setString(kOpponentListXmlKey, ArmyListParser::generateXml(*_opponentList));
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error saving opponent list: ") + errorText(error));
    }
}

QCoro::Task<> ViewRosterState::_loadOpponentFactionDetachmentData(QString detachment) {
    try {
        co_await loadOpponentRules(std::move(detachment));
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error loading opponent faction/detachment data: ") +
                              errorText(error));
    }
}

// ----- Switching sides --------------------------------------------------------------

QCoro::Task<bool> ViewRosterState::showSide(bool opponent) {
    QPointer<ViewRosterState> self(this);
    const quint64 serial = ++m_sideSwitches;
    _isLoading = true;
    notifyChanged();
    // Overtaken: only the loading flag this switch set is taken back, unless
    // a newer switch now owns it.
    auto overtaken = [self, serial] {
        if (self && !self->m_closed && self->m_sideSwitches == serial) {
            self->_isLoading = false;
            self->notifyChanged();
        }
        return false;
    };
    // The maps are saved for the side and roster they belong to now.
    _useTracking.save(UseTracking::Kind::Weapons);
    _useTracking.save(UseTracking::Kind::Abilities);

    if (opponent && _opponentList) {
        std::shared_ptr<ArmyList> list = _opponentList;
        const LoadOutcome outcome = co_await loadListDataChecked(list);
        if (!self || outcome == LoadOutcome::Stale)
            co_return overtaken();
        // A failed game-system load still shows the roster it was for: the
        // shown roster and the current one stay the same.
        if (outcome == LoadOutcome::Failed)
            m_controller->setCurrentArmyList(list);
        _isViewingOpponent = true;
        _useTracking.switchSide(UseTracking::Side::Opponent, list->id);
    } else if (opponent && _opponentFaction && _opponentDetachment) {
        // Only rules data: the current roster stays the player's, and its
        // use counts stay where they are (nothing is re-keyed or loaded).
        const LoadOutcome outcome = co_await loadOpponentRules(*_opponentDetachment);
        if (!self || outcome == LoadOutcome::Stale)
            co_return overtaken();
        _isViewingOpponent = true;
    } else if (!opponent && _playerList) {
        std::shared_ptr<ArmyList> list = _playerList;
        const LoadOutcome outcome = co_await loadListDataChecked(list);
        if (!self || outcome == LoadOutcome::Stale)
            co_return overtaken();
        if (outcome == LoadOutcome::Failed)
            m_controller->setCurrentArmyList(list);
        _isViewingOpponent = false;
        _useTracking.switchSide(UseTracking::Side::Player, list->id);
    } else {
        _isViewingOpponent = opponent && hasOpponent();
    }
    _isLoading = false;
    notifyChanged();
    _updateOverlay();
    co_return true;
}

QCoro::Task<> ViewRosterState::_toggleOpponentView() {
    if (m_closed || !m_opened || m_switching)
        co_return;
    if (!hasOpponent()) {
        emit opponentDialogRequested();
        co_return;
    }
    QPointer<ViewRosterState> self(this);
    m_switching = true;
    const auto release = qScopeGuard([self] {
        if (self)
            self->m_switching = false;
    });
    co_await showSide(!_isViewingOpponent);
}

QCoro::Task<bool> ViewRosterState::showOpponentSide() {
    if (m_closed || m_switching || !hasOpponent())
        co_return false;
    QPointer<ViewRosterState> self(this);
    m_switching = true;
    const auto release = qScopeGuard([self] {
        if (self)
            self->m_switching = false;
    });
    co_return co_await showSide(true);
}

QCoro::Task<> ViewRosterState::_clearOpponentList() {
    if (m_closed || m_switching)
        co_return;
    QPointer<ViewRosterState> self(this);
    m_switching = true;
    const auto release = qScopeGuard([self] {
        if (self)
            self->m_switching = false;
    });
    _isLoading = true;
    notifyChanged();
    bool cleared = false;
    try {
        PlainPreferences::apply({{kOpponentListXmlKey, std::nullopt},
                                 {kOpponentFactionKey, std::nullopt},
                                 {kOpponentDetachmentKey, std::nullopt}});
        cleared = true;
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error clearing opponent list: ") + errorText(error));
    }
    if (cleared) {
        const bool wasShown = _isViewingOpponent;
        _opponentFaction.reset();
        _opponentDetachment.reset();
        LoggingService::debug(QStringLiteral("🔍 OPPONENT: Cleared opponent list"));
        if (wasShown && _playerList) {
            // The opponent's roster stays known until the player's is current
            // again, so a view closed meanwhile still hands the player's back.
            if (!co_await showSide(false))
                co_return;
        }
        _opponentList.reset();
        _isViewingOpponent = false;
        syncSource();
    }
    _isLoading = false;
    notifyChanged();
    _updateOverlay();
}
