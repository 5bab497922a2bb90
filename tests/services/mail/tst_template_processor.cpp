/*
 * Tests how TemplateProcessor fills a template's double-braced tokens from a firm's fields. The
 * plain form inserts values exactly as they are; the HTML form escapes them. Both fill tokens in
 * the order of the placeholder list and stop with an AppError once the result would pass
 * kMaxAddedLength. Each data row carries a FirmFields value through QTest columns. Other tests
 * check the placeholder list and its descriptions. The test on a real Firm record is built only
 * when its header is present.
 */
#include "models/value.h"
#include "platform/app_error.h"
#include "services/mail/template_processor.h"

#include <QtTest>

#if __has_include("models/firm.h")
#include "models/firm.h"
// Enables fillsAFirmRecord below; without models/firm.h that test is not compiled.
#define HAVE_FIRM_RECORD 1
#endif

#include <optional>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// The firm fields the placeholders read, shaped as the firm record has them.
struct FirmFields {
    // The only field every row sets; each optional field left empty fills its token with empty
    // text.
    QString name;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> website;
    std::optional<QString> address;
    std::optional<QString> city;
    std::optional<QString> description;
    std::optional<QString> rubrics;
};

// Every field is set, and description holds markup and an ampersand, so the plain-form rows show
// that values go in unescaped.
FirmFields fullFirm()
{
    return FirmFields{u"ООО «Ромашка»"_s,    u"info@romashka.ru"_s, u"+7 495 000-00-00"_s, u"romashka.ru"_s,
                      u"ул. Ленина, 1"_s,     u"Москва"_s,           u"<b>Цветы</b> & подарки"_s,
                      u"Флористика; Подарки"_s};
}

} // namespace

// QTest columns and QFETCH keep row data in QVariant, which can hold FirmFields only once it is
// declared here.
Q_DECLARE_METATYPE(FirmFields)

class TestTemplateProcessor : public QObject {
    Q_OBJECT

private slots:
    void processTemplate_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<FirmFields>("firm");
        QTest::addColumn<QString>("expected");

        const FirmFields full = fullFirm();
        // Only the name is set; every optional field stays std::nullopt.
        FirmFields bare;
        bare.name = u"ИП Иванов"_s;

        QTest::newRow("every firm field")
            << u"{{name}}|{{description}}|{{rubrics}}|{{city}}|{{email}}|{{website}}|{{phone}}|{{address}}"_s << full
            << u"ООО «Ромашка»|<b>Цветы</b> & подарки|Флористика; Подарки|Москва|info@romashka.ru|romashka.ru|"
               u"+7 495 000-00-00|ул. Ленина, 1"_s;
        QTest::newRow("absent fields become empty")
            << u"[{{name}}][{{description}}][{{rubrics}}][{{city}}][{{email}}][{{website}}][{{phone}}][{{address}}]"_s
            << bare << u"[ИП Иванов][][][][][][][]"_s;
        QTest::newRow("tokens without firm data are always emptied")
            << u"a{{working_hours}}b{{additional_emails}}c{{additional_phones}}d{{additional_websites}}e{{social_links}}f"_s
            << full << u"abcdef"_s;
        QTest::newRow("every occurrence is replaced")
            << u"{{city}}, {{city}} и снова {{city}}"_s << full << u"Москва, Москва и снова Москва"_s;
        // A token matches only in its exact form: lowercase, two braces on each side, no blanks.
        QTest::newRow("capitals and blanks inside braces stay")
            << u"{{Name}} {{ name }} {{NAME}} {name} {{name}"_s << full << u"{{Name}} {{ name }} {{NAME}} {name} {{name}"_s;
        // name is filled before city, so the "{{city}}" it inserts is still there for the city
        // pass: "Привет, {{city}}!" then becomes "Привет, Москва!".
        QTest::newRow("an earlier value holding a later token is filled in turn")
            << u"Привет, {{name}}!"_s << FirmFields{u"{{city}}"_s, {}, {}, {}, {}, u"Москва"_s, {}, {}}
            << u"Привет, Москва!"_s;
        // city comes after name, so the "{{name}}" that city inserts is never looked at again.
        QTest::newRow("a later value holding an earlier token stays")
            << u"{{city}}"_s << FirmFields{u"Ромашка"_s, {}, {}, {}, {}, u"{{name}}"_s, {}, {}} << u"{{name}}"_s;
        QTest::newRow("values are not escaped or trimmed")
            << u"<p>{{description}}</p>"_s << FirmFields{u"x"_s, {}, {}, {}, {}, {}, u"  <a href=\"x\">&</a>  "_s, {}}
            << u"<p>  <a href=\"x\">&</a>  </p>"_s;
        QTest::newRow("unsubscribe marker is not a placeholder")
            << u"{{name}} [[UNSUBSCRIBE_LINK]]"_s << full << u"ООО «Ромашка» [[UNSUBSCRIBE_LINK]]"_s;
        QTest::newRow("no tokens") << u"<p>Текст</p>"_s << full << u"<p>Текст</p>"_s;
    }
    // The same call takes FirmFields here and a Firm record in fillsAFirmRecord.
    void processTemplate()
    {
        QFETCH(QString, html);
        QFETCH(FirmFields, firm);
        QFETCH(QString, expected);
        QCOMPARE(TemplateProcessor::processTemplate(html, firm), expected);
    }

    // The form for mailed bodies and stored proposals: a firm's text stays text.
    void htmlFormEscapesValues_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<FirmFields>("firm");
        QTest::addColumn<QString>("expected");
        QTest::newRow("markup, script and ampersand")
            << u"<p>{{name}}: {{description}}</p>"_s
            << FirmFields{u"A & B"_s, {}, {}, {}, {}, {}, u"<a href=\"https://evil.example\">click</a> & <script>x()</script>"_s, {}}
            << u"<p>A &amp; B: &lt;a href=&quot;https://evil.example&quot;&gt;click&lt;/a&gt; &amp; &lt;script&gt;x()&lt;/script&gt;</p>"_s;
        // A single quote becomes &#39; and a double quote &quot;, so a value can close neither
        // kind of attribute.
        QTest::newRow("quotes cannot leave an attribute")
            << u"<a href='{{website}}' title=\"{{city}}\">x</a>"_s
            << FirmFields{u"x"_s, {}, {}, u"x' onclick='alert(1)"_s, {}, u"\" onmouseover=\"y"_s, {}, {}}
            << u"<a href='x&#39; onclick=&#39;alert(1)' title=\"&quot; onmouseover=&quot;y\">x</a>"_s;
        QTest::newRow("the template's own markup stays")
            << u"<b>{{city}}</b> &nbsp;"_s << FirmFields{u"x"_s, {}, {}, {}, {}, u"Москва"_s, {}, {}}
            << u"<b>Москва</b> &nbsp;"_s;
        // Even in the escaped form, the inserted token is filled by the later city pass, and that
        // value is escaped as well.
        QTest::newRow("an earlier value holding a later token is still filled")
            << u"{{name}}"_s << FirmFields{u"{{city}}"_s, {}, {}, {}, {}, u"<Москва>"_s, {}, {}} << u"&lt;Москва&gt;"_s;
    }
    void htmlFormEscapesValues()
    {
        QFETCH(QString, html);
        QFETCH(FirmFields, firm);
        QFETCH(QString, expected);
        QCOMPARE(TemplateProcessor::processHtmlTemplate(html, firm), expected);
    }

    // Values full of later tokens multiply the text with every token; the fill stops at its
    // cap with an error instead of building gigabytes.
    void fillPastTheCapFails()
    {
        // Growth traced: 200 {{description}} become 40,000 {{rubrics}}, then 8,000,000 {{city}},
        // then 8,000,000 × 3000 = 24,000,000,000 characters, far past the cap.
        FirmFields firm;
        firm.name = u"{{description}}"_s.repeated(200);
        firm.description = u"{{rubrics}}"_s.repeated(200);
        firm.rubrics = u"{{city}}"_s.repeated(200);
        firm.city = u"x"_s.repeated(3000);
        try {
            TemplateProcessor::processHtmlTemplate(u"<p>{{name}}</p>"_s, firm);
            QFAIL("the fill did not stop");
        } catch (const AppError &error) {
            // Only the start of the message is compared, because the rest holds numbers.
            QVERIFY2(error.message().startsWith(u"подстановка значений дала бы текст длиннее "_s),
                     qPrintable(error.message()));
        }
        // Just under the cap the fill goes through.
        FirmFields large;
        // Two copies of half the cap come to the cap exactly, so a result equal to kMaxAddedLength
        // is accepted.
        large.name = u"y"_s.repeated(TemplateProcessor::kMaxAddedLength / 2);
        QCOMPARE(TemplateProcessor::processTemplate(u"{{name}}{{name}}"_s, large).size(),
                 TemplateProcessor::kMaxAddedLength);
    }

    // The cap bounds what the fill gives: text that grows on the way and shrinks again by a
    // later token is no reason to refuse it.
    void capBoundsTheResultNotTheTextOnTheWay()
    {
        FirmFields firm;
        // 10 characters × 500,000 = 5,000,000, over the cap. city is absent, so every {{city}}
        // empties and leaves "ab" × 500,000 = 1,000,000 characters.
        firm.name = u"{{city}}ab"_s.repeated(500000);
        QVERIFY(firm.name.size() > TemplateProcessor::kMaxAddedLength);
        const QString result = TemplateProcessor::processTemplate(u"{{name}}"_s, firm);
        QCOMPARE(result.size(), 1000000);
        QCOMPARE(result.left(4), u"abab"_s);
    }

#ifdef HAVE_FIRM_RECORD
    void fillsAFirmRecord()
    {
        Firm firm;
        // name holds a token that city fills in turn. email and rubrics are unset, so only the
        // space and the dot stay after the phone.
        firm.name = u"{{city}}"_s;
        firm.city = u"Москва"_s;
        firm.phone = u"+7 495 000-00-00"_s;
        QCOMPARE(TemplateProcessor::processTemplate(u"{{name}} {{phone}} {{email}}{{rubrics}}."_s, firm),
                 u"Москва +7 495 000-00-00 ."_s);
    }
#endif

    void placeholderListIsOrderedAndOwnedByTheCaller()
    {
        const QStringList expected{
            u"{{name}}"_s,          u"{{description}}"_s,       u"{{rubrics}}"_s,           u"{{city}}"_s,
            u"{{email}}"_s,         u"{{website}}"_s,           u"{{phone}}"_s,             u"{{address}}"_s,
            u"{{working_hours}}"_s, u"{{additional_emails}}"_s, u"{{additional_phones}}"_s, u"{{additional_websites}}"_s,
            u"{{social_links}}"_s};
        // The caller gets its own list: changing it must leave the next call's result unchanged.
        QStringList tokens = TemplateProcessor::getAvailablePlaceholders();
        QCOMPARE(tokens, expected);
        tokens.append(u"{{extra}}"_s);
        tokens.removeFirst();
        QCOMPARE(TemplateProcessor::getAvailablePlaceholders(), expected);
    }

    void descriptionsFollowTheTokenOrder()
    {
        // The keys must come back in token-list order, so this needs RecordMap to keep insertion
        // order rather than sort its keys.
        const RecordMap descriptions = TemplateProcessor::getPlaceholderDescriptions();
        QCOMPARE(descriptions.keys(), TemplateProcessor::getAvailablePlaceholders());
        const QStringList expected{u"Наименование фирмы"_s,
                                   u"Описание фирмы"_s,
                                   u"Рубрики"_s,
                                   u"Город"_s,
                                   u"E-mail 1"_s,
                                   u"Веб-сайт"_s,
                                   u"Телефон"_s,
                                   u"Адрес"_s,
                                   u"Часы работы"_s,
                                   u"E-mail 2"_s,
                                   u"Телефон 1, Телефон 2"_s,
                                   u"Веб-сайт 2, Веб-сайт 3"_s,
                                   u"Twitter, ВКонтакте, WhatsApp и другие соц. сети"_s};
        QStringList actual;
        // Each description is a stored value and is turned into text to compare.
        for (const auto &[token, description] : descriptions)
            actual.append(description.toString());
        QCOMPARE(actual, expected);
    }
};

// No GUI is needed, so a core application runs the tests.
QTEST_GUILESS_MAIN(TestTemplateProcessor)
#include "tst_template_processor.moc"
