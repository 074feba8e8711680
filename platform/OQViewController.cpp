/*
 * Deletes the held view on replacement or destruction; a view deleted elsewhere reads as null.
 */
#include "platform/OQViewController.h"

#include <QWidget>

OQViewController::OQViewController() = default;

OQViewController::~OQViewController()
{
    delete _view.data();
}

void OQViewController::setView(QWidget* view)
{
    if (_view != view)
        delete _view.data();
    _view = view;
}
