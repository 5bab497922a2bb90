#pragma once

// Drives widgets the way a user does: typing through key events (Qt 6.4's keyClicks aborts on
// Cyrillic text), clicking buttons and finding the dialog a screen opened.

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace ScreenDriver {

inline void type(QWidget *widget, const QString &text)
{
    widget->setFocus();
    for (const QChar ch : text) {
        const bool lineBreak = ch == u'\n';
        const int key = lineBreak ? Qt::Key_Return : Qt::Key_unknown;
        const QString keyText = lineBreak ? QStringLiteral("\r") : QString(ch);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, keyText);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, keyText);
        QApplication::sendEvent(widget, &release);
    }
}

inline void replaceText(QLineEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    type(field, text);
}

inline void replaceText(QPlainTextEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    type(field, text);
}

template <typename T>
T *child(QObject *parent, const QString &objectName)
{
    T *found = parent->findChild<T *>(objectName);
    if (!found)
        qWarning("no child named %s", qPrintable(objectName));
    return found;
}

// The visible dialog of that type among the parent's children, nullptr when none is open.
template <typename T>
T *openDialog(QWidget *parent)
{
    const QList<T *> dialogs = parent->findChildren<T *>();
    for (T *dialog : dialogs) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// What a keyboard user does after filling a dialog: Tab on through the dialog until the
// focus has gone past its buttons, click back into the field, then press Enter (confirm) or
// Escape (cancel), as the key says.
inline void tabPastTheButtonsThenPress(QDialog *dialog, QWidget *field, Qt::Key key)
{
    QVERIFY(dialog && field);
    field->setFocus();
    bool passedAButton = false;
    for (int tab = 0; tab < 40; ++tab) {
        QWidget *focused = dialog->focusWidget();
        QVERIFY(focused);
        const bool onButton = qobject_cast<QPushButton *>(focused) != nullptr;
        if (passedAButton && !onButton)
            break;
        passedAButton = passedAButton || onButton;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QVERIFY2(passedAButton, "Tab never reached a button");
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
    QCOMPARE(dialog->focusWidget(), field);
    QTest::keyClick(field, key);
}

inline void click(QWidget *button)
{
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace ScreenDriver
