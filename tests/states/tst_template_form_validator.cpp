/*
 * Table-driven check of TemplateFormValidator::check for the name, subject and HTML-content
 * fields. A null or empty text yields that field's Russian error message. Any non-empty text
 * passes, including blanks, a line break or a tab, because the check does not trim.
 */
#include "states/template_form_validator.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;
using Field = TemplateFormValidator::Field;

// Registers Field with the meta-type system so QTest::addColumn and QFETCH can carry it in the
// data table.
Q_DECLARE_METATYPE(TemplateFormValidator::Field)

class TestTemplateFormValidator : public QObject {
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<Field>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: the field passes
        QTest::newRow("name null") << Field::Name << QString() << u"Название шаблона обязательно"_s;
        QTest::newRow("name empty") << Field::Name << u""_s << u"Название шаблона обязательно"_s;
        QTest::newRow("name blanks pass") << Field::Name << u"   "_s << QString();
        QTest::newRow("name given") << Field::Name << u"Осень"_s << QString();
        QTest::newRow("subject empty") << Field::Subject << u""_s << u"Тема письма обязательна"_s;
        QTest::newRow("subject line break passes") << Field::Subject << u"\n"_s << QString();
        QTest::newRow("content empty") << Field::HtmlContent << u""_s << u"Содержимое письма обязательно"_s;
        QTest::newRow("content tab passes") << Field::HtmlContent << u"\t"_s << QString();
        QTest::newRow("content html") << Field::HtmlContent << u"<p>{{name}}</p>"_s << QString();
    }
    void check()
    {
        QFETCH(Field, field);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // check returns an optional message; value_or(QString()) turns a pass into an empty string
        // so it equals the rows' QString() expectations.
        QCOMPARE(TemplateFormValidator::check(field, text).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestTemplateFormValidator)
#include "tst_template_form_validator.moc"
