#pragma once

#include <QString>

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
    class Step {
    public:
        Step(DataWalkGuard& guard, const QString& id, const QString& name);
        ~Step();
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
    bool enter(const QString& id, const QString& name);
    void leave();
    void refuse(const QString& reason);

    QString m_walk;
    int m_maxDepth;
    std::vector<QString> m_path;
    bool m_stopped = false;
};
