#pragma once

#include "models/folder.h"
#include "widgets/route_dialog.h"

#include <QString>

class QLabel;
class QPushButton;

// "Add to Folder": one box per user folder, in order; a tap reports the
// folder. The screen files the roster and closes the dialog (a failure
// leaves it open).
class MoveFolderDialog : public RouteDialog {
    Q_OBJECT
public:
    static constexpr QLatin1String kTitle{"Add to Folder"};

    MoveFolderDialog(const FolderList& userFolders, QWidget* parent = nullptr,
                     RouteStack& stack = RouteStack::instance());
    static MoveFolderDialog* open(QWidget* parent, const FolderList& userFolders);

    // The box of a folder ("folderChoice:<id>"), or null.
    QPushButton* choice(const QString& folderId) const;

signals:
    void folderChosen(std::shared_ptr<Folder> folder);
};

// "Updating Game Systems": a spinner, the progress text (or "Updating game
// systems..." while it is empty) and, while the text holds "Updating", the
// line "Please keep the app open during update". A tap outside does not
// close it.
class UpdateProgressDialog : public RouteDialog {
    Q_OBJECT
public:
    static constexpr QLatin1String kTitle{"Updating Game Systems"};
    static constexpr QLatin1String kKeepOpenText{"Please keep the app open during update"};

    explicit UpdateProgressDialog(QWidget* parent = nullptr, RouteStack& stack = RouteStack::instance());
    static UpdateProgressDialog* open(QWidget* parent);

    void setProgressText(const QString& text);
    QLabel* progressLabel() const { return m_progress; }
    QLabel* keepOpenLabel() const { return m_keepOpen; }

private:
    QLabel* m_progress = nullptr;
    QLabel* m_keepOpen = nullptr;
};
