/*
 * Builds the About page: headings, an introduction, a chat button with a painted logo, the version
 * line with an update check, and two log actions. They sit in a scroll area whose column is capped
 * at 720 wide and centred. Each press is forwarded to AboutActions, mostly as a task passed to
 * startDetached with a label naming what it does; the page only lays out widgets. The version is
 * read asynchronously after construction and written into its label through a QPointer, so a page
 * that was closed in the meantime is not touched.
 */
#include "screens/about_screen.h"

#include "platform/async.h"
#include "theme/app_colors.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/about_actions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QCoro::Task<> loadVersion(QPointer<QLabel> label) {
    // The label is held as a QPointer and checked after the await, because the page, and with it
    // the label, may be deleted while the version is being read.
    const QString version = co_await AboutActions::getVersion();
    if (label)
        label->setText(QStringLiteral("Vantrel v") + version);
}

QCoro::Task<> runCheck(QPointer<QObject> place) {
    // Wraps the update check in a coroutine task so the click handler can pass it to
    // startDetached. The page goes in as a QPointer, which becomes null if the page is deleted
    // while the check runs.
    co_await AboutActions::checkForUpdates(place);
}

} // namespace

QPixmap AboutScreen::chatLogo(int size, qreal devicePixelRatio) {
    // The pixmap is allocated at size times the ratio in device pixels and tagged with the ratio,
    // so it paints at size logical pixels. For example, size 24 at ratio 2 gives a 48×48 backing
    // image.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A rounded speech bubble with a tail at its lower left, and two eyes cut out.
    QPainterPath bubble;
    // Every coordinate is a fraction of s, so the mark scales with the requested size. The bubble
    // starts at 0.06, 0.14 and spans 0.88 of the width and 0.6 of the height.
    bubble.addRoundedRect(QRectF(s * 0.06, s * 0.14, s * 0.88, s * 0.6), s * 0.22, s * 0.22);
    QPainterPath tail;
    tail.moveTo(s * 0.22, s * 0.66);
    tail.lineTo(s * 0.16, s * 0.9);
    tail.lineTo(s * 0.44, s * 0.7);
    tail.closeSubpath();
    // The tail is united with the bubble first, so the eyes are cut from a single outline in one
    // subtraction and leave transparent holes.
    QPainterPath mark = bubble.united(tail);
    QPainterPath eyes;
    eyes.addEllipse(QPointF(s * 0.36, s * 0.44), s * 0.075, s * 0.09);
    eyes.addEllipse(QPointF(s * 0.64, s * 0.44), s * 0.075, s * 0.09);
    mark = mark.subtracted(eyes);
    // Filled in a fixed white rather than a theme colour, because it sits on the button's fixed
    // brand background.
    painter.fillPath(mark, FixedColors::white());
    return pixmap;
}

QLabel* AboutScreen::heading(const QString& objectName, const QString& text) {
    // The label is created with the page as parent. Adding it to the column then reparents it to
    // the body.
    QLabel* label = UIUtils::plainLabel(text, this);
    label->setObjectName(objectName);
    TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 20, true);
    return label;
}

QPushButton* AboutScreen::actionButton(const QString& objectName, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    return button;
}

AboutScreen::AboutScreen(QWidget* parent) : Page(parent) {
    setObjectName(QStringLiteral("aboutScreen"));
    setAppBar(QStringLiteral("About"));
    titleLabel()->setAlignment(Qt::AlignCenter);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("aboutScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("aboutBody"));
    // Caps the content column. The centring row built below supplies the side space once the page
    // is wider than this.
    body->setMaximumWidth(720);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(8, 8, 8, 24);
    column->setSpacing(12);

    column->addWidget(heading(QStringLiteral("aboutHeading"), QStringLiteral("About Vantrel")));
    QLabel* intro = UIUtils::plainLabel(
        QStringLiteral("Vantrel is a mobile listbuilding app developed and maintained by fellow wargame players and "
                       "enthusiasts. Join our community Discord server to chat with us and share your lists with the "
                       "developers and other users. We welcome all feedback, suggestions, and bug reports!"),
        body);
    intro->setObjectName(QStringLiteral("aboutIntroduction"));
    intro->setWordWrap(true);
    TextStyleHelpers::styleText(intro, AppColors::Role::secondaryText, 15);
    column->addWidget(intro);

    m_chat = new QPushButton(QStringLiteral("Join Our Discord Server"), body);
    m_chat->setObjectName(QStringLiteral("chatButton"));
    m_chat->setCursor(Qt::PointingHandCursor);
    m_chat->setMinimumHeight(48);
    // The logo is 24 pixels at the base text size with 10 pixels of room
    // before the text, both grown and shrunk with the text.
    ThemeFollower::follow(m_chat, [chat = m_chat] {
        const int size = TextStyleHelpers::scaledSize(24);
        const int room = TextStyleHelpers::scaledSize(10);
        const qreal ratio = chat->devicePixelRatioF();
        // The pixmap is wider than the logo by room and its right part stays transparent, so the
        // icon itself carries the gap before the text. At the base scale and ratio 2 this is a
        // 68×48 image holding a 48×48 logo.
        QPixmap spaced(QSize(size + room, size) * ratio);
        spaced.setDevicePixelRatio(ratio);
        spaced.fill(Qt::transparent);
        QPainter painter(&spaced);
        painter.drawPixmap(0, 0, chatLogo(size, ratio));
        painter.end();
        // The icon size matches the padded width; a smaller size would make the button scale the
        // image and squeeze the logo.
        chat->setIconSize(QSize(size + room, size));
        chat->setIcon(QIcon(spaced));
    });
    connect(m_chat, &QPushButton::clicked, this, [] { AboutActions::launchChat(); });
    column->addWidget(m_chat);
    column->addSpacing(12);

    column->addWidget(heading(QStringLiteral("versionHeading"), QStringLiteral("Version Information")));
    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(12);
    // Starts as a loading text that loadVersion replaces once the version has been read.
    m_version = UIUtils::plainLabel(QStringLiteral("Vantrel vLoading..."), body);
    m_version->setObjectName(QStringLiteral("versionLabel"));
    TextStyleHelpers::styleText(m_version, AppColors::Role::primaryText, 16);
    versionRow->addWidget(m_version, 1);
    QPushButton* check = actionButton(QStringLiteral("checkUpdatesButton"), QStringLiteral("Check for Updates"));
    connect(check, &QPushButton::clicked, this, [this] {
        // Each press starts a new detached check; the handler does not wait for it or stop a
        // second one.
        startDetached(runCheck(QPointer<QObject>(this)), QStringLiteral("Checking for updates"));
    });
    versionRow->addWidget(check);
    column->addLayout(versionRow);
    column->addSpacing(12);

    column->addWidget(heading(QStringLiteral("supportHeading"), QStringLiteral("Debugging & Support")));
    QPushButton* exportButton = actionButton(QStringLiteral("exportLogsButton"), QStringLiteral("Export Logs"));
    connect(exportButton, &QPushButton::clicked, this, [] {
        // These two actions capture nothing from the page. Their tasks run detached, each under a
        // label naming what it was doing.
        startDetached(AboutActions::exportLogs(QStringLiteral("about")), QStringLiteral("Exporting logs"));
    });
    column->addWidget(exportButton);
    QPushButton* clearButton = actionButton(QStringLiteral("clearLogsButton"), QStringLiteral("Clear Logs"));
    connect(clearButton, &QPushButton::clicked, this,
            [] { startDetached(AboutActions::clearLogs(), QStringLiteral("Clearing logs")); });
    column->addWidget(clearButton);
    column->addStretch(1);

    auto* centre = new QWidget(scroll);
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(0, 0, 0, 0);
    // The column takes the width up to 720 points and stays centred beyond it.
    centreRow->addStretch(1);
    centreRow->addWidget(body, 10);
    centreRow->addStretch(1);
    scroll->setWidget(centre);
    centre->setAutoFillBackground(false);
    // Neither the centring widget nor the viewport fills its background, so the page's own
    // background shows through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    contentLayout()->addWidget(scroll, 1);

    // The chat service's brand colour; the action buttons keep the theme's button style.
    ThemeFollower::styleSheet(
        m_chat, QStringLiteral("QPushButton { background-color: @chat; color: @white; border: none;"
                               " border-radius: 8px; padding: 10px 18px; font-weight: 600; }"
                               "QPushButton:hover { background-color: @chatHover; }"));

    // The version arrives on the next turn of the event loop; until then "Loading...".
    QPointer<QLabel> label(m_version);
    // The read is started on a later turn, so construction returns first. Only the guarded label
    // is captured, not the page.
    runAfter(Milliseconds(0), this, [label] { startDetached(loadVersion(label), QStringLiteral("Reading the version")); });
}
