/*
 * Tests three jobs of the unsubscribe link: percent-encoding an address, building the link from a
 * stored base URL, and putting that link into an HTML body. Each `_data` slot builds rows, and its
 * paired slot fetches one row and compares the result. `init` clears the stored base first, so a
 * base stored by one row never reaches the next.
 */
#include "platform/settings_store.h"
#include "services/mail/unsubscribe_link.h"
#include "services/unsubscribe/unsubscribe_service.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

class TestUnsubscribeLink : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every row of every data-driven slot. The "no setting" rows depend
    // on it to see an empty store.
    void init() { SettingsStore::remove(UnsubscribeService::baseUrlKey()); }

    void encodesAsUriComponent_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain address") << u"ivan.petrov@example.ru"_s << u"ivan.petrov%40example.ru"_s;
        // Letters, digits and the marks - _ . ! ~ * ' ( ) pass through as they are. Only the @ is
        // escaped in this row.
        QTest::newRow("kept marks") << u"a-b_c.d!e~f*g'h(i)j@x.y"_s << u"a-b_c.d!e~f*g'h(i)j%40x.y"_s;
        // A blank becomes %20, not +, and a literal + becomes %2B. A query decoder that reads + as
        // a blank therefore still gets back the address as typed.
        QTest::newRow("blank is %20, plus encoded") << u"a b+c@x.y"_s << u"a%20b%2Bc%40x.y"_s;
        QTest::newRow("query and markup characters") << u"a&b=c?d#e/f\"<>%@x.y"_s
                                                     << u"a%26b%3Dc%3Fd%23e%2Ff%22%3C%3E%25%40x.y"_s;
        // A non-ASCII character is written as its UTF-8 bytes with capital hex digits. For
        // example, the first letter becomes the two escapes %D0%B8.
        QTest::newRow("Cyrillic as UTF-8 bytes, capital hex") << u"иван@пример.рф"_s
                                                              << u"%D0%B8%D0%B2%D0%B0%D0%BD%40%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84"_s;
        // In a QString this character is a surrogate pair. The expected output is its single
        // four-byte UTF-8 form, not two escaped halves.
        QTest::newRow("character outside the basic plane") << u"a\U0001F600@x.y"_s << u"a%F0%9F%98%80%40x.y"_s;
        // A null address gives an empty result.
        QTest::newRow("empty") << QString() << QString();
    }
    void encodesAsUriComponent()
    {
        QFETCH(QString, email);
        QFETCH(QString, encoded);
        QCOMPARE(UnsubscribeLink::encodeUriComponent(email), encoded);
    }

    void buildsLinkFromSetting_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("link");
        QTest::newRow("no setting: default") << std::optional<QString>()
                                             << u"https://unsubscribe.quillora.app/api/unsubscribe?email=a%40b.c"_s;
        // A base made only of blanks counts as no setting, so the default base is used.
        QTest::newRow("blank setting: default") << std::optional(u"  "_s)
                                                << u"https://unsubscribe.quillora.app/api/unsubscribe?email=a%40b.c"_s;
        QTest::newRow("stored base") << std::optional(u"http://localhost:8080"_s)
                                     << u"http://localhost:8080/api/unsubscribe?email=a%40b.c"_s;
        // The base's trailing slash is dropped, so exactly one slash joins it to the path.
        QTest::newRow("closing slash dropped") << std::optional(u"https://u.example.org/"_s)
                                               << u"https://u.example.org/api/unsubscribe?email=a%40b.c"_s;
    }
    void buildsLinkFromSetting()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, link);
        // Only a present value is stored; an absent one leaves the setting that `init` removed.
        if (stored)
            SettingsStore::setString(UnsubscribeService::baseUrlKey(), *stored);
        // Every row uses the same address, so the expected links differ only in their base.
        QCOMPARE(UnsubscribeLink::forEmail(u"a@b.c"_s), link);
    }

    void placesLinkInBody_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("replaced");
        QTest::addColumn<QString>("replacedOrAppended");
        // This is the text `replaceOrAppend` adds when no marker is found: two line breaks, then a
        // small link whose href is the given link.
        const QString paragraph = u"<br><br><small><a href=\"L\">Отписаться от рассылки</a></small>"_s;
        QTest::newRow("no marker") << u"<p>Hi {{name}}</p>"_s << u"<p>Hi {{name}}</p>"_s
                                   << (u"<p>Hi {{name}}</p>"_s + paragraph);
        // `replaceMarker` only substitutes; `replaceOrAppend` substitutes too, and appends the
        // paragraph only when nothing was substituted.
        QTest::newRow("one marker") << u"<a href=\"[[UNSUBSCRIBE_LINK]]\">x</a>"_s << u"<a href=\"L\">x</a>"_s
                                    << u"<a href=\"L\">x</a>"_s;
        QTest::newRow("marker twice") << u"[[UNSUBSCRIBE_LINK]] and [[UNSUBSCRIBE_LINK]]"_s << u"L and L"_s
                                      << u"L and L"_s;
        // The marker is matched case-sensitively. A lowercase spelling is left as it is, and the
        // paragraph is appended.
        QTest::newRow("marker in other case is not the marker")
            << u"[[unsubscribe_link]]"_s << u"[[unsubscribe_link]]"_s << (u"[[unsubscribe_link]]"_s + paragraph);
        // For an empty body, replacing gives nothing, while appending gives the paragraph alone.
        QTest::newRow("empty body") << QString() << QString() << paragraph;
    }
    void placesLinkInBody()
    {
        QFETCH(QString, html);
        QFETCH(QString, replaced);
        QFETCH(QString, replacedOrAppended);
        QCOMPARE(UnsubscribeLink::replaceMarker(html, u"L"_s), replaced);
        QCOMPARE(UnsubscribeLink::replaceOrAppend(html, u"L"_s), replacedOrAppended);
    }
};

QTEST_GUILESS_MAIN(TestUnsubscribeLink)
#include "tst_unsubscribe_link.moc"
