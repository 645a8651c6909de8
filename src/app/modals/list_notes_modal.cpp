/*
 * Shows the roster's named notes as editable cards and forwards every edit to a ListNotesEditor,
 * which holds the notes and decides each outcome. `m_cards` follows the editor's note list index
 * for index. Cards are appended in the editor's order, added after the editor adds a note, and
 * removed only when the editor's removal succeeds, so a card's position is its note's index. Card
 * slots capture the card's frame rather than an index and look up the current index on each event.
 * Removing an earlier card therefore never redirects later edits. Confirm closes the dialog only
 * when the editor's `confirm` succeeds.
 */
#include "modals/list_notes_modal.h"

#include "controllers/app_controller.h"
#include "modals/modal_frame.h"
#include "services/logging_service.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kContentLines = 4;

// A plus sign in the colour of the button's text.
QIcon addIcon() {
    // The plus sign is two 2-pixel strokes on a transparent 16×16 pixmap, crossing at the centre
    // (8, 8).
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(AppTheme::textOnPrimary(), 2));
    painter.drawLine(8, 3, 8, 13);
    painter.drawLine(3, 8, 13, 8);
    return QIcon(pixmap);
}

} // namespace

ListNotesModal::ListNotesModal(ListNotesEditor editor, QWidget* parent, RouteStack& stack)
    : RouteDialog(parent, stack), m_editor(std::move(editor)) {
    setObjectName(QStringLiteral("listNotesModal"));
    setProperty("backgroundColor", QStringLiteral("darkBackground"));
    const ModalFrame frame = buildModalFrame(this, QString(kTitle), kEditorHeight, 12);
    // The scroll area comes from `buildModalFrame`. Fixing its height makes a long list of notes
    // scroll instead of growing the dialog.
    if (auto* scroll = findChild<QScrollArea*>())
        scroll->setFixedHeight(kEditorHeight);
    m_cardParent = frame.content;
    m_cardColumn = new QVBoxLayout();
    m_cardColumn->setSpacing(12);
    frame.column->addLayout(m_cardColumn);
    frame.column->addSpacing(8);
    m_addButton = new QPushButton(QStringLiteral("Add Note"), frame.content);
    ThemeFollower::icon(m_addButton, [] { return addIcon(); });
    m_addButton->setObjectName(QStringLiteral("addNoteButton"));
    connect(m_addButton, &QPushButton::clicked, this, &ListNotesModal::addNote);
    frame.column->addWidget(m_addButton, 0, Qt::AlignLeft);
    frame.column->addStretch(1);

    for (const auto& [name, text] : m_editor.notes())
        appendCard(name, text);
    // Delete buttons are shown or hidden only once every initial card exists, since the decision
    // depends on the note count.
    showDeleteButtons();

    // "Cancel" then "Confirm", in that order on every platform.
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_confirmButton = new QPushButton(QStringLiteral("Confirm"), this);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_confirmButton);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_confirmButton, &QPushButton::clicked, this, &ListNotesModal::confirm);
    frame.layout->addLayout(buttons);
}

ListNotesModal* ListNotesModal::open(QWidget* parent, ListNotesEditor editor) {
    auto* modal = new ListNotesModal(std::move(editor), parent);
    modal->openAsRoute(QString(kTitle));
    return modal;
}

void ListNotesModal::appendCard(const QString& name, const QString& text) {
    Card card;
    card.frame = new QFrame(m_cardParent);
    card.frame->setObjectName(QStringLiteral("noteCard"));
    card.frame->setProperty("card", true);
    auto* column = new QVBoxLayout(card.frame);
    column->setContentsMargins(12, 8, 12, 12);

    auto* row = new QHBoxLayout();
    card.name = new QLineEdit(name, card.frame);
    card.name->setObjectName(QStringLiteral("noteName"));
    card.name->setPlaceholderText(QStringLiteral("Note name"));
    card.name->setFrame(false);
    card.name->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    TextStyleHelpers::styleText(card.name, std::nullopt, std::nullopt, true);
    row->addWidget(card.name, 1);
    card.remove = new QToolButton(card.frame);
    card.remove->setObjectName(QStringLiteral("deleteNoteButton"));
    card.remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    card.remove->setToolTip(QStringLiteral("Delete note"));
    TextStyleHelpers::styleText(card.remove, AppColors::Role::errorText);
    row->addWidget(card.remove);
    column->addLayout(row);

    card.message = new QLabel(card.frame);
    card.message->setObjectName(QStringLiteral("noteNameMessage"));
    card.message->setTextFormat(Qt::PlainText);
    TextStyleHelpers::styleText(card.message, AppColors::Role::errorText, 12);
    card.message->hide();
    column->addWidget(card.message);

    card.content = new QPlainTextEdit(card.frame);
    card.content->setObjectName(QStringLiteral("noteContent"));
    card.content->setPlaceholderText(QStringLiteral("Enter note content"));
    // The text is set before the signals are connected below, so filling a card sends nothing to
    // the editor.
    card.content->setPlainText(text);
    const int lineHeight = QFontMetrics(card.content->font()).lineSpacing();
    // The content field is four line spacings plus 16 pixels tall. For example, a 17-pixel line
    // spacing gives 84 pixels.
    card.content->setFixedHeight(lineHeight * kContentLines + 16);
    column->addWidget(card.content);

    // The frame pointer serves as the card's identity for its slots. `indexOf` maps it to the
    // card's current position.
    const QFrame* frame = card.frame;
    connect(card.name, &QLineEdit::textChanged, this, [this, frame] { updateNote(frame); });
    connect(card.content, &QPlainTextEdit::textChanged, this, [this, frame] { updateNote(frame); });
    connect(card.remove, &QToolButton::clicked, this, [this, frame] { removeNote(frame); });

    m_cardColumn->addWidget(card.frame);
    m_cards.append(card);
}

qsizetype ListNotesModal::indexOf(const QFrame* frame) const {
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i].frame == frame)
            return i;
    }
    return -1;
}

void ListNotesModal::addNote() {
    // The new card takes its name and text from the editor's note at the returned index.
    const qsizetype index = m_editor.addNote();
    const auto& [name, text] = m_editor.notes()[index];
    appendCard(name, text);
    showDeleteButtons();
}

void ListNotesModal::updateNote(const QFrame* frame) {
    const qsizetype index = indexOf(frame);
    if (index < 0)
        return;
    const Card& card = m_cards[index];
    // A keystroke in either field sends both the name and the content for that note.
    const auto outcome = m_editor.updateNote(index, card.name->text(), card.content->toPlainText());
    const bool duplicate = outcome == ListNotesEditor::Edit::DuplicateName;
    // Only a duplicate name shows the message. Any other outcome clears and hides it.
    card.message->setText(duplicate ? QString(kDuplicateNameMessage) : QString());
    card.message->setVisible(duplicate);
}

void ListNotesModal::removeNote(const QFrame* frame) {
    const qsizetype index = indexOf(frame);
    // If the editor refuses the removal, the card stays and nothing else changes.
    if (index < 0 || !m_editor.removeNote(index))
        return;
    const Card card = m_cards.takeAt(index);
    card.frame->hide();
    // The card is hidden at once but deleted later, because the click arrives from the card's own
    // delete button.
    card.frame->deleteLater();
    showDeleteButtons();
}

void ListNotesModal::showDeleteButtons() {
    // Either every delete button is visible or none is, as `canRemove` decides for the list as a
    // whole.
    for (const Card& card : m_cards)
        card.remove->setVisible(m_editor.canRemove());
}

void ListNotesModal::confirm() {
    // If applying the notes fails, the dialog stays open with its cards intact.
    if (m_editor.confirm())
        finish();
}

QList<QLineEdit*> ListNotesModal::nameFields() const {
    QList<QLineEdit*> fields;
    for (const Card& card : m_cards)
        fields << card.name;
    return fields;
}

QList<QPlainTextEdit*> ListNotesModal::contentFields() const {
    QList<QPlainTextEdit*> fields;
    for (const Card& card : m_cards)
        fields << card.content;
    return fields;
}

QList<QToolButton*> ListNotesModal::deleteButtons() const {
    QList<QToolButton*> buttons;
    for (const Card& card : m_cards)
        buttons << card.remove;
    return buttons;
}

QStringList ListNotesModal::nameMessages() const {
    QStringList messages;
    for (const Card& card : m_cards)
        messages << card.message->text();
    return messages;
}

void WidgetRosterDialogs::showListNotesDialog() {
    // With no controller registered there is no roster, so a warning is logged and no dialog
    // opens.
    auto* controller = ServiceRegistry::instance().tryFind<AppController>();
    if (!controller) {
        LoggingService::warning(QStringLiteral("No roster to edit notes of"));
        return;
    }
    ListNotesModal::open(m_window, ListNotesEditor(*controller));
}
