/*
 * Checks that installing the Qt translations returns a Russian translator whose parent is qApp. It
 * then checks that Qt's own strings come back in Russian, both through QCoreApplication::translate
 * and on a non-native open-file dialog. initTestCase runs first, and the other two tests rely on
 * the translator it leaves installed on the application.
 */
#include "screens/qt_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

class TestQtTranslations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QTranslator *translator = QtTranslations::install(*qApp);
        QVERIFY(translator);
        // With qApp as parent, the application deletes the translator, so it stays installed for
        // the whole run.
        QCOMPARE(translator->parent(), qApp);
        QVERIFY(translator->language().startsWith(u"ru"_s));
    }

    void qtTextsReadInRussian_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file dialog folder") << u"QFileDialog"_s << u"Look in:"_s << u"Перейти к:"_s;
        QTest::newRow("file dialog open") << u"QFileDialog"_s << u"&Open"_s << u"&Открыть"_s;
        QTest::newRow("standard cancel") << u"QPlatformTheme"_s << u"Cancel"_s << u"Отмена"_s;
    }
    void qtTextsReadInRussian()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        // translate takes C strings for context and source, so both columns are converted to UTF-8
        // first; an untranslated entry returns the English source and fails the compare.
        QCOMPARE(QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData()), expected);
    }

    // The dialog the user meets when choosing a list file.
    void fileDialogShowsRussian()
    {
        QFileDialog dialog(nullptr, u"Выберите файл"_s);
        // Forcing Qt's own dialog gives it the lookInLabel and buttonBox child widgets that
        // findChild looks up below.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.show();
        auto *lookIn = dialog.findChild<QLabel *>(u"lookInLabel"_s);
        QVERIFY(lookIn);
        QCOMPARE(lookIn->text(), u"Перейти к:"_s);
        auto *buttons = dialog.findChild<QDialogButtonBox *>(u"buttonBox"_s);
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), u"Отмена"_s);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), u"&Открыть"_s);
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"
