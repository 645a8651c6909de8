/*
 * Edits one custom target record, held in the shared screen state at a fixed position in
 * `_customTargets`. The constructor takes a snapshot of the record, builds the text fields,
 * drop-downs and keyword chips, and connects the buttons. Drop-downs and chips write into the
 * record at once through `record()`. The four text fields reach the record only in `onSave`. Save
 * and Remove run as detached coroutines that hold the dialog through a QPointer, so they stop
 * touching it if it is deleted while they wait. `m_stored` limits each dialog to one store of the
 * records: `markStored` before an explicit save, or else `storeChoicesLeftUnsaved` when the dialog
 * finishes or is destroyed and the record differs from the snapshot.
 */
#include "modals/custom_target_dialog.h"

#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "platform/notifier.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_results_view.h"
#include "widgets/flow_layout.h"
#include "widgets/wheel_guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Role = AppColors::Role;
namespace Targets = MathHammerCustomTargets;

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    TextStyleHelpers::styleText(label, Role::secondaryText, 12, true);
    return label;
}

// The validator accepts only digits, and it also accepts an empty field. A cleared field therefore
// reaches `Targets::validate` and is not blocked while typing. Signs and decimal points cannot be
// typed at all.
QLineEdit* numberField(const QString& name, int value, QWidget* parent) {
    auto* field = new QLineEdit(QString::number(value), parent);
    field->setObjectName(name);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

void showInvalidInput(const QString& message) {
    Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Invalid Input"), message));
}

// The dialog is marked stored before the save is awaited. If the dialog is closed or destroyed
// during the await, `storeChoicesLeftUnsaved` then returns at once instead of starting a second
// store. Each use of the dialog is guarded because the QPointer becomes null when the dialog is
// deleted while the task is suspended. The save itself still runs to completion.
QCoro::Task<> saveAndClose(QPointer<CustomTargetDialog> dialog, std::function<QCoro::Task<>()> save) {
    if (dialog)
        dialog->markStored();
    if (save)
        co_await save();
    if (dialog)
        dialog->finish();
}

// The state is taken by shared_ptr and the hooks by value, so both stay usable across the await
// even if the dialog is deleted meanwhile.
QCoro::Task<> confirmRemoval(QPointer<CustomTargetDialog> dialog, std::shared_ptr<MathHammerScreenState> state,
                             int position, CustomTargetDialog::Hooks hooks) {
    // If the position is out of range, for example because the record was already removed, the
    // task ends without asking.
    if (position < 0 || size_t(position) >= state->_customTargets.size())
        co_return;
    const QString name = Targets::nameOf(state->_customTargets[size_t(position)], position);
    DialogRequest request;
    request.title = QStringLiteral("Remove Custom Target");
    request.message = QStringLiteral("Are you sure you want to remove \"") + name + QStringLiteral("\"?");
    request.actions = {DialogAction{QStringLiteral("Cancel"), {}}, DialogAction{QStringLiteral("Remove"), {}}};
    // The task suspends until the question is answered. Any answer other than "Remove", including
    // no answer at all, leaves the record alone.
    const std::optional<QString> answer = co_await DialogPresenter::instance().show(request);
    // If the dialog was closed while the question was open, nothing is removed.
    if (!dialog || answer != QStringLiteral("Remove"))
        co_return;
    if (!Targets::remove(*state, position))
        co_return;
    // The order is `removed`, then `changed`, then the awaited save, as the hooks' contract in the
    // header gives it.
    if (hooks.removed)
        hooks.removed();
    if (hooks.changed)
        hooks.changed();
    co_await saveAndClose(dialog, hooks.save);
}

} // namespace

CustomTargetDialog::CustomTargetDialog(std::shared_ptr<MathHammerScreenState> state, int position, Hooks hooks,
                                       QWidget* parent)
    : RouteDialog(parent), m_state(std::move(state)), m_position(position), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("customTargetDialog"));
    // No minimum width of its own: the layout's minimum holds, so the action
    // row is never narrower than its buttons at any text size.
    resize(480, 720);
    // This snapshot is what `storeChoicesLeftUnsaved` compares against. An out-of-range position
    // gives an empty object, so every field falls back to its default.
    const OrderedJson current = record() ? *record() : OrderedJson::object();
    m_opened = current;
    // `finished` covers each way the dialog finishes. The destructor covers deletion without a
    // finish. `m_stored` turns whichever call comes second into a no-op.
    connect(this, &QDialog::finished, this, [this] { storeChoicesLeftUnsaved(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(12);
    // The title shows the position counted from 1, so position 0 reads "Edit Custom Target 1".
    QLabel* title = UIUtils::plainLabel(QStringLiteral("Edit Custom Target %1").arg(position + 1), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    TextStyleHelpers::styleText(title, Role::primaryText, 18, true);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("customTargetScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(6);

    column->addWidget(fieldLabel(QStringLiteral("Target Name"), content));
    m_name = new QLineEdit(Targets::nameOf(current, position), content);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setMaxLength(Targets::kMaxNameLength);
    column->addWidget(m_name);
    column->addWidget(fieldLabel(QStringLiteral("Number of Models"), content));
    m_number = numberField(QStringLiteral("numberField"), Targets::intOf(current, "number", 1), content);
    column->addWidget(m_number);
    column->addWidget(fieldLabel(QStringLiteral("Toughness"), content));
    m_toughness = numberField(QStringLiteral("toughnessField"), Targets::intOf(current, "toughness", 1), content);
    column->addWidget(m_toughness);
    column->addWidget(fieldLabel(QStringLiteral("Wounds per Model"), content));
    m_wounds = numberField(QStringLiteral("woundsField"), Targets::intOf(current, "wounds", 1), content);
    column->addWidget(m_wounds);

    const auto combo = [&](const QString& label, const char* key, const QList<TargetChoice>& choices,
                           const OrderedJson& fallback) {
        column->addWidget(fieldLabel(label, content));
        column->addWidget(addCombo(label, key, choices, fallback));
    };
    // The last argument is the value preselected when the record has no entry for the key, or a
    // null entry. Here Save starts at 6 and the option drop-downs start at "none".
    combo(QStringLiteral("Save"), "save", Targets::saveChoices(), 6);
    combo(QStringLiteral("Invulnerable Save"), "invul", Targets::invulChoices(), 0);
    combo(QStringLiteral("Feel No Pain"), "feelNoPain", Targets::feelNoPainChoices(), 0);
    combo(QStringLiteral("Damage Modification"), "damageModifier", Targets::damageChoices(), 0);
    combo(QStringLiteral("-1 to Hit"), "hitModifierOption", Targets::hitOptionChoices(), "none");
    combo(QStringLiteral("-1 to Wound"), "woundModifierOption", Targets::woundOptionChoices(), "none");
    combo(QStringLiteral("-1 AP"), "apModifierOption", Targets::hitOptionChoices(), "none");

    QLabel* keywordsHeading = UIUtils::plainLabel(QStringLiteral("Keywords"), content);
    TextStyleHelpers::styleText(keywordsHeading, Role::primaryText, 14, true);
    column->addSpacing(6);
    column->addWidget(keywordsHeading);
    auto* chips = new QWidget(content);
    chips->setObjectName(QStringLiteral("keywordChoices"));
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // Each chip's click toggles the keyword in the record and then re-syncs every chip from the
    // record. Each chip's checked state therefore follows the record, not the button's own toggle.
    // When the record is gone, the click changes nothing in the state.
    for (const QString& keyword : m_state->_availableKeywords) {
        auto* chip = new QPushButton(keyword, chips);
        chip->setObjectName(unitObjectName(QStringLiteral("keywordChip"), keyword));
        chip->setCheckable(true);
        ThemeFollower::styleSheet(chip, UIUtils::choiceChipStyle(true));
        connect(chip, &QPushButton::clicked, this, [this, keyword] {
            if (OrderedJson* r = record()) {
                Targets::toggleKeyword(*r, keyword);
                refreshKeywords();
            }
        });
        m_keywordChips.insert(keyword, chip);
        flow->addWidget(chip);
    }
    column->addWidget(chips);
    m_selected = UIUtils::plainLabel(QString(), content);
    m_selected->setObjectName(QStringLiteral("selectedKeywords"));
    m_selected->setWordWrap(true);
    TextStyleHelpers::styleText(m_selected, Role::secondaryText, 12, false, true);
    column->addWidget(m_selected);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(QStringLiteral("Remove Target"), this);
    remove->setObjectName(QStringLiteral("removeTargetButton"));
    // Only Save is the default button, so Enter in a field triggers Save and never Remove or
    // Cancel.
    remove->setAutoDefault(false);
    // The theme's danger button, as a question's destroying action is drawn.
    remove->setProperty("danger", true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(save, &QPushButton::clicked, this, [this] { onSave(); });
    connect(remove, &QPushButton::clicked, this, [this] { onRemove(); });
    // The chips and the "Selected:" line get their first state from the record.
    refreshKeywords();
}

// This catches a dialog deleted without emitting `finished`. If a store already happened, the call
// does nothing.
CustomTargetDialog::~CustomTargetDialog() {
    storeChoicesLeftUnsaved();
}

// `m_stored` is set before any check, so later calls return even when this one stored nothing. A
// store happens only when the record still exists, differs from the snapshot and a save hook is
// set. For example, changing Save from 6 to 4 and pressing Cancel stores. Changing it and changing
// it back stores nothing. The save is detached because this can run inside the destructor, which
// cannot await.
void CustomTargetDialog::storeChoicesLeftUnsaved() {
    if (m_stored)
        return;
    m_stored = true;
    const OrderedJson* r = record();
    if (!r || *r == m_opened || !m_hooks.save)
        return;
    startDetached(m_hooks.save(), QStringLiteral("Error saving custom targets data"));
}

// The record is looked up again on every use, because removing or adding records can leave a kept
// pointer into the vector dangling. The result is null when the position is out of range.
OrderedJson* CustomTargetDialog::record() {
    if (m_position < 0 || size_t(m_position) >= m_state->_customTargets.size())
        return nullptr;
    return &m_state->_customTargets[size_t(m_position)];
}

QComboBox* CustomTargetDialog::addCombo(const QString& label, const char* key, const QList<TargetChoice>& choices,
                                        const OrderedJson& fallback) {
    // The box is created without a parent and gets one when the caller adds it to the column
    // layout.
    auto* box = new QComboBox;
    const QString name = QString::fromLatin1(key);
    box->setObjectName(name + QStringLiteral("Combo"));
    WheelGuard::install(box);
    box->setToolTip(label);
    // The record's value for the key wins unless it is missing or null.
    OrderedJson current = fallback;
    if (OrderedJson* r = record(); r && r->is_object()) {
        const auto it = r->find(key);
        if (it != r->end() && !it->is_null())
            current = *it;
    }
    int chosen = -1;
    for (int i = 0; i < choices.size(); ++i) {
        // Each item stores its choice value as JSON text. Parsing that text on activation restores
        // the exact JSON type: 6 stays a number and "none" stays a string.
        box->addItem(choices[i].label, QString::fromStdString(choices[i].value.dump()));
        // This is JSON equality, so a stored "6" string does not match the choice 6. If no choice
        // matches, index -1 leaves the box blank.
        if (choices[i].value == current)
            chosen = i;
    }
    box->setCurrentIndex(chosen);
    // `activated` fires only on a user's choice, not on `setCurrentIndex`, so building the box
    // writes nothing into the record.
    connect(box, &QComboBox::activated, this, [this, box, name](int index) {
        if (index < 0)
            return;
        OrderedJson* r = record();
        // The record is looked up again at this point. A record that is not an object is left
        // untouched, so no key is forced into it.
        if (!r || !r->is_object())
            return;
        (*r)[name.toStdString()] = OrderedJson::parse(box->itemData(index).toString().toStdString());
        if (m_hooks.changed)
            m_hooks.changed();
    });
    m_combos.insert(name, box);
    return box;
}

void CustomTargetDialog::refreshKeywords() {
    const QStringList keywords = record() ? Targets::keywordsOf(*record()) : QStringList();
    for (auto it = m_keywordChips.constBegin(); it != m_keywordChips.constEnd(); ++it)
        it.value()->setChecked(keywords.contains(it.key()));
    m_selected->setText(QStringLiteral("Selected: ") + keywords.join(QStringLiteral(", ")));
    // The "Selected:" line is hidden while no keyword is chosen.
    m_selected->setVisible(!keywords.isEmpty());
}

// `m_busy` blocks a second Save, or a Remove, while a save runs. It stays set, because the dialog
// finishes once that save completes.
void CustomTargetDialog::onSave() {
    if (m_busy)
        return;
    // Validation comes before any write. Invalid input leaves the dialog open and the record
    // unchanged.
    if (const auto error = Targets::validate(m_name->text(), m_number->text(), m_toughness->text(), m_wounds->text())) {
        showInvalidInput(*error);
        return;
    }
    OrderedJson* r = record();
    // If the record has been removed meanwhile, there is nothing to save and the dialog just
    // closes.
    if (!r) {
        finish();
        return;
    }
    m_busy = true;
    // The four text fields reach the record only here. Cancel discards them even though drop-down
    // and chip changes are kept.
    Targets::applyInputs(*r, m_name->text(), m_number->text(), m_toughness->text(), m_wounds->text());
    if (m_hooks.changed)
        m_hooks.changed();
    startDetached(saveAndClose(QPointer<CustomTargetDialog>(this), m_hooks.save),
                  QStringLiteral("Error saving custom targets data"));
}

void CustomTargetDialog::onRemove() {
    if (m_busy)
        return;
    // The state and hooks are passed by value, so the confirmation keeps working even if the
    // dialog is deleted while the question is open.
    startDetached(confirmRemoval(QPointer<CustomTargetDialog>(this), m_state, m_position, m_hooks),
                  QStringLiteral("Error removing custom target"));
}
