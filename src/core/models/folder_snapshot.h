#pragma once

#include "models/folder.h"

#include <utility>

// The folders as the folder file last held them: each record with its value
// at that time. Putting them back restores the values into the same records
// (which the synchronisation service may share) and gives the list in the
// order it had, so memory can be made the disk again after a failed write.
class FolderSnapshot {
public:
    // Notes the records and their values now.
    void take(const FolderList& folders) {
        m_entries.clear();
        for (const auto& record : folders) {
            if (record)
                m_entries.append({record, *record});
        }
    }
    // The folder file holds no folders (none, empty, or unreadable as folders).
    void clear() { m_entries.clear(); }

    // Puts the noted values back into their records; the list in its order.
    FolderList restore() const {
        FolderList folders;
        for (const auto& [record, value] : m_entries) {
            *record = value;
            folders.append(record);
        }
        return folders;
    }

private:
    QList<std::pair<std::shared_ptr<Folder>, Folder>> m_entries;
};
