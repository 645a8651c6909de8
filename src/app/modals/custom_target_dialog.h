#pragma once

#include "view_models/mathhammer_results_view.h"
#include "widgets/route_dialog.h"

#include <QHash>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The calculator's custom target editor: one record of `_customTargets`,
// by its position. The four inputs are kept until "Save"; the drop-downs and
// keyword chips write into the record at once (so "Cancel" keeps them, and
// a dialog closed without "Save" stores the records when they changed, so
// that what the table shows is what the next visit finds).
// "Remove Target" asks through the DialogPresenter. Every change of the
// record goes through the hooks: `changed` (the screen rebuilds),
// `save` (store the records; awaited before the dialog closes).
class CustomTargetDialog : public RouteDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> changed;
        std::function<QCoro::Task<>()> save;
        std::function<void()> removed; // after a confirmed removal (before the save)
    };

    CustomTargetDialog(std::shared_ptr<MathHammerScreenState> state, int position, Hooks hooks,
                       QWidget* parent = nullptr);
    ~CustomTargetDialog() override;

    // The dialog stores the records itself (Save, Remove): closing adds no
    // store of its own.
    void markStored() { m_stored = true; }

    int position() const { return m_position; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* combo(const QString& key) const { return m_combos.value(key); }
    // "Selected: …", hidden while no keyword is chosen.
    QLabel* selectedLine() const { return m_selected; }

private:
    OrderedJson* record();
    QComboBox* addCombo(const QString& label, const char* key, const QList<TargetChoice>& choices,
                        const OrderedJson& fallback);
    void refreshKeywords();
    void onSave();
    void onRemove();

    std::shared_ptr<MathHammerScreenState> m_state;
    int m_position = 0;
    Hooks m_hooks;
    // Stores the records when the drop-downs or chips changed the record and
    // nothing stored it (closed by Cancel, Escape or the window).
    void storeChoicesLeftUnsaved();

    bool m_busy = false;
    bool m_stored = false;
    OrderedJson m_opened; // the record as it was when the dialog opened
    QLineEdit* m_name = nullptr;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_toughness = nullptr;
    QLineEdit* m_wounds = nullptr;
    QHash<QString, QComboBox*> m_combos;
    QHash<QString, QPushButton*> m_keywordChips;
    QLabel* m_selected = nullptr;
};
