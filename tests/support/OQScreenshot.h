#pragma once

#include "support/OQWaitUntil.h"

#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <cstdio>

// What the programs that take the README's pictures share.

// Runs the event loop for a while, so that what was just shown is laid out and drawn.
inline void oqSettle(int milliseconds = 400)
{
    oqWaitUntil([] { return false; }, milliseconds, 1);
}

// What the screen shows of the window and the windows above it (a sheet is a window of its own).
inline QPixmap oqScreenArea(const QWidget* window)
{
    return window->screen()->grabWindow(0, window->x(), window->y(), window->width(), window->height());
}

// Saves the picture and says where on standard error, so that a run lists what it wrote.
inline bool oqSavePicture(const QPixmap& picture, const QString& path)
{
    const bool saved = picture.save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Saves what the widget draws itself, once it has settled.
inline bool oqSaveWidget(QWidget* widget, const QString& path)
{
    oqSettle();
    return oqSavePicture(widget->grab(), path);
}
