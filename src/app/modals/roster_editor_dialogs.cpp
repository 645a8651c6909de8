/*
 * Builds the roster editor's dialogs on EditorDialog, a route dialog with a wrapping title, a
 * scrolling column of limited height and a button row. Each show function creates the dialog,
 * fills its column, adds buttons and then calls present, which appends a bottom stretch and opens
 * the route. Edits go to RosterEditorState through a QPointer, so a press after the state is
 * destroyed changes nothing. The counter list never edits in place: each change finishes it and
 * opens a fresh list, and the single-counter editor reopens the list after a save. Waiting work,
 * such as confirmation, adding and exporting, runs as detached coroutines.
 */
#include "modals/roster_editor_dialogs.h"

#include "controllers/app_controller.h"
#include "models/army_list.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/add_entry_listing.h"
#include "view_models/roster_editor_state.h"
#include "widgets/tap_frame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace RosterEditorDialogs {

namespace {

// Name fields allow 50 characters and note fields 1000; the scrolling content is capped at 460
// pixels high.
constexpr int kNameLength = 50;
constexpr int kNotesLength = 1000;
constexpr int kContentHeight = 460;

// A single-line field with a "<n>/<max>" counter under it.
QLineEdit* nameField(EditorDialog* dialog, const QString& objectName, const QString& label, const QString& text,
                     const QString& hint = {}) {
    if (!label.isEmpty()) {
        QLabel* caption = UIUtils::plainLabel(label, dialog->content());
        TextStyleHelpers::styleText(caption, AppColors::Role::secondaryText, 12);
        dialog->column()->addWidget(caption);
    }
    auto* field = new QLineEdit(dialog->content());
    field->setObjectName(objectName);
    // A name the roster already holds is shown whole, even when it is longer
    // than a new name may be (the copy of a long name).
    field->setMaxLength(std::max(kNameLength, int(text.size())));
    // The text is set after the limit so it is never cut; a 60-character name gives a limit of 60
    // and a counter of 60/60.
    field->setText(text);
    field->setPlaceholderText(hint);
    dialog->column()->addWidget(field);
    QLabel* counter = UIUtils::plainLabel(QString(), dialog->content());
    counter->setObjectName(objectName + QStringLiteral("Counter"));
    counter->setAlignment(Qt::AlignRight);
    TextStyleHelpers::styleText(counter, AppColors::Role::secondaryText, 11);
    // The counter reads the field's own limit, so for a long existing name it counts against that
    // longer length.
    auto update = [field, counter] {
        counter->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(field->maxLength()));
    };
    QObject::connect(field, &QLineEdit::textChanged, counter, update);
    // Called once so the counter is right before any edit.
    update();
    dialog->column()->addWidget(counter);
    return field;
}

// A multi-line field that takes at most `maxLength` characters, with a counter.
QPlainTextEdit* textField(EditorDialog* dialog, const QString& objectName, const QString& label, const QString& text,
                          int lines, int maxLength) {
    if (!label.isEmpty()) {
        QLabel* caption = UIUtils::plainLabel(label, dialog->content());
        TextStyleHelpers::styleText(caption, AppColors::Role::secondaryText, 12);
        dialog->column()->addWidget(caption);
    }
    auto* field = new QPlainTextEdit(dialog->content());
    field->setObjectName(objectName);
    field->setPlaceholderText(QStringLiteral("Enter notes"));
    // Starting text longer than the limit is cut to it; a 1200-character note opens with its first
    // 1000.
    field->setPlainText(text.left(maxLength));
    // Height for the given number of lines of the field's font, plus 16 pixels.
    field->setFixedHeight(QFontMetrics(field->font()).lineSpacing() * lines + 16);
    dialog->column()->addWidget(field);
    QLabel* counter = UIUtils::plainLabel(QString(), dialog->content());
    counter->setObjectName(objectName + QStringLiteral("Counter"));
    counter->setAlignment(Qt::AlignRight);
    TextStyleHelpers::styleText(counter, AppColors::Role::secondaryText, 11);
    auto update = [field, counter, maxLength] {
        const QString current = field->toPlainText();
        // QPlainTextEdit has no length limit of its own, so an edit or paste past it is cut back
        // here after the fact and the cursor moved to the end.
        if (current.size() > maxLength) {
            // Signals are blocked during the cut, so setPlainText does not fire textChanged and
            // run this lambda again.
            const QSignalBlocker block(field);
            field->setPlainText(current.left(maxLength));
            field->moveCursor(QTextCursor::End);
        }
        counter->setText(QStringLiteral("%1/%2").arg(field->toPlainText().size()).arg(maxLength));
    };
    // The counter is the context object, so the connection ends when the counter is destroyed.
    QObject::connect(field, &QPlainTextEdit::textChanged, counter, update);
    update();
    dialog->column()->addWidget(counter);
    return field;
}

// A list row: a plain-text title, an optional subtitle, trailing widgets.
// A row of a list dialog: a title, an optional subtitle, and the trailing
// controls' layout. `row` is a plain frame, or a tap frame for a tile that
// acts on a tap anywhere outside its buttons.
template <typename Frame>
Frame* listRow(Frame* row, const QString& objectName, const QString& title, const QString& subtitle,
               QHBoxLayout** trailing = nullptr) {
    row->setObjectName(objectName);
    row->setProperty("card", true);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 8, 6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* titleLabel = UIUtils::plainLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // A long name wraps: the row keeps to the list's width.
    titleLabel->setWordWrap(true);
    TextStyleHelpers::styleText(titleLabel, AppColors::Role::primaryText, 14, true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel* sub = UIUtils::plainLabel(subtitle, row);
        sub->setObjectName(QStringLiteral("subtitleLabel"));
        sub->setWordWrap(true);
        TextStyleHelpers::styleText(sub, AppColors::Role::secondaryText, 12);
        texts->addWidget(sub);
    }
    // The text column takes stretch 1, pushing the trailing controls to the row's right edge.
    layout->addLayout(texts, 1);
    auto* trail = new QHBoxLayout();
    trail->setSpacing(4);
    layout->addLayout(trail);
    // The trailing layout is always created; only callers that pass a pointer get it back to fill.
    if (trailing)
        *trailing = trail;
    return row;
}


} // namespace

// A route dialog that Qt deletes when it closes, so the show functions never delete the dialogs
// they create.
EditorDialog::EditorDialog(const QString& objectName, const QString& title, QWidget* parent)
    : RouteDialog(parent), m_title(title) {
    setObjectName(objectName);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(440);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 20, 20, 16);
    m_layout->setSpacing(10);
    QLabel* heading = UIUtils::plainLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 18, true);
    // A maximum vertical policy keeps a wrapped title from taking more height than its text needs.
    heading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_layout->addWidget(heading);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list scrolls up and down only; its rows take the viewport's width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(kContentHeight);
    m_content = new QWidget(scroll);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    scroll->setWidget(m_content);
    // Stretch 1 lets the scroll area take spare height up to its 460-pixel cap.
    m_layout->addWidget(scroll, 1);
    // Room the list cannot take (it grows to a limit) goes above the buttons.
    m_layout->addStretch(0);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_layout->addLayout(buttons);
    // Buttons are added after the leading stretch, so they line up at the right in the order they
    // are added.
    m_buttons = buttons;
}

QPushButton* EditorDialog::addButton(const QString& label, const QString& objectName) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(objectName);
    // No auto-default, so a focused button does not take Enter; only addDefaultButton makes a
    // button the default.
    button->setAutoDefault(false);
    m_buttons->addWidget(button);
    return button;
}

QPushButton* EditorDialog::addDefaultButton(const QString& label, const QString& objectName) {
    QPushButton* button = addButton(label, objectName);
    button->setDefault(true);
    return button;
}

void EditorDialog::addCancelButton() {
    // Cancel finishes the dialog without any change to the state.
    connect(addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked, this,
            [this] { finish(); });
}

void EditorDialog::present() {
    // The stretch goes in after every row has been added, so present comes last; it keeps the rows
    // packed at the top.
    m_column->addStretch(1);
    openAsRoute(m_title);
}

// ---------------------------------------------------------------------------
// Roster notes and counters

EditorDialog* showRosterCounterDialog(QWidget* parent, RosterEditorState& state, const QString& name, int64_t value) {
    // With an empty name the dialog adds a new roster counter, as the add-entry dialog opens it
    // with an empty name and 0.
    auto* dialog = new EditorDialog(QStringLiteral("rosterCounterDialog"), QStringLiteral("Counter"), parent);
    QLineEdit* nameEdit = nameField(dialog, QStringLiteral("counterNameField"), QStringLiteral("Counter Name"), name);
    QLabel* caption = UIUtils::plainLabel(QStringLiteral("Value"), dialog->content());
    TextStyleHelpers::styleText(caption, AppColors::Role::secondaryText, 12);
    dialog->column()->addWidget(caption);
    auto* valueEdit = new QLineEdit(QString::number(value), dialog->content());
    valueEdit->setObjectName(QStringLiteral("counterValueField"));
    valueEdit->setPlaceholderText(QStringLiteral("0"));
    // Only a hint for a numeric keyboard; the text is not checked here and goes to
    // saveRosterCounter as typed.
    valueEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    dialog->column()->addWidget(valueEdit);
    // The state may be destroyed while the dialog is open; the save handler checks this pointer
    // before use.
    QPointer<RosterEditorState> guard(&state);
    dialog->addCancelButton();
    QObject::connect(dialog->addDefaultButton(QStringLiteral("Save"), QStringLiteral("saveButton")), &QPushButton::clicked,
                     dialog, [dialog, guard, name, nameEdit, valueEdit] {
                         // The first name identifies the counter being edited and the field holds
                         // its new name; a save that is not accepted leaves the dialog open with
                         // its input.
                         if (guard && guard->saveRosterCounter(name, nameEdit->text(), valueEdit->text()).accepted)
                             dialog->finish();
                     });
    dialog->present();
    nameEdit->setFocus();
    return dialog;
}

EditorDialog* showRosterNoteDialog(QWidget* parent, RosterEditorState& state, const QString& name,
                                   const QString& text) {
    auto* dialog = new EditorDialog(QStringLiteral("rosterNoteDialog"), QStringLiteral("Notes"), parent);
    QLineEdit* nameEdit = nameField(dialog, QStringLiteral("noteNameField"), QStringLiteral("Note Name"), name);
    QPlainTextEdit* content =
        textField(dialog, QStringLiteral("noteContentField"), QStringLiteral("Note Content"), text, 8, kNotesLength);
    QPointer<RosterEditorState> guard(&state);
    dialog->addCancelButton();
    // A save that is not accepted leaves the dialog open with its text.
    QObject::connect(dialog->addButton(QStringLiteral("Save"), QStringLiteral("saveButton")), &QPushButton::clicked,
                     dialog, [dialog, guard, name, nameEdit, content] {
                         if (guard && guard->saveRosterNote(name, nameEdit->text(), content->toPlainText()).accepted)
                             dialog->finish();
                     });
    dialog->present();
    nameEdit->setFocus();
    return dialog;
}

// ---------------------------------------------------------------------------
// Unit actions

namespace {

// Looks the selection up in the controller's current army list; null when no unit has that id, and
// each unit dialog below then returns null without opening.
const Selection* unitOf(RosterEditorState& state, const QString& selectionId) {
    return RosterEditorEdits::findUnit(state.controller().currentArmyList(), selectionId).unit;
}

} // namespace

EditorDialog* showRenameDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId) {
    const Selection* unit = unitOf(state, selectionId);
    if (!unit)
        return nullptr;
    auto* dialog = new EditorDialog(QStringLiteral("renameDialog"), QStringLiteral("Rename Selection"), parent);
    QLineEdit* field =
        nameField(dialog, QStringLiteral("renameField"), QString(), unit->name, QStringLiteral("Enter new name"));
    QPointer<RosterEditorState> guard(&state);
    dialog->addCancelButton();
    QObject::connect(dialog->addDefaultButton(QStringLiteral("Rename"), QStringLiteral("renameButton")),
                     &QPushButton::clicked, dialog, [dialog, guard, selectionId, field] {
                         // Only a true result from renameUnit closes the dialog; otherwise it
                         // stays open with the typed name.
                         if (guard && guard->renameUnit(selectionId, field->text()))
                             dialog->finish();
                     });
    dialog->present();
    field->setFocus();
    return dialog;
}

EditorDialog* showUnitNotesDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId) {
    const Selection* unit = unitOf(state, selectionId);
    if (!unit)
        return nullptr;
    auto* dialog = new EditorDialog(QStringLiteral("unitNotesDialog"), QStringLiteral("Notes"), parent);
    QPlainTextEdit* field = textField(dialog, QStringLiteral("unitNotesField"), QString(),
                                      unit->notes.value_or(QString()), 10, kNotesLength);
    QPointer<RosterEditorState> guard(&state);
    dialog->addCancelButton();
    QObject::connect(dialog->addButton(QStringLiteral("Save"), QStringLiteral("saveButton")), &QPushButton::clicked,
                     dialog, [dialog, guard, selectionId, field] {
                         // Save always closes the dialog; when the state is gone, nothing is
                         // saved.
                         if (guard)
                             guard->setUnitNotes(selectionId, field->toPlainText());
                         dialog->finish();
                     });
    dialog->present();
    field->setFocus();
    return dialog;
}

EditorDialog* showUnitCountersDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId) {
    const Selection* unit = unitOf(state, selectionId);
    if (!unit)
        return nullptr;
    auto* dialog = new EditorDialog(QStringLiteral("unitCountersDialog"), QStringLiteral("Counters"), parent);
    QPointer<RosterEditorState> guard(&state);
    // The parent is guarded too, since reopening needs it and it may be gone by the time a button
    // is pressed.
    QPointer<QWidget> owner(parent);
    // Every change closes the list and opens it again with the new values.
    auto reopenAfter = [dialog, guard, owner, selectionId](std::function<void(RosterEditorState&)> change) {
        // Turns a state change into a click handler: apply it, finish this list, then open a fresh
        // one for the same unit so the rows show new values. Nothing happens at all when the state
        // is gone.
        return [dialog, guard, owner, selectionId, change] {
            if (!guard)
                return;
            change(*guard);
            dialog->finish();
            // Without the parent, the list only closes.
            if (owner)
                showUnitCountersDialog(owner, *guard, selectionId);
        };
    };
    // Rows are numbered in the order of the unit's counters, giving unitCounterRow:0,
    // unitCounterRow:1 and so on.
    int position = 0;
    // A unit without a counters map shows only the Add Counter and Close buttons.
    if (unit->counters) {
        for (const auto& [name, value] : *unit->counters) {
            QHBoxLayout* trailing = nullptr;
            QFrame* row = listRow(new QFrame(dialog->content()), QStringLiteral("unitCounterRow:%1").arg(position++), name, {},
                                  &trailing);
            QToolButton* minus = UIUtils::toolButton(row, QStringLiteral("minusButton"), QStringLiteral("−"), QStringLiteral("Minus"));
            QLabel* valueLabel = UIUtils::plainLabel(QString::number(value), row);
            valueLabel->setObjectName(QStringLiteral("valueLabel"));
            valueLabel->setMinimumWidth(28);
            valueLabel->setAlignment(Qt::AlignCenter);
            QToolButton* plus = UIUtils::toolButton(row, QStringLiteral("plusButton"), QStringLiteral("+"), QStringLiteral("Plus"));
            QToolButton* edit = UIUtils::toolButton(row, QStringLiteral("editButton"), QStringLiteral("Edit"), QStringLiteral("Edit"));
            QToolButton* duplicate =
                UIUtils::toolButton(row, QStringLiteral("duplicateButton"), QStringLiteral("Duplicate"), QStringLiteral("Duplicate"));
            QToolButton* remove =
                UIUtils::toolButton(row, QStringLiteral("removeButton"), QStringLiteral("Remove"), QStringLiteral("Remove"));
            // Trailing order: minus, value, plus, then edit, duplicate and remove.
            for (QWidget* w : {static_cast<QWidget*>(minus), static_cast<QWidget*>(valueLabel), static_cast<QWidget*>(plus),
                               static_cast<QWidget*>(edit), static_cast<QWidget*>(duplicate),
                               static_cast<QWidget*>(remove)})
                trailing->addWidget(w);
            // Copied into a named QString that each lambda below captures by value.
            const QString counterName = name;
            QObject::connect(plus, &QToolButton::clicked, dialog, reopenAfter([selectionId, counterName](RosterEditorState& s) {
                                 s.incrementUnitCounter(selectionId, counterName);
                             }));
            QObject::connect(minus, &QToolButton::clicked, dialog, reopenAfter([selectionId, counterName](RosterEditorState& s) {
                                 s.decrementUnitCounter(selectionId, counterName);
                             }));
            QObject::connect(duplicate, &QToolButton::clicked, dialog,
                             reopenAfter([selectionId, counterName](RosterEditorState& s) {
                                 s.duplicateUnitCounter(selectionId, counterName);
                             }));
            const int64_t counterValue = value;
            // Edit finishes the list and opens the single-counter editor with this counter's name
            // and value; a save there reopens the list.
            QObject::connect(edit, &QToolButton::clicked, dialog, [dialog, guard, owner, selectionId, counterName, counterValue] {
                dialog->finish();
                if (guard && owner)
                    showUnitCounterDialog(owner, *guard, selectionId, counterName, counterValue);
            });
            QObject::connect(remove, &QToolButton::clicked, dialog, [dialog, guard, owner, selectionId, counterName] {
                // The answer is matched by the action's label, so "Remove" here must equal the
                // string the coroutine checks.
                DialogRequest question;
                question.title = QStringLiteral("Remove Counter");
                question.message = QStringLiteral("Are you sure you want to remove \"") + counterName + QStringLiteral("\"?");
                question.actions = {DialogAction{QStringLiteral("Cancel"), {}}, DialogAction{QStringLiteral("Remove"), {}}};
                // The list may be closed or deleted while the question is open, so the coroutine
                // gets QPointers and checks each one after the await.
                QPointer<EditorDialog> list(dialog);
                // Everything the coroutine needs is passed as arguments to a lambda that captures
                // nothing; arguments live in the coroutine frame, while captures would belong to
                // the temporary lambda, which ends after this call.
                startDetached(
                    [](DialogRequest q, QPointer<EditorDialog> list, QPointer<RosterEditorState> guard,
                       QPointer<QWidget> owner, QString id, QString counter) -> QCoro::Task<> {
                        const auto answer = co_await DialogPresenter::instance().show(q);
                        // Any answer other than Remove leaves the counter in place, as does a
                        // state that is gone.
                        if (answer != QStringLiteral("Remove") || !guard)
                            co_return;
                        guard->removeUnitCounter(id, counter);
                        if (list)
                            list->finish();
                        if (owner)
                            showUnitCountersDialog(owner, *guard, id);
                    }(question, list, guard, owner, selectionId, counterName),
                    QStringLiteral("Removing a counter"));
            });
            dialog->column()->addWidget(row);
        }
    }
    QPushButton* add = new QPushButton(QStringLiteral("Add Counter"), dialog->content());
    add->setObjectName(QStringLiteral("addCounterButton"));
    dialog->column()->addWidget(add, 0, Qt::AlignLeft);
    // Add Counter finishes the list and opens the editor with an empty name and value 0.
    QObject::connect(add, &QPushButton::clicked, dialog, [dialog, guard, owner, selectionId] {
        dialog->finish();
        if (guard && owner)
            showUnitCounterDialog(owner, *guard, selectionId, QString(), 0);
    });
    QObject::connect(dialog->addButton(QStringLiteral("Close"), QStringLiteral("closeButton")), &QPushButton::clicked,
                     dialog, [dialog] { dialog->finish(); });
    dialog->present();
    return dialog;
}

EditorDialog* showUnitCounterDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId,
                                    const QString& name, int64_t value) {
    // Returns null, opening nothing, when the unit is gone.
    if (!unitOf(state, selectionId))
        return nullptr;
    auto* dialog = new EditorDialog(QStringLiteral("unitCounterDialog"), QStringLiteral("Counter"), parent);
    QLineEdit* nameEdit = nameField(dialog, QStringLiteral("counterNameField"), QStringLiteral("Counter Name"), name);
    QLabel* caption = UIUtils::plainLabel(QStringLiteral("Value"), dialog->content());
    TextStyleHelpers::styleText(caption, AppColors::Role::secondaryText, 12);
    dialog->column()->addWidget(caption);
    auto* valueEdit = new QLineEdit(QString::number(value), dialog->content());
    valueEdit->setObjectName(QStringLiteral("counterValueField"));
    valueEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    dialog->column()->addWidget(valueEdit);
    QPointer<RosterEditorState> guard(&state);
    QPointer<QWidget> owner(parent);
    dialog->addCancelButton();
    QObject::connect(dialog->addDefaultButton(QStringLiteral("Save"), QStringLiteral("saveButton")), &QPushButton::clicked,
                     dialog, [dialog, guard, owner, selectionId, name, nameEdit, valueEdit] {
                         // The editor finishes and the list reopens only when the save is
                         // accepted; otherwise it stays open with the input. An empty first name,
                         // as from Add Counter, is passed on as given.
                         if (!guard || !guard->saveUnitCounter(selectionId, name, nameEdit->text(), valueEdit->text()).accepted)
                             return;
                         dialog->finish();
                         if (owner)
                             showUnitCountersDialog(owner, *guard, selectionId);
                     });
    dialog->present();
    nameEdit->setFocus();
    return dialog;
}

EditorDialog* showAttachDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId) {
    if (!unitOf(state, selectionId))
        return nullptr;
    auto* dialog = new EditorDialog(QStringLiteral("attachDialog"), QStringLiteral("Attach to Unit"), parent);
    QPointer<RosterEditorState> guard(&state);
    // One tile per candidate the state offers; with none, only Cancel shows.
    for (const Selection* candidate : state.attachCandidates(selectionId)) {
        auto* tile = new QPushButton(candidate->name, dialog->content());
        tile->setObjectName(QStringLiteral("attachTile:") + candidate->id);
        tile->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
        const QString targetId = candidate->id;
        // A tap attaches and closes; the dialog closes even when the state is gone.
        QObject::connect(tile, &QPushButton::clicked, dialog, [dialog, guard, selectionId, targetId] {
            if (guard)
                guard->attachUnit(selectionId, targetId);
            dialog->finish();
        });
        dialog->column()->addWidget(tile);
    }
    dialog->addCancelButton();
    dialog->present();
    return dialog;
}

// ---------------------------------------------------------------------------
// The add-entry dialog

EditorDialog* showAddEntryDialog(QWidget* parent, RosterEditorState& state, const CategoryEntry& category,
                                 int forceIndex) {
    auto* dialog = new EditorDialog(QStringLiteral("addEntryDialog"),
                                    QStringLiteral("Available Selections for ") + category.name, parent);
    // Wider than the other editor dialogs, whose minimum is 440.
    dialog->setMinimumWidth(520);
    AppController& controller = state.controller();
    QPointer<RosterEditorState> guard(&state);
    QPointer<QWidget> owner(parent);
    // The category named Configuration gets no rules buttons and two extra tiles, one for roster
    // notes and one for roster counters.
    const bool configuration = category.name == QLatin1String("Configuration");
    // The entries are listed once, when the dialog opens, and do not change while it is shown.
    const SharedList<SelectionEntry> entries = AddEntryListing::entriesForCategory(category, controller.rulesEngine());
    for (const auto& entry : entries) {
        // The subtitle is the cost line of the cost found by searching through the entry.
        const QString subtitle =
            AddEntryListing::costLine(AddEntryListing::findCostRecursively(*entry, controller.rulesEngine()));
        QHBoxLayout* trailing = nullptr;
        TapFrame* row = listRow(new TapFrame(dialog->content()), QStringLiteral("entryTile:") + entry->id,
                                entry->name, subtitle, &trailing);
        row->setCursor(Qt::PointingHandCursor);
        if (!configuration) {
            QToolButton* book =
                UIUtils::toolButton(row, QStringLiteral("referenceButton"), QStringLiteral("Rules"), QStringLiteral("Rules reference"));
            trailing->addWidget(book);
            const QString entryName = entry->name;
            // The reference opening gets a check it can call later to learn whether this dialog
            // still exists.
            QPointer<EditorDialog> shown(dialog);
            QObject::connect(book, &QToolButton::clicked, dialog, [guard, entryName, shown] {
                if (guard)
                    startDetached(guard->openReference(entryName, [shown] { return !shown.isNull(); }),
                                  QStringLiteral("Opening the rules reference"));
            });
        }
        QToolButton* quick =
            UIUtils::toolButton(row, QStringLiteral("quickAddButton"), QStringLiteral("+"), QStringLiteral("Add and keep open"));
        trailing->addWidget(quick);
        const QString entryId = entry->id;
        // Shows a check mark while the state lists this entry as recently added and "+" otherwise.
        auto showMark = [quick, guard, entryId] {
            const bool marked = guard && guard->isRecentlyAdded(entryId);
            quick->setText(marked ? QStringLiteral("✓") : QStringLiteral("+"));
            quick->setProperty("checked", marked);
        };
        showMark();
        // The quick button is the context, so the connection ends with the row; only changes for
        // this entry's id redraw it.
        QObject::connect(&state, &RosterEditorState::recentlyAddedChanged, quick, [showMark, entryId](const QString& id) {
            if (id == entryId)
                showMark();
        });
        const Shared<SelectionEntry> listed = entry;
        // Quick add leaves the dialog open; the add task is wrapped in a coroutine that only
        // awaits it, so it can run detached.
        QObject::connect(quick, &QToolButton::clicked, dialog, [guard, listed, forceIndex] {
            if (guard)
                startDetached([](QCoro::Task<Selection*> t) -> QCoro::Task<> { co_await std::move(t); }(
                                  guard->quickAddEntry(listed, forceIndex)),
                              QStringLiteral("Adding a unit"));
        });
        // A tap on the tile adds one unit and closes the dialog once it is added.
        auto* tap = new QPushButton(row);
        tap->setObjectName(QStringLiteral("addTileButton"));
        tap->setFlat(true);
        tap->setText(QStringLiteral("Add"));
        // Inserted at index 0, so Add sits before the Rules and quick-add buttons.
        trailing->insertWidget(0, tap);
        QPointer<EditorDialog> shown(dialog);
        QObject::connect(tap, &QPushButton::clicked, dialog, [guard, listed, forceIndex, shown] {
            // A tap while an add is running, or once the dialog is hidden or gone, does nothing,
            // so one tap adds at most one unit.
            if (!guard || guard->isAdding() || !shown || !shown->isVisible())
                return;
            // The dialog finishes after the add ends, whatever its result, and only if the dialog
            // still exists.
            startDetached(
                [](QCoro::Task<Selection*> t, QPointer<EditorDialog> d) -> QCoro::Task<> {
                    co_await std::move(t);
                    if (d)
                        d->finish();
                }(guard->addEntry(listed, forceIndex), shown),
                QStringLiteral("Adding a unit"));
        });
        // A tap anywhere on the tile outside its buttons acts as a press of Add.
        QObject::connect(row, &TapFrame::tapped, tap, &QPushButton::click);
        dialog->column()->addWidget(row);
    }
    if (configuration) {
        // unused receives each extra tile's trailing layout in turn, first for Notes and then for
        // Counters.
        QHBoxLayout* unused = nullptr;
        TapFrame* notes = listRow(new TapFrame(dialog->content()), QStringLiteral("entryTile:notes"), QStringLiteral("Notes"),
                                QStringLiteral("Add custom notes on playstyle, matchups, or anything else"), &unused);
        auto* notesButton = new QPushButton(QStringLiteral("Add"), notes);
        notesButton->setObjectName(QStringLiteral("addTileButton"));
        unused->addWidget(notesButton);
        // Finishes this dialog and opens an empty roster note editor over the same parent.
        QObject::connect(notesButton, &QPushButton::clicked, dialog, [dialog, guard, owner] {
            dialog->finish();
            if (guard && owner)
                showRosterNoteDialog(owner, *guard, QString(), QString());
        });
        notes->setCursor(Qt::PointingHandCursor);
        QObject::connect(notes, &TapFrame::tapped, notesButton, &QPushButton::click);
        dialog->column()->addWidget(notes);
        TapFrame* counters = listRow(new TapFrame(dialog->content()), QStringLiteral("entryTile:counters"), QStringLiteral("Counters"),
                                   QStringLiteral("Add custom counters to track anything"), &unused);
        auto* countersButton = new QPushButton(QStringLiteral("Add"), counters);
        countersButton->setObjectName(QStringLiteral("addTileButton"));
        unused->addWidget(countersButton);
        // Finishes this dialog and opens an empty roster counter editor with value 0.
        QObject::connect(countersButton, &QPushButton::clicked, dialog, [dialog, guard, owner] {
            dialog->finish();
            if (guard && owner)
                showRosterCounterDialog(owner, *guard, QString(), 0);
        });
        counters->setCursor(Qt::PointingHandCursor);
        QObject::connect(counters, &TapFrame::tapped, countersButton, &QPushButton::click);
        dialog->column()->addWidget(counters);
    }
    QObject::connect(dialog->addButton(QStringLiteral("Close"), QStringLiteral("closeButton")), &QPushButton::clicked,
                     dialog, [dialog] { dialog->finish(); });
    dialog->present();
    return dialog;
}

// ---------------------------------------------------------------------------
// The export menu

EditorDialog* showExportMenu(QWidget* parent, RosterEditorState& state) {
    auto* dialog = new EditorDialog(QStringLiteral("exportMenu"), QStringLiteral("Export Options"), parent);
    dialog->setProperty("backgroundColor", QStringLiteral("darkBackground"));
    ThemeFollower::styleSheet(
        dialog, QStringLiteral("#exportMenu { background: @darkBackground; border-radius: 8px; }"));
    QPointer<RosterEditorState> guard(&state);
    QPointer<QWidget> owner(parent);
    for (const auto& entry : state.exportEntries()) {
        // "&" in a button text marks a shortcut: doubled, it shows as itself.
        auto* button = new QPushButton(QString(entry.label).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                       dialog->content());
        button->setObjectName(QStringLiteral("exportEntry:") + entry.id);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 10px;"));
        const QString id = entry.id;
        // The menu finishes first, then the export runs detached with the parent as its owner, or
        // a null owner when the parent is gone.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, guard, owner, id] {
            dialog->finish();
            if (guard)
                startDetached(guard->runExport(id, owner.data()), QStringLiteral("Exporting the roster"));
        });
        dialog->column()->addWidget(button);
    }
    dialog->addCancelButton();
    dialog->present();
    return dialog;
}

} // namespace RosterEditorDialogs
