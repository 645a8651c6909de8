#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;

// The heading of the calculator's results section: the title and its
// buttons on one row, or, while narrower than the break width and asked to
// stack, the title above a wrapping run of the buttons (8 px apart). The
// choice is made again whenever the width changes.
class ResultsHeading : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBreakWidth = 400;

    // `mayStack`: whether a narrow heading stacks (a target is hidden).
    ResultsHeading(QLabel* title, const QList<QPushButton*>& buttons, bool mayStack, QWidget* parent = nullptr);

    bool isOneRow() const { return m_oneRow; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(bool oneRow);

    QLabel* m_title;
    QList<QPushButton*> m_buttons;
    QWidget* m_buttonBox = nullptr;
    bool m_mayStack = false;
    bool m_oneRow = true;
    bool m_arranged = false;
};
