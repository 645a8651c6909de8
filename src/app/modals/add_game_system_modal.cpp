/*
 * Runs the dialog that downloads a game system. The constructor builds the link field, the
 * predefined-system menu, the validation and status texts, the progress area and the buttons, and
 * ties every control's enabled state to the controller's loading flag. The first show starts one
 * detached load of the predefined list; that load fills the menu, and choosing an entry writes its
 * link into the field. Add starts a detached task that parses the link, checks the downloaded
 * list, downloads with progress and ends in a result dialog. Both tasks reach the dialog through a
 * QPointer and test it before each use, so they may end after the dialog is gone.
 */
#include "modals/add_game_system_modal.h"

#include "controllers/app_controller.h"
#include "modals/modal_frame.h"
#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "platform/http_client.h"
#include "services/game_system_service.h"
#include "services/logging_service.h"
#include "theme/text_style_helpers.h"
#include "utils/button_menu.h"
#include "utils/path_utils.h"
#include "utils/text_sized_style.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// This pause comes between the end of a successful download and the dialog closing; the last
// status text stays shown during it.
constexpr Milliseconds kCloseDelay{500};

// This is the title of the generic failure dialog; rate-limit failures get their own title.
const QString kFailedTitle = QStringLiteral("Download Failed");

// Builds a message dialog with a single OK action that has nothing attached to it, so closing it
// only resumes whoever awaits presenter.show.
DialogRequest messageDialog(const QString& title, const QString& message) {
    DialogRequest request;
    request.title = title;
    request.message = message;
    request.actions = {{QStringLiteral("OK"), {}}};
    return request;
}

// The non-empty segments of a link's path, each decoded on its own, so an
// encoded "/" stays inside its segment (and then fails the name check).
QStringList pathSegments(const QUrl& url) {
    QStringList segments;
    const QString encoded = url.path(QUrl::FullyEncoded);
    // Empty pieces from doubled or trailing slashes are dropped, so "/owner//repo/" still yields
    // exactly two segments.
    for (const QString& piece : encoded.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(piece.toUtf8()));
    return segments;
}

} // namespace

// ---------------------------------------------------------------------------
// Link and failure texts

AddGameSystemModal::Link AddGameSystemModal::parseLink(const QString& text) {
    // StrictMode makes QUrl refuse malformed input rather than repair it, so such a paste fails
    // here as an invalid format.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        throw AppException(QStringLiteral("Invalid URL format"));
    // The host must match the configured web base's host, ignoring case. The empty-host test also
    // refuses a path-only paste such as "owner/repo", even if that setting yielded an empty host.
    if (url.host().compare(AppSettings::host(Setting::GitHubWebBase), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        throw AppException(QStringLiteral("Not a GitHub URL. Please enter a valid GitHub repository URL"));

    const QStringList segments = pathSegments(url);
    // Two segments are required, because owner and repository are both needed to form the request
    // and the folder name.
    if (segments.size() < 2)
        throw AppException(QStringLiteral("Invalid GitHub URL format. Expected format: ") +
                           AppSettings::value(Setting::GitHubWebBase) + QStringLiteral("/owner/repository"));

    Link link;
    link.owner = segments.at(0);
    link.repository = segments.at(1);
    // A clone-style link ".../owner/repo.git" names the same repository as ".../owner/repo".
    if (link.repository.endsWith(QLatin1String(".git")))
        link.repository.chop(4);
    link.branch = QStringLiteral("main");
    // Examples: ".../owner/repo/tree/v2" gives branch "v2". ".../owner/repo/tree/feature/x" joins
    // to "feature/x", which the name check below refuses. ".../owner/repo/issues" keeps "main".
    if (segments.size() >= 4 && segments.at(2) == QLatin1String("tree"))
        link.branch = segments.mid(3).join(QLatin1Char('/'));

    if (!PathUtils::isSafeName(link.owner) || !PathUtils::isSafeName(link.repository))
        throw AppException(QStringLiteral("Invalid repository or owner name format"));
    // A branch name holding "/" (or anything else outside the plain names)
    // would choose another folder or request; it is refused, not cut short.
    if (!PathUtils::isSafeName(link.branch))
        throw AppException(QStringLiteral("Invalid branch name format. Branch names may only contain "
                                          "letters, digits, \".\", \"_\" and \"-\""));
    // Folders ending in "_temp" are downloads under way: such a game system
    // would never be listed, and the next clean-up would delete it.
    if (PathUtils::isTemporaryFolderName(link.repository + QLatin1Char('_') + link.branch))
        throw AppException(QStringLiteral("Branches named \"temp\" or ending in \"_temp\" cannot be downloaded"));
    return link;
}

int AddGameSystemModal::rateLimitWaitMinutes(const QString& failureText) {
    // The pattern is static, so it is compiled once. It captures the first number after "Waiting
    // for", with an optional fraction.
    static const QRegularExpression waiting(QStringLiteral("Waiting for (\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = waiting.match(failureText);
    // A failure text that states no wait is treated as an hour.
    if (!match.hasMatch())
        return 60;
    const double seconds = match.captured(1).toDouble();
    // Partial minutes round up. "Waiting for 61.5" gives ceil(1.025) = 2, and "Waiting for 60"
    // gives exactly 1.
    const double minutes = std::ceil(seconds / 60.0);
    // This guards the int cast. A very long digit run can parse to infinity or to a value beyond
    // int range, so anything over a million minutes reports 1,000,000.
    if (!std::isfinite(minutes) || minutes > 1e6)
        return 1'000'000;
    return int(minutes);
}

// ---------------------------------------------------------------------------
// Predefined systems

AddGameSystemModal::GameSystem AddGameSystemModal::GameSystem::fromJson(const QJsonValue& json) {
    // toObject on a non-object yields an empty object, so these lookups are harmless. The isObject
    // test below still refuses texts or arrays in the list.
    const QJsonObject object = json.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue url = object.value(QStringLiteral("url"));
    if (!json.isObject() || !name.isString() || !url.isString())
        throw AppException(QStringLiteral("A predefined game system needs the texts \"name\" and \"url\""));
    return GameSystem{name.toString(), url.toString()};
}

QCoro::Task<std::optional<QList<AddGameSystemModal::GameSystem>>>
AddGameSystemModal::fetchPredefinedSystems(QString address) {
    // A client of its own, closed when the request is done.
    auto client = std::make_unique<HttpClient>(
        std::nullopt, Milliseconds(AppSettings::intValue(Setting::GitHubRequestTimeoutMs)));
    const HttpResponse response = co_await client->get(QUrl(address), {});
    // A non-200 answer means "no list", not a failure: the menu keeps whatever it had.
    if (response.status != 200)
        co_return std::nullopt;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    // Malformed JSON throws, and the caller logs it. A missing list, by contrast, quietly returns
    // nothing.
    if (parseError.error != QJsonParseError::NoError)
        throw AppException(QStringLiteral("FormatException: ") + parseError.errorString());
    const QJsonValue list = document.object().value(QStringLiteral("game_systems"));
    // A missing or null "game_systems" key reads as no list; any other non-array value throws.
    if (list.isUndefined() || list.isNull())
        co_return std::nullopt;
    if (!list.isArray())
        throw AppException(QStringLiteral("\"game_systems\" is not a list"));

    QList<GameSystem> systems;
    // One bad entry throws for the whole list, so the menu is never filled from a partial list.
    for (const QJsonValue& entry : list.toArray())
        systems.append(GameSystem::fromJson(entry));
    co_return systems;
}

QCoro::Task<> AddGameSystemModal::_loadPredefinedSystems() {
    // A guarded pointer and a copy of the address go into the static coroutine, so the task frame
    // holds no reference into a dialog that may be deleted while the request is pending.
    return loadPredefinedSystemsInto(QPointer<AddGameSystemModal>(this),
                                     AppSettings::value(Setting::GameSystemListUrl));
}

QCoro::Task<> AddGameSystemModal::loadPredefinedSystemsInto(QPointer<AddGameSystemModal> modal,
                                                            QString address) {
    try {
        std::optional<QList<GameSystem>> systems = co_await fetchPredefinedSystems(address);
        // Both conditions must hold: a list arriving after the dialog is gone is dropped.
        if (systems && modal)
            modal->setPredefinedSystems(std::move(*systems));
    } catch (const std::exception& e) {
        // A load that outlived its dialog ends quietly: nobody is waiting for
        // the list, and its server may be gone with the dialog.
        if (modal)
            LoggingService::error(QStringLiteral("Failed to load predefined systems: ") + errorText(e));
    }
}

void AddGameSystemModal::setPredefinedSystems(QList<GameSystem> systems) {
    m_predefinedSystems = std::move(systems);
    QMenu* menu = m_menuButton->menu();
    // Clearing first makes a later call replace the entries rather than append to them.
    menu->clear();
    for (const GameSystem& system : m_predefinedSystems) {
        QAction* action = menu->addAction(system.name);
        // The link is captured by value, so each action stays correct after m_predefinedSystems is
        // replaced. The connection's context is the dialog.
        const QString url = system.url;
        connect(action, &QAction::triggered, this, [this, url] { m_linkField->setText(url); });
    }
    emit predefinedSystemsChanged();
}

// ---------------------------------------------------------------------------
// The dialog

AddGameSystemModal::AddGameSystemModal(std::function<void()> onComplete, QWidget* parent, RouteStack& stack)
    : RouteDialog(parent, stack), m_controller(&controller()), m_onComplete(std::move(onComplete)) {
    setObjectName(QStringLiteral("addGameSystemModal"));
    setDismissible(false);
    // The frame supplies the content widget and column that hold the fields, with content height
    // capped at kMaxContentHeight, and an outer layout that later takes the button box.
    const ModalFrame frame = buildModalFrame(this, QString(kTitle), kMaxContentHeight, 8);
    QWidget* content = frame.content;
    QVBoxLayout* column = frame.column;

    QLabel* fieldLabel = UIUtils::plainLabel(QStringLiteral("GitHub Link (select from dropdown)"), content);
    TextStyleHelpers::styleText(fieldLabel, AppColors::Role::secondaryText, 12);
    column->addWidget(fieldLabel);

    auto* fieldRow = new QHBoxLayout();
    fieldRow->setSpacing(4);
    m_linkField = new QLineEdit(content);
    m_linkField->setObjectName(QStringLiteral("linkField"));
    // Stretch factor 1 gives the field all the width the menu button leaves.
    fieldRow->addWidget(m_linkField, 1);
    m_menuButton = new QToolButton(content);
    m_menuButton->setObjectName(QStringLiteral("predefinedSystemsButton"));
    m_menuButton->setArrowType(Qt::DownArrow);
    // The arrow stands in a 16-pixel square at the base text size, grown and
    // shrunk with the text, and is drawn to fill it.
    TextSizedStyle::install(m_menuButton);
    ThemeFollower::follow(m_menuButton, [button = m_menuButton] {
        const int side = TextStyleHelpers::scaledSize(16);
        button->setIconSize(QSize(side, side));
    });
    m_menuButton->setToolTip(UIUtils::plainToolTip(QStringLiteral("Select predefined system")));
    ButtonMenu::instant(m_menuButton);
    fieldRow->addWidget(m_menuButton);
    column->addLayout(fieldRow);

    m_validation = UIUtils::plainLabel(QString(), content);
    m_validation->setObjectName(QStringLiteral("linkValidation"));
    TextStyleHelpers::styleText(m_validation, AppColors::Role::errorText, 12);
    // This stays hidden until Add is pressed with an empty field.
    m_validation->hide();
    column->addWidget(m_validation);

    QLabel* note = UIUtils::plainLabel(
        QStringLiteral("\nPlease keep the app open during download to prevent errors."), content);
    note->setObjectName(QStringLiteral("downloadNote"));
    note->setWordWrap(true);
    TextStyleHelpers::styleText(note, AppColors::Role::secondaryText, 12);
    column->addWidget(note);

    m_progressArea = new QWidget(content);
    auto* progress = new QVBoxLayout(m_progressArea);
    progress->setContentsMargins(0, 0, 0, 0);
    m_spinner = new QProgressBar(m_progressArea);
    m_spinner->setObjectName(QStringLiteral("downloadSpinner"));
    // A range of 0..0 turns the bar into an indeterminate busy indicator; no percentage is ever
    // set.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setAccessibleName(QStringLiteral("Downloading..."));
    progress->addWidget(m_spinner);
    m_status = UIUtils::plainLabel(QString(), m_progressArea);
    m_status->setObjectName(QStringLiteral("downloadStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    TextStyleHelpers::styleText(m_status, AppColors::Role::primaryText, 12);
    // The status line appears only once setStatusText receives a non-empty text.
    m_status->hide();
    progress->addWidget(m_status);
    column->addWidget(m_progressArea);
    column->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_addButton = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    // Cancel closes without starting anything. It is disabled while the controller is busy, so it
    // cannot be pressed during a download.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_addButton, &QPushButton::clicked, this, &AddGameSystemModal::_handleAddButtonPress);
    frame.layout->addWidget(buttons);

    // Any holder of the busy count disables these controls, not just this dialog's own Add task.
    // The direct call sets the initial state.
    connect(m_controller, &AppController::isLoadingChanged, this, &AddGameSystemModal::updateBusyState);
    updateBusyState();
}

AddGameSystemModal::~AddGameSystemModal() = default;

AddGameSystemModal* AddGameSystemModal::open(QWidget* parent, std::function<void()> onComplete) {
    // No stack is passed, so the constructor's default RouteStack::instance() is used.
    auto* modal = new AddGameSystemModal(std::move(onComplete), parent);
    modal->openAsRoute(QString(kTitle));
    return modal;
}

void AddGameSystemModal::showEvent(QShowEvent* event) {
    RouteDialog::showEvent(event);
    // Only the first show starts the request; showing the dialog again does not fetch a second
    // time.
    if (!m_loadStarted) {
        m_loadStarted = true;
        startDetached(_loadPredefinedSystems(), QStringLiteral("Failed to load predefined systems"));
    }
}

void AddGameSystemModal::updateBusyState() {
    // A controller that no longer exists counts as idle.
    const bool busy = m_controller && m_controller->isLoading();
    m_linkField->setEnabled(!busy);
    m_menuButton->setEnabled(!busy);
    m_cancelButton->setEnabled(!busy);
    m_addButton->setEnabled(!busy);
    // The dialog refits only when the area actually toggles. isVisibleTo(this) reads the area's
    // own flag, even while the dialog itself is hidden.
    if (m_progressArea->isVisibleTo(this) != busy) {
        m_progressArea->setVisible(busy);
        // The progress shows below the note: the dialog grows with it.
        fitToContent();
    }
}

void AddGameSystemModal::setStatusText(const QString& text) {
    m_statusText = text;
    m_status->setText(text);
    // An empty text hides the line and a non-empty one shows it; the dialog is refitted only when
    // that visibility changes.
    if (m_status->isVisibleTo(this) != !text.isEmpty()) {
        m_status->setVisible(!text.isEmpty());
        fitToContent();
    }
}

void AddGameSystemModal::_handleAddButtonPress() {
    // A press while any load runs is dropped, matching the disabled button.
    if (!m_controller || m_controller->isLoading())
        return;
    // Only emptiness is checked here; a malformed link surfaces from parseLink inside the task as
    // a failure dialog.
    if (m_linkField->text().trimmed().isEmpty()) {
        m_validation->setText(QStringLiteral("Please enter a GitHub link or select a predefined system"));
        m_validation->show();
        fitToContent();
        return;
    }
    // An earlier empty-field message is cleared before the task starts.
    if (m_validation->isVisibleTo(this)) {
        m_validation->hide();
        fitToContent();
    }
    startDetached(
        runAddAction(QPointer<AddGameSystemModal>(this), m_controller, m_linkField->text(), m_onComplete),
        QStringLiteral("Download failed"));
}

QCoro::Task<> AddGameSystemModal::runAddAction(QPointer<AddGameSystemModal> modal,
                                               QPointer<AppController> controller, QString linkText,
                                               std::function<void()> onComplete) {
    // One busy count is held for the whole action, including any result dialog, until release
    // further down.
    AppController::LoadingScope busy(*controller);
    DialogPresenter& presenter = DialogPresenter::instance();
    // co_await cannot appear inside a catch handler, so the failure text is carried out of it and
    // the error dialog is awaited afterwards.
    std::optional<QString> failure;
    // This is set only on the failure path. Success closes the dialog itself, and the "exists"
    // path leaves it open.
    bool closeAfterResult = false;
    try {
        const Link link = parseLink(linkText);
        // For example, ".../owner/repo/tree/dev" gives "repo_dev", which is compared with the
        // downloaded folder names.
        const QString id = link.gameSystemId();
        const QStringList downloaded = co_await controller->gameSystemService().getDownloadedGameSystems();
        if (downloaded.contains(id)) {
            const DialogRequest exists = messageDialog(
                QStringLiteral("Game System Exists"),
                QStringLiteral("The game system \"") + id +
                    QStringLiteral("\" is already downloaded. Please use the update functionality in the "
                                   "settings menu to update it."));
            co_await presenter.show(exists);
        } else {
            // Only progress texts containing "Downloaded" reach the status line. Because the
            // guarded pointer is captured, a callback arriving after the dialog is gone does
            // nothing.
            auto onProgress = [modal](const QString& text) {
                if (modal && text.contains(QLatin1String("Downloaded")))
                    modal->setStatusText(text);
            };
            const QString repositoryPath = link.owner + QLatin1Char('/') + link.repository;
            co_await controller->gameSystemService().downloadGameSystem(repositoryPath, link.branch,
                                                                        onProgress);
            co_await sleepFor(kCloseDelay);
            // The dialog closes before onComplete runs and before the success message, so the
            // callback sees it already closed.
            if (modal)
                modal->finish();
            if (onComplete)
                onComplete();
            const DialogRequest done =
                messageDialog(QStringLiteral("Download Complete"),
                              QStringLiteral("Game system has been successfully downloaded."));
            // The busy count stays held until this message is dismissed.
            co_await presenter.show(done);
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }

    if (failure) {
        LoggingService::error(QStringLiteral("Download failed: ") + *failure);
        DialogRequest request;
        // Rate-limit failures are recognised by their text, ignoring case. The wait is read from
        // the same text and falls back to 60 minutes.
        if (failure->contains(QLatin1String("rate limit exceeded"), Qt::CaseInsensitive)) {
            request = messageDialog(
                QStringLiteral("GitHub Rate Limit Exceeded"),
                QStringLiteral(
                    "You have exceeded GitHub's API rate limit. This usually happens when downloading "
                    "multiple game systems in a short time.\n\nPlease wait approximately %1 minutes "
                    "before trying again.\n\nYou can still use any previously downloaded game systems.")
                    .arg(rateLimitWaitMinutes(*failure)));
        } else {
            request =
                messageDialog(kFailedTitle, QStringLiteral("Failed to download game system: ") + *failure);
        }
        co_await presenter.show(request);
        // After any failure, the dialog closes once the error message is dismissed.
        closeAfterResult = true;
    }
    if (modal) {
        if (closeAfterResult)
            modal->finish();
        // The status line is cleared for every outcome that leaves the dialog in existence.
        modal->setStatusText(QString());
    }
    // Releasing before the focus call matters: while the count is held, updateBusyState keeps the
    // link field disabled, and a disabled field cannot take focus.
    busy.release();
    // The dialog stays open only after "Game System Exists": the link field,
    // disabled while the message showed, has the keyboard again, so what the
    // player types next goes into it.
    if (modal && modal->isVisible())
        modal->m_linkField->setFocus(Qt::OtherFocusReason);
    // This is emitted last, after the busy count is released and focus is set, so listeners see
    // the final state.
    if (modal)
        emit modal->addActionFinished();
}
