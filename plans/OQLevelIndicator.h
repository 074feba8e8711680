#pragma once

#include <QWidget>

// A horizontal gauge that shows a value between a minimum and a maximum, drawn green, then yellow from the
// warning value, then red from the critical value on. Display only: it takes no input.
class OQLevelIndicator final : public QWidget {
    Q_OBJECT

public:
    enum class Level { Normal, Warning, Critical };

    explicit OQLevelIndicator(QWidget* parent = nullptr);

    double minValue() const { return _minValue; }
    double maxValue() const { return _maxValue; }
    double warningValue() const { return _warningValue; }
    double criticalValue() const { return _criticalValue; }
    double doubleValue() const { return _doubleValue; }
    void setMinValue(double value);
    void setMaxValue(double value);
    void setWarningValue(double value);
    void setCriticalValue(double value);
    void setDoubleValue(double value);

    // The part of the gauge the value fills, 0 to 1 (an empty range is empty).
    double filledFraction() const;
    Level level() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _minValue = 0;
    double _maxValue = 0;
    double _warningValue = 0;
    double _criticalValue = 0;
    double _doubleValue = 0;
};
