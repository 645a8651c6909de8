/*
 * Lays out the create-roster card and keeps it in step with a CreateRosterForm that owns the
 * lists, the choices and the creation state. User choices flow from each drop-down's activated
 * signal into the form. Every form change comes back through refresh, which refills all four
 * drop-downs and the button from the form. The form's start is queued until after construction,
 * and a submit is ignored while a creation is already running.
 */
#include "screens/create_roster_screen.h"

#include "controllers/app_controller.h"
#include "platform/async.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"
#include "widgets/wheel_guard.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QComboBox* dropDown(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setPlaceholderText(placeholder);
    // The box sizes to a minimum of 20 characters instead of its longest item, so long entries do
    // not widen the card; callers may raise the minimum.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(20);
    WheelGuard::install(box);
    return box;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    TextStyleHelpers::styleText(label, AppColors::Role::secondaryText, 13);
    return label;
}

// Replaces the items (text, data) and shows `current` (none when absent),
// without reporting a choice.
void fill(QComboBox* box, const QList<QPair<QString, QString>>& items, const std::optional<QString>& current) {
    // Signals are blocked so that clear, addItem and setCurrentIndex emit no change signals while
    // refresh rebuilds the box.
    const QSignalBlocker blocker(box);
    box->clear();
    int index = -1;
    for (const auto& [text, data] : items) {
        if (current && data == *current)
            index = box->count();
        box->addItem(text, data);
    }
    box->setCurrentIndex(index);
}

} // namespace

CreateRosterScreen::CreateRosterScreen(AppController& controller, const RouteEntry& entry, RouteStack& stack,
                                       QWidget* parent)
    : Page(parent), m_controller(&controller) {
    setObjectName(QStringLiteral("createRosterScreen"));
    // The form is a child of this page and is deleted with it. The stack is passed on so the form
    // can navigate.
    m_form = new CreateRosterForm(controller, stack, this);

    QPointer<RouteStack> routes(&stack);
    // The stack is held through a QPointer. The back arrow clears the whole stack and pushes "/"
    // instead of popping, so it leads home from any depth.
    setAppBar(QStringLiteral("Create Roster"), true, [routes] {
        if (routes)
            routes->clearAndPush(QStringLiteral("/"));
    });
    // The platform's back does not leave the form.
    stack.setMayLeave(entry.id, [] { return false; });

    auto* card = new QFrame(this);
    card->setProperty("card", true);
    card->setMaximumWidth(900);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(6);

    column->addWidget(fieldLabel(QStringLiteral("Roster Name *"), card));
    m_name = new QLineEdit(card);
    m_name->setObjectName(QStringLiteral("rosterNameField"));
    m_name->setPlaceholderText(QStringLiteral("Enter your roster name"));
    column->addWidget(m_name);
    column->addSpacing(8);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->addWidget(fieldLabel(QStringLiteral("Game System"), card));
    m_gameSystem = dropDown(QStringLiteral("gameSystemDropDown"), QStringLiteral("Game System"), card);
    // Room for "Warhammer 40,000 10th Edition" and a branch.
    m_gameSystem->setMinimumContentsLength(34);
    left->addWidget(m_gameSystem);
    auto* right = new QVBoxLayout;
    right->addWidget(fieldLabel(QStringLiteral("Catalogue"), card));
    m_catalogue = dropDown(QStringLiteral("catalogueDropDown"), QStringLiteral("Catalogue"), card);
    right->addWidget(m_catalogue);
    pair->addLayout(left, 1);
    pair->addLayout(right, 1);
    column->addLayout(pair);
    column->addSpacing(8);

    column->addWidget(fieldLabel(QStringLiteral("Force Entry"), card));
    m_forceEntry = dropDown(QStringLiteral("forceEntryDropDown"), QStringLiteral("Force Entry"), card);
    column->addWidget(m_forceEntry);
    column->addSpacing(8);

    column->addWidget(fieldLabel(QStringLiteral("Folder (Optional)"), card));
    m_folder = dropDown(QStringLiteral("folderDropDown"), QStringLiteral("Folder (Optional)"), card);
    column->addWidget(m_folder);
    column->addSpacing(16);

    auto* buttonRow = new QHBoxLayout;
    m_progress = new QProgressBar(card);
    m_progress->setObjectName(QStringLiteral("creatingProgress"));
    // A range of 0 to 0 turns the bar into a busy indicator with no progress value.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(18, 18);
    m_progress->hide();
    m_create = new QPushButton(QStringLiteral("Create Roster"), card);
    m_create->setObjectName(QStringLiteral("createRosterButton"));
    m_create->setMinimumHeight(40);
    buttonRow->addWidget(m_progress);
    buttonRow->addWidget(m_create, 1);
    column->addLayout(buttonRow);

    contentLayout()->addWidget(card, 0, Qt::AlignHCenter);
    contentLayout()->addStretch(1);

    // activated fires only on user choices, so the programmatic refills in refresh do not echo
    // back into the form. The item data, not the text, is what the form receives.
    connect(m_gameSystem, &QComboBox::activated, this,
            [this](int index) { m_form->chooseGameSystem(m_gameSystem->itemData(index).toString()); });
    connect(m_catalogue, &QComboBox::activated, this,
            [this](int index) { m_form->chooseCatalogue(m_catalogue->itemData(index).toString()); });
    connect(m_forceEntry, &QComboBox::activated, this,
            [this](int index) { m_form->chooseForceEntry(m_forceEntry->itemData(index).toString()); });
    connect(m_folder, &QComboBox::activated, this,
            [this](int index) { m_form->chooseFolder(m_folder->itemData(index).toString()); });
    // The button and Enter in the name field both reach submit, so submit has to reject a repeat
    // by itself.
    connect(m_create, &QPushButton::clicked, this, &CreateRosterScreen::submit);
    connect(m_name, &QLineEdit::returnPressed, this, &CreateRosterScreen::submit);
    connect(m_form, &CreateRosterForm::changed, this, &CreateRosterScreen::refresh);
    // Filled once now, so the boxes show whatever the form holds before start runs.
    refresh();

    // After the first frame: the watchers, then the game systems reloaded.
    QPointer<CreateRosterForm> form(m_form);
    // Queued, so start runs on a later turn of the event loop, after the page is built and shown.
    // The QPointer skips the call if the form was destroyed in between.
    QMetaObject::invokeMethod(
        this,
        [form] {
            if (form)
                startDetached(form->start(), QStringLiteral("Error starting the create-roster form"));
        },
        Qt::QueuedConnection);
}

void CreateRosterScreen::refresh() {
    QList<QPair<QString, QString>> items;
    for (const QString& id : m_form->gameSystems())
        items.append({AppController::formatGameSystemName(id), id});
    fill(m_gameSystem, items, m_form->chosenGameSystem());

    items.clear();
    // Catalogues use the name as both the text and the data.
    for (const QString& name : m_form->catalogues())
        items.append({name, name});
    fill(m_catalogue, items, m_form->chosenCatalogue());

    items.clear();
    for (const ForceEntry& entry : m_form->forceEntries())
        items.append({entry.name, entry.id});
    const auto& forceEntry = m_form->chosenForceEntry();
    // The force entry and the folder are matched by id. When nothing is chosen, nullopt is passed
    // and no item is selected.
    fill(m_forceEntry, items, forceEntry ? std::optional<QString>(forceEntry->id) : std::nullopt);

    items.clear();
    for (const auto& folder : m_form->folders())
        items.append({folder->name, folder->id});
    const auto& folder = m_form->chosenFolder();
    fill(m_folder, items, folder ? std::optional<QString>(folder->id) : std::nullopt);

    const bool creating = m_form->isCreating();
    // While creating, the button is disabled and relabelled, and the busy indicator shows beside
    // it.
    m_create->setEnabled(!creating);
    m_create->setText(creating ? QStringLiteral("Creating...") : QStringLiteral("Create Roster"));
    m_progress->setVisible(creating);
}

void CreateRosterScreen::submit() {
    // Checked here as well, because Enter in the name field reaches submit even while the button
    // is disabled.
    if (m_form->isCreating())
        return;
    // The name is read at press time and passed to the form's create task, which runs detached
    // under a failure label.
    startDetached(m_form->create(m_name->text()), QStringLiteral("Failed to create roster"));
}
