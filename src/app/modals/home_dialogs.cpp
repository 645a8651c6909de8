/*
 * Builds two route dialogs. The folder picker reports the chosen folder through `folderChosen` and
 * leaves closing to whoever receives it. The update dialog cannot be dismissed, shows an
 * indeterminate bar, and has text the caller drives through `setProgressText`. Both `open` helpers
 * create the dialog on the heap and open it as a route under its title.
 */
#include "modals/home_dialogs.h"

#include "modals/modal_frame.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

MoveFolderDialog::MoveFolderDialog(const FolderList& userFolders, QWidget* parent, RouteStack& stack)
    : RouteDialog(parent, stack) {
    setObjectName(QStringLiteral("moveFolderDialog"));
    const ModalFrame frame = buildModalFrame(this, QString(kTitle), 400, 8);
    // The title label is created by `buildModalFrame`, so it is found by object name and restyled
    // at 24 points. Without it, nothing changes.
    if (auto* heading = findChild<QLabel*>(QStringLiteral("dialogTitle")))
        TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 24, true);
    for (const auto& folder : userFolders) {
        // The folder name is plain text: a push button never reads markup.
        auto* box = new QPushButton(folder->name, frame.content);
        // The folder id in the object name is what `choice()` searches for.
        box->setObjectName(QStringLiteral("folderChoice:") + folder->id);
        box->setMinimumHeight(40);
        // Choosing only emits the signal. The dialog stays open until the receiver closes it.
        connect(box, &QPushButton::clicked, this, [this, folder] { emit folderChosen(folder); });
        frame.column->addWidget(box);
    }
    frame.column->addStretch(1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    buttons->addWidget(cancel);
    frame.layout->addLayout(buttons);
}

MoveFolderDialog* MoveFolderDialog::open(QWidget* parent, const FolderList& userFolders) {
    auto* dialog = new MoveFolderDialog(userFolders, parent);
    dialog->openAsRoute(QString(kTitle));
    return dialog;
}

// The result is null when no box carries that folder id.
QPushButton* MoveFolderDialog::choice(const QString& folderId) const {
    return findChild<QPushButton*>(QStringLiteral("folderChoice:") + folderId);
}

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent, RouteStack& stack) : RouteDialog(parent, stack) {
    setObjectName(QStringLiteral("updateProgressDialog"));
    setDismissible(false);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    QLabel* heading = UIUtils::plainLabel(QString(kTitle), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 18, true);
    layout->addWidget(heading);
    auto* spinner = new QProgressBar(this);
    // A range of 0 to 0 turns the progress bar into a busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    layout->addWidget(spinner);
    m_progress = UIUtils::plainLabel(QString(), this);
    m_progress->setObjectName(QStringLiteral("progressLabel"));
    m_progress->setWordWrap(true);
    layout->addWidget(m_progress);
    m_keepOpen = UIUtils::plainLabel(QString(kKeepOpenText), this);
    m_keepOpen->setObjectName(QStringLiteral("keepOpenLabel"));
    TextStyleHelpers::styleText(m_keepOpen, AppColors::Role::secondaryText, 12);
    layout->addWidget(m_keepOpen);
    // The initial call shows the default text and hides the keep-open line.
    setProgressText(QString());
}

UpdateProgressDialog* UpdateProgressDialog::open(QWidget* parent) {
    auto* dialog = new UpdateProgressDialog(parent);
    dialog->openAsRoute(QString(kTitle));
    return dialog;
}

void UpdateProgressDialog::setProgressText(const QString& text) {
    m_progress->setText(text.isEmpty() ? QStringLiteral("Updating game systems...") : text);
    // The check reads the argument, not the shown text. An empty argument therefore shows
    // "Updating game systems..." but hides the keep-open line. "Updating rules" shows it;
    // "Downloading" hides it. The match is case-sensitive.
    m_keepOpen->setVisible(text.contains(QLatin1String("Updating")));
}
