#include "platform/settings_store.h"
#include "services/model/llm_prompts.h"
#include "services/model/llm_service.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

qsizetype occurrences(const QString &text, const QString &marker)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.size()))
        ++count;
    return count;
}

LLMPrompts::OwnContacts contacts(const QString &phone)
{
    return {phone, {u"first-site.example"_s, u"second-site.example"_s}, u"Создание сайтов"_s};
}

} // namespace

class TestLLMPrompts : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        SettingsStore::remove(LLMPrompts::phoneSettingKey());
        SettingsStore::remove(LLMPrompts::webSitesSettingKey());
        SettingsStore::remove(LLMPrompts::leadServiceLineSettingKey());
    }

    void contactsComeFromTheSettings()
    {
        QCOMPARE(LLMPrompts::ownContacts().phone, LLMPrompts::defaultContacts().phone);
        SettingsStore::setString(LLMPrompts::phoneSettingKey(), u"84951234567"_s);
        SettingsStore::setStringList(LLMPrompts::webSitesSettingKey(), {u"a.example"_s, u" "_s, u"b.example"_s});
        SettingsStore::setString(LLMPrompts::leadServiceLineSettingKey(), u"Ремонт квартир"_s);
        const LLMPrompts::OwnContacts read = LLMPrompts::ownContacts();
        QCOMPARE(read.phone, u"84951234567"_s);
        QCOMPARE(read.webSites, (QStringList{u"a.example"_s, u"b.example"_s}));
        QCOMPARE(read.leadServiceLine, u"Ремонт квартир"_s);
        // A blank setting is no contact detail: the default stays.
        SettingsStore::setString(LLMPrompts::phoneSettingKey(), u"  "_s);
        QCOMPARE(LLMPrompts::ownContacts().phone, LLMPrompts::defaultContacts().phone);
    }

    void phoneAndDigitCountFollowTheSetting_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("digits");
        QTest::newRow("eleven digits") << u"89001112233"_s << u"11"_s;
        QTest::newRow("seven digits") << u"2223344"_s << u"7"_s;
    }
    void phoneAndDigitCountFollowTheSetting()
    {
        QFETCH(QString, phone);
        QFETCH(QString, digits);
        const LLMPrompts::OwnContacts own = contacts(phone);
        const QString longText = LLMPrompts::builtInLongSystemPrompt(own);
        const QString shortText = LLMPrompts::builtInShortSystemPrompt(own);
        QVERIFY(longText.contains(u"КРИТИЧЕСКИ ВАЖНО ПРО ТЕЛЕФОН "_s + phone + u":"_s));
        QVERIFY(longText.contains(u"ровно "_s + digits + u" цифр"_s));
        QVERIFY(longText.contains(u"\"тел. "_s + phone + u"\""_s));
        QVERIFY(shortText.contains(u"ТЕЛЕФОН "_s + phone + u": всегда точно \""_s + phone + u"\" ("_s + digits
                                   + u" цифр, без изменений)"_s));
        QVERIFY(shortText.contains(u"\"Создание сайтов тел. "_s + phone + u"\" всегда ПЕРВЫЙ"_s));
        QVERIFY(LLMPrompts::longUserPrefix(own).contains(u"\"Создание сайтов тел. "_s + phone + u"\""_s));
        QVERIFY(LLMPrompts::shortUserPrefix(own).contains(phone));
        for (const QString &text : {longText, shortText, LLMPrompts::longUserPrefix(own), LLMPrompts::shortUserPrefix(own)})
            QVERIFY(!text.contains(LLMPrompts::defaultContacts().phone));
    }

    void sitesInTheLongPrompt()
    {
        const QString longText = LLMPrompts::builtInLongSystemPrompt(contacts(u"1"_s));
        QVERIFY(longText.contains(u"сайт first-site.example — это ВАШИ контакты"_s));
        QVERIFY(longText.contains(u"(например, first-site.example, second-site.example)"_s));
        QVERIFY(LLMPrompts::builtInShortSystemPrompt(contacts(u"1"_s)).contains(u"first-site.example — ВАШИ контакты"_s));
    }

    void paragraphsAndHeadingsInOrder_data()
    {
        QTest::addColumn<bool>("shortText");
        QTest::addColumn<QStringList>("headings");
        QTest::newRow("long") << false
                              << QStringList{u""_s, u"ЯЗЫК:"_s, u"ВАЖНО О КОНТАКТАХ:"_s, u"КРИТИЧЕСКИ ВАЖНО ПРО ТЕЛЕФОН "_s,
                                             u"ВАЖНО ПРО ССЫЛКИ:"_s, u"ВАЖНО ПРО ССЫЛКИ-ТЕГИ:"_s, u"КРИТИЧЕСКИ ВАЖНО:"_s,
                                             u"СТРУКТУРА HTML (КРИТИЧЕСКИ ВАЖНО):\n1) "_s};
        QTest::newRow("short") << true
                               << QStringList{u""_s, u"ЯЗЫК:"_s, u"КОНТАКТЫ:"_s, u"ТЕЛЕФОН "_s, u"ССЫЛКИ:"_s,
                                              u"ССЫЛКИ-ТЕГИ:"_s, u"СТРУКТУРА:\n1) "_s,
                                              u"СТРУКТУРА HTML (КРИТИЧЕСКИ ВАЖНО):\n1) "_s, u"ФОРМАТ:"_s};
    }
    void paragraphsAndHeadingsInOrder()
    {
        QFETCH(bool, shortText);
        QFETCH(QStringList, headings);
        const LLMPrompts::OwnContacts own = contacts(u"89001112233"_s);
        const QString text = shortText ? LLMPrompts::builtInShortSystemPrompt(own) : LLMPrompts::builtInLongSystemPrompt(own);
        const QStringList paragraphs = text.split(u"\n\n"_s);
        QCOMPARE(paragraphs.size(), headings.size());
        for (qsizetype i = 0; i < headings.size(); ++i)
            QVERIFY2(paragraphs[i].startsWith(headings[i]), qPrintable(paragraphs[i]));
        QVERIFY(paragraphs.first().contains(u"\"Студия Тальвир\""_s));
        QVERIFY(paragraphs.last().count(u'\n') == (shortText ? 0 : 4));
    }

    void userTextsJoinAroundThePrompt()
    {
        const LLMPrompts::OwnContacts own = contacts(u"89001112233"_s);
        QVERIFY(LLMPrompts::longUserPrefix(own).endsWith(u"\n\nШаблон:\n"_s));
        QCOMPARE(LLMPrompts::longUserPrefix(own).split(u"\n\n"_s).size(), 3);
        QVERIFY(LLMPrompts::shortUserPrefix(own).endsWith(u"\n\nШаблон:\n"_s));
        QVERIFY(LLMPrompts::longUserSuffix().startsWith(u"\n\n"_s));
        QVERIFY(LLMPrompts::shortUserSuffix().startsWith(u"\n\n"_s));
        QVERIFY(LLMPrompts::anthropicUserPrefix().endsWith(u":\n\n"_s));
        QVERIFY(LLMPrompts::anthropicUserSuffix().startsWith(u"\n\nВАЖНО:"_s));
        const QString anthropic = LLMPrompts::anthropicUserPrefix() + LLMPrompts::anthropicUserSuffix();
        for (const QString &setting : {own.phone, own.webSites.first(), own.leadServiceLine,
                                       LLMPrompts::defaultContacts().phone, u"Студия Тальвир"_s})
            QVERIFY(!anthropic.contains(setting));
    }

    void proposalDocument()
    {
        const QString document = LLMService::wrapInHTML(QString());
        QCOMPARE(occurrences(document, u"<h1"_s), 1);
        QCOMPARE(occurrences(document, u"<a "_s), 1);
        QCOMPARE(occurrences(document, u"href="_s), 1);
        QCOMPARE(occurrences(document, u"[[UNSUBSCRIBE_LINK]]"_s), 1);
        QVERIFY(document.startsWith(u"<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"UTF-8\">"_s));
        QVERIFY(document.endsWith(u"</html>\n"_s));
        QVERIFY(LLMPrompts::proposalDocumentHead().endsWith(u"<div class=\"section\">\n        "_s));
        QVERIFY(LLMPrompts::proposalDocumentTail().startsWith(u"\n    </div>\n\n    <div class=\"unsubscribe\">"_s));
        for (const QString &part : {u"<div class=\"header\">"_s, u"<h1>Коммерческое предложение</h1>"_s,
                                    u"<title>Коммерческое предложение</title>"_s,
                                    u"Нажмите сюда чтобы отписаться <a href=\"[[UNSUBSCRIBE_LINK]]\">отписаться от рассылки</a>."_s,
                                    u"<div class=\"footer\">"_s, u"Ваша команда"_s, u"#007cba"_s,
                                    u"width=device-width, initial-scale=1.0"_s})
            QVERIFY2(document.contains(part), qPrintable(part));
        const QString answer = u"<!DOCTYPE html><html><body>x</body></html>"_s;
        QCOMPARE(LLMService::wrapInHTML(answer),
                 LLMPrompts::proposalDocumentHead() + answer + LLMPrompts::proposalDocumentTail());
    }
};

QTEST_GUILESS_MAIN(TestLLMPrompts)
#include "tst_llm_prompts.moc"
