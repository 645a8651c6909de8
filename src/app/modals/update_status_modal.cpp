/*
 * Builds the update status dialog inside a modal frame. For each key of UpdateResult::keys() whose
 * name list is not empty, the scrolling column gets a bold heading and then one card-styled box
 * per name. A Close button ends the dialog and then pops entries from the dialog's route stack
 * until a page is on top or the stack is empty.
 */
#include "modals/update_status_modal.h"

#include "modals/modal_frame.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A frame with the card property, holding one label in primary text at size 18.
QWidget* nameBox(const QString& name, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("updateStatusName"));
    box->setProperty("card", true);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 8);
    QLabel* label = UIUtils::plainLabel(name, box);
    TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 18);
    layout->addWidget(label);
    return box;
}

} // namespace

UpdateStatusModal::UpdateStatusModal(const UpdateResult& result, QWidget* parent, RouteStack& stack)
    : RouteDialog(parent, stack), m_routes(stack) {
    setObjectName(QStringLiteral("updateStatusModal"));
    // kTitle is both the frame's title and the route name used in open.
    const ModalFrame frame = buildModalFrame(this, QString(kTitle), kMaxContentHeight, 6);
    QWidget* content = frame.content;
    QVBoxLayout* column = frame.column;
    for (const QString& key : UpdateResult::keys()) {
        const QStringList names = result.value(key);
        // An empty group adds no heading at all.
        if (names.isEmpty())
            continue;
        QLabel* heading = UIUtils::plainLabel(key, content);
        heading->setObjectName(QStringLiteral("updateStatusHeading"));
        TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 16, true);
        column->addWidget(heading);
        for (const QString& name : names)
            column->addWidget(nameBox(name, content));
    }
    // The stretch keeps the sections at the top when there are few names.
    column->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    connect(close, &QPushButton::clicked, this, &UpdateStatusModal::closeWithDialogsBeneath);
    frame.layout->addWidget(buttons);
}

UpdateStatusModal* UpdateStatusModal::open(QWidget* parent, const UpdateResult& result) {
    auto* modal = new UpdateStatusModal(result, parent);
    modal->openAsRoute(QString(kTitle));
    return modal;
}

void UpdateStatusModal::closeWithDialogsBeneath() {
    // The stack is copied to a local reference before finish(), so the loop does not go through a
    // member of a dialog that has just been closed.
    RouteStack& routes = m_routes;
    finish();
    // Pops sheets and dialogs until a page entry is on top. For example, if page, sheet and dialog
    // remain after finish, two pops leave the page on top; an empty stack ends the loop.
    while (routes.top() && routes.top()->kind != RouteKind::Page)
        routes.pop();
}
