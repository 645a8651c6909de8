#pragma once

#include <QVBoxLayout>

#include <array>

// A vertical box layout that remembers its height (and minimum height) for
// the last few widths it was asked about, until it is invalidated.
//
// Qt's box layout keeps the height for one width only, and an item's minimum
// height for a width is not kept at all: a layout pass asks a column at its
// width and at its size hint's width, so every pass walked every nested column
// again, down to each word-wrapped label's text layout. A page of open cards
// is made of these columns: a change inside one card then lays out that
// card's chain of columns, and its neighbours answer from what they kept.
class ColumnLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    void invalidate() override;

private:
    struct Kept {
        int width = -1;
        int height = -1;
        int minimum = -1;
    };
    const Kept& keptFor(int width) const;

    mutable std::array<Kept, 8> m_kept{};
    mutable size_t m_next = 0;
};
