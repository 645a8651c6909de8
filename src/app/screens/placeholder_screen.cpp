/*
 * Builds a page that shows a card with the screen's name, its route and the text of its argument,
 * each line in a quieter text role than the one before. The page's app bar shows the given title.
 */
#include "screens/placeholder_screen.h"

#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& screenName, const QString& title, const QString& route,
                                     const QString& argumentText, QWidget* parent)
    : Page(parent), m_screenName(screenName), m_route(route), m_argumentText(argumentText) {
    // Adding the screen name to the object name gives each placeholder instance a distinct name.
    setObjectName(QStringLiteral("placeholder:") + screenName);
    setAppBar(title, route != QStringLiteral("/"));

    auto* card = new QFrame(this);
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(6);
    QLabel* name = UIUtils::plainLabel(screenName, card);
    name->setObjectName(QStringLiteral("placeholderName"));
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 18, true);
    QLabel* routeLabel = UIUtils::plainLabel(QStringLiteral("Route: ") + route, card);
    routeLabel->setObjectName(QStringLiteral("placeholderRoute"));
    TextStyleHelpers::styleText(routeLabel, AppColors::Role::secondaryText);
    QLabel* argument = UIUtils::plainLabel(QStringLiteral("Argument: ") + argumentText, card);
    argument->setObjectName(QStringLiteral("placeholderArgument"));
    argument->setWordWrap(true);
    TextStyleHelpers::styleText(argument, AppColors::Role::mutedText);
    layout->addWidget(name);
    layout->addWidget(routeLabel);
    layout->addWidget(argument);
    contentLayout()->addWidget(card);
    // The stretch keeps the card at its natural height at the top of the page.
    contentLayout()->addStretch(1);
}
