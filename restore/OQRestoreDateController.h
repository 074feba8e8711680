#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QIcon>
#include <QString>

// One snapshot date of the dates list: the date, its icon, and whether it is the highlighted entry.
// The list draws it as the date ("Today", "Yesterday" or the long date) over the time of day.
class OQRestoreDateController final {
    Q_DECLARE_TR_FUNCTIONS(OQRestoreDateController)

public:
    OQRestoreDateController() = default;
    explicit OQRestoreDateController(const QDateTime& date, const QIcon& image = QIcon());

    const QDateTime& date() const { return _date; }
    void setDate(const QDateTime& date) { _date = date; }
    const QIcon& image() const { return _image; }
    void setImage(const QIcon& image) { _image = image; }
    bool isHighlighted() const { return _highlighted; }
    void highlightView(bool highlight) { _highlighted = highlight; }

    // The texts as shown; `now` decides "Today" and "Yesterday".
    QString backupDate(const QDateTime& now = QDateTime::currentDateTime()) const;
    QString backupTime() const;

private:
    QDateTime _date;
    QIcon _image;
    bool _highlighted = false;
};
