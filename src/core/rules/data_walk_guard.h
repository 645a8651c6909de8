#pragma once

#include <QString>
#include <QStringView>

#include <cstring>

#include <vector>

// Guards a walk over game data that follows references (entry links, child
// entries, groups, library catalogues): data pasted from any repository may
// lead back to where it started. The guard keeps the ids on the current path
// and a depth cap; a step onto an id already on the path, or past the cap, is
// refused with one warning per walk, so the walk ends with what it has.
class DataWalkGuard {
public:
    static constexpr int kDefaultMaxDepth = 64;

    // `walk` names the walk in the warning ("constraint validation", ...).
    explicit DataWalkGuard(QString walk, int maxDepth = kDefaultMaxDepth);

    // One step of the walk onto a record, left again when the step ends.
    // False (and nothing entered) when the record would repeat an id of the
    // path or go deeper than the cap. Records without an id are not compared.
    // The path refers to the ids it is given (the ids of the records walked,
    // which outlive their steps).
    class Step {
    public:
        Step(DataWalkGuard& guard, const QString& id, const QString& name)
            : m_guard(guard), m_entered(guard.enter(id, name)) {}
        ~Step() {
            if (m_entered)
                m_guard.m_path.pop_back();
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        DataWalkGuard& m_guard;
        bool m_entered = false;
    };

    // Whether a step was refused in this walk.
    bool stopped() const { return m_stopped; }
    int depth() const { return int(m_path.size()); }

private:
    // Walks step onto tens of thousands of records: the common case is inline.
    bool enter(const QString& id, const QString& name) {
        if (int(m_path.size()) >= m_maxDepth || (!id.isEmpty() && onPath(id)))
            return refuseStep(id, name);
        m_path.push_back(id.isEmpty() ? QStringView() : QStringView(id)); // an empty id is never compared
        return true;
    }
    bool onPath(QStringView id) const {
        // Ids of one length mostly differ in their first character.
        for (QStringView step : m_path) {
            if (step.size() == id.size() && step.front() == id.front() &&
                (step.data() == id.data() ||
                 std::memcmp(step.data(), id.data(), size_t(id.size()) * sizeof(QChar)) == 0))
                return true;
        }
        return false;
    }
    bool refuseStep(const QString& id, const QString& name);
    void refuse(const QString& reason);

    QString m_walk;
    int m_maxDepth;
    std::vector<QStringView> m_path;
    bool m_stopped = false;
};
