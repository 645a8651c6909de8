#pragma once

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <array>

// Box layouts that remember their height (and minimum height) for the last
// few widths they were asked about, until they are invalidated.
//
// Qt's box layout keeps the height for one width only, and an item's minimum
// height for a width is not kept at all: a layout pass asks a box at its
// width and at its size hint's width, so every pass walked every nested box
// again, down to each word-wrapped label's text layout. A page of open cards
// is made of these boxes: a change inside one card then lays out that card's
// chain of boxes, and its neighbours answer from what they kept.
template <typename Box>
class HeightKeepingLayout : public Box {
public:
    using Box::Box;

    int heightForWidth(int width) const override {
        return this->hasHeightForWidth() ? keptFor(width).height : -1;
    }
    int minimumHeightForWidth(int width) const override {
        return this->hasHeightForWidth() ? keptFor(width).minimum : -1;
    }
    void invalidate() override {
        m_kept.fill(Kept{});
        m_next = 0;
        Box::invalidate();
    }

private:
    struct Kept {
        int width = -1;
        int height = -1;
        int minimum = -1;
    };
    const Kept& keptFor(int width) const {
        for (const Kept& kept : m_kept)
            if (kept.width == width && kept.width >= 0)
                return kept;
        Kept& kept = m_kept[m_next];
        m_next = (m_next + 1) % m_kept.size();
        kept = Kept{width, Box::heightForWidth(width), -1};
        // The box's minimum asks heightForWidth again, which now finds this
        // entry: the box's own figures are still those of `width`.
        kept.minimum = Box::minimumHeightForWidth(width);
        return kept;
    }

    mutable std::array<Kept, 8> m_kept{};
    mutable size_t m_next = 0;
};

// A QVBoxLayout that keeps its heights for the widths it was asked about.
class ColumnLayout : public HeightKeepingLayout<QVBoxLayout> {
public:
    using HeightKeepingLayout::HeightKeepingLayout;
};

// A QHBoxLayout that keeps its heights for the widths it was asked about.
class RowLayout : public HeightKeepingLayout<QHBoxLayout> {
public:
    using HeightKeepingLayout::HeightKeepingLayout;
};
