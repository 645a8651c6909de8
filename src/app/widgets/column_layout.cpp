#include "widgets/column_layout.h"

const ColumnLayout::Kept& ColumnLayout::keptFor(int width) const {
    for (const Kept& kept : m_kept)
        if (kept.width == width && kept.width >= 0)
            return kept;
    Kept& kept = m_kept[m_next];
    m_next = (m_next + 1) % m_kept.size();
    kept = Kept{width, QVBoxLayout::heightForWidth(width), -1};
    // The box layout's minimum asks heightForWidth again, which now finds
    // this entry: the box layout's own figures are still those of `width`.
    kept.minimum = QVBoxLayout::minimumHeightForWidth(width);
    return kept;
}

int ColumnLayout::heightForWidth(int width) const {
    if (!hasHeightForWidth())
        return -1;
    return keptFor(width).height;
}

int ColumnLayout::minimumHeightForWidth(int width) const {
    if (!hasHeightForWidth())
        return -1;
    return keptFor(width).minimum;
}

void ColumnLayout::invalidate() {
    m_kept.fill(Kept{});
    m_next = 0;
    QVBoxLayout::invalidate();
}
