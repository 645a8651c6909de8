/*
 * Gives a route page an outer vertical layout: an optional app bar above a padded content layout
 * (16 px margins, 12 px spacing). setAppBar inserts the bar at index 0 so it sits above content
 * added earlier. addAppBarAction appends to the bar's row, so it only works after setAppBar.
 */
#include "widgets/page.h"

#include "services/navigation_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

Page::Page(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(16, 16, 16, 16);
    m_content->setSpacing(12);
    m_outer->addLayout(m_content, 1);
}

void Page::setAppBar(const QString& title, bool showBack, std::function<void()> onBack) {
    // A second call only changes the title text; `showBack` and `onBack` are ignored then.
    if (m_title) {
        m_title->setText(title);
        return;
    }
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 16, 8);
    if (showBack) {
        auto* backButton = new QToolButton(bar);
        backButton->setObjectName(QStringLiteral("backButton"));
        backButton->setText(QStringLiteral("←"));
        backButton->setToolTip(QStringLiteral("Back"));
        // With `onBack` empty, the arrow goes back through NavigationService.
        connect(backButton, &QToolButton::clicked, this, [onBack = std::move(onBack)] {
            if (onBack)
                onBack();
            else
                NavigationService::back();
        });
        row->addWidget(backButton);
    }
    m_title = new QLabel(title, bar);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title, 1);
    m_barRow = row;
    m_outer->insertWidget(0, bar);
}

QToolButton* Page::addAppBarAction(const QString& objectName, const QString& text, const QString& tip,
                                   std::function<void()> onPressed) {
    // Without an app bar there is nowhere to put the button, so null is returned.
    if (!m_barRow)
        return nullptr;
    // The title's parent is the bar frame, so the button lives in the bar.
    auto* button = new QToolButton(m_title->parentWidget());
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(tip);
    connect(button, &QToolButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            onPressed();
    });
    m_barRow->addWidget(button);
    return button;
}
