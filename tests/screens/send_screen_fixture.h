#pragma once

// Opens a sending screen the way the dashboard does, for the sending screens' tests.

#include "screens/common/navigator.h"

#include <QSize>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace SendScreenFixture {

// A fresh shown navigator of that size over an empty root, with the screen made by make()
// pushed on it and its data loaded.
template <typename Screen>
Screen *pushScreen(std::unique_ptr<quillora::Navigator> &navigator, QWidget *(*make)(), QSize size)
{
    navigator = std::make_unique<quillora::Navigator>();
    navigator->resize(size);
    navigator->setRoot(new QWidget);
    navigator->show();
    auto *screen = qobject_cast<Screen *>(make());
    navigator->push(screen);
    [&] { QTRY_VERIFY(!screen->state()->isLoading()); }();
    return screen;
}

} // namespace SendScreenFixture
