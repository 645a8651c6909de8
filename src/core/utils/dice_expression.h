#pragma once

#include <QString>
#include <QStringView>

// The one reader of dice and number texts of weapon characteristics: the
// expected-value calculation, the simulation and the edit validator all read
// "A", "D", "S", Rapid Fire, Sustained Hits and Melta values through it.
//
// The text is trimmed, then read as
// - no number: "", "-", "N/A" or "*" (callers take their own fallback);
// - dice: [count]D<sides>[+bonus|-bonus], "D" or "d", count 1-20 (1 when
//   absent), sides 1-100, bonus -100..+100;
// - a number: plain decimal, optional sign and fraction, -1000..+1000;
// - anything else is an error with a message naming the fault ("D0", "0D6",
//   "1e3", "NaN", "inf", hex, digits beyond the bounds).
// Digits are read with std::from_chars, so no text overflows.
class DiceExpression {
public:
    enum class Kind { NoNumber, Number, Dice, Invalid };

    static constexpr int kMaxDice = 20;
    static constexpr int kMaxSides = 100;
    static constexpr int kMaxBonus = 100;
    static constexpr double kMaxNumber = 1000;

    static DiceExpression parse(QStringView text);

    Kind kind() const { return m_kind; }
    bool isDice() const { return m_kind == Kind::Dice; }
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isNoNumber() const { return m_kind == Kind::NoNumber; }
    bool isInvalid() const { return m_kind == Kind::Invalid; }

    // Dice: count (n), sides (s) and bonus (b).
    int count() const { return m_count; }
    int sides() const { return m_sides; }
    int bonus() const { return m_bonus; }
    // Number: the value.
    double number() const { return m_number; }
    // A number without fraction.
    bool isWholeNumber() const;
    // Invalid: what is wrong with the text.
    const QString& error() const { return m_error; }

    // The average of the expression: n x (s + 1) / 2 + b for dice, the value
    // of a number, `fallback` otherwise.
    double mean(double fallback = 0) const;
    // The smallest and largest value of dice (n + b, n x s + b).
    int minimum() const { return m_count + m_bonus; }
    int maximum() const { return m_count * m_sides + m_bonus; }

private:
    Kind m_kind = Kind::NoNumber;
    int m_count = 0;
    int m_sides = 0;
    int m_bonus = 0;
    double m_number = 0;
    QString m_error;
};
